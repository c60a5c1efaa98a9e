#pragma once

#include "app/AskUser.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// The program's own message boxes for as long as it lives: the answerer of
// the window fixture steps aside, and a question is a real modal box with
// its own event loop, answered by the test's hand.
class RealMessageBoxes
{
public:
    RealMessageBoxes() : m_previous(AskUser::setHandler({})) {}
    ~RealMessageBoxes() { AskUser::setHandler(m_previous); }
    RealMessageBoxes(const RealMessageBoxes &) = delete;
    RealMessageBoxes &operator=(const RealMessageBoxes &) = delete;

    // Runs act on the next message box once it is shown, inside its own
    // event loop, as the user would act while it is open.
    static void whenBoxShown(std::function<void(QMessageBox *)> act)
    {
        auto *timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            act(box);
        });
        timer->start();
    }

private:
    AskUser::Handler m_previous;
};
