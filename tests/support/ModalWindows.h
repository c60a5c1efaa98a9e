#pragma once

#include "app/AskUser.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

// Every modal window the program opens while a watch lives is handed to act
// once it is shown, from inside that window's own event loop, as an
// operator's keys and clicks come to it. A window opened from inside
// another one's (by what act typed into it) is handed on as well: act
// decides what each one gets.
//
// The watch looks every 20 ms and hands each window on through a call of
// its own, so that it goes on looking while act waits in a window.
class ModalWatch
{
public:
    explicit ModalWatch(std::function<void(QWidget *)> act)
        : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    ModalWatch(const ModalWatch &) = delete;
    ModalWatch &operator=(const ModalWatch &) = delete;

    int count() const { return m_seen.size(); }

private:
    void look()
    {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        for (const QPointer<QWidget> &seen : std::as_const(m_seen)) {
            if (seen == window)
                return;
        }
        m_seen.append(window);
        const QPointer<QWidget> shown(window);
        QTimer::singleShot(0, window, [this, shown] {
            if (shown)
                m_act(shown);
        });
    }

    std::function<void(QWidget *)> m_act;
    QList<QPointer<QWidget>> m_seen;
    QTimer m_timer;
};

// Answers a file dialog the way a user does who types the path into its
// name box and confirms it (selectFile leaves a name box that has the focus
// alone).
inline void answerFileDialog(QFileDialog *dialog, const QString &path)
{
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    static_cast<QDialog *>(dialog)->accept();
}

// The program's own message boxes for as long as it lives: the answerer of
// the window fixture steps aside.
class RealMessageBoxes
{
public:
    RealMessageBoxes()
        : m_previous(AskUser::setHandler({}))
    {
    }
    ~RealMessageBoxes() { AskUser::setHandler(m_previous); }
    RealMessageBoxes(const RealMessageBoxes &) = delete;
    RealMessageBoxes &operator=(const RealMessageBoxes &) = delete;

private:
    AskUser::Handler m_previous;
};
