/*
 * Routes each question to the installed handler or, when there is none, to a real message box. The
 * helpers named after an icon pack their arguments into a Request through askWith and hand it to
 * ask, which picks the route. The handler sits in one mutex-guarded slot that ask and setHandler
 * share. The message box route falls back to unattendedAnswer where widgets cannot be used.
 */
#include "app/AskUser.h"

#include "app/LogCategory.h"

#include <QApplication>
#include <QMutex>
#include <QThread>

namespace {

struct HandlerSlot
{
    QMutex mutex;
    AskUser::Handler handler;
};

HandlerSlot &handlerSlot()
{
    static HandlerSlot slot;
    return slot;
}

// Leaves escapeButton, stayOnTop and systemModal at their defaults, so a helper call that reaches
// unattendedAnswer gets its defaultButton, or NoButton when the caller gave none.
QMessageBox::StandardButton askWith(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    AskUser::Request request;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return AskUser::ask(request);
}

} // namespace

QMessageBox::StandardButton AskUser::ask(const Request &request)
{
    // Copied under the lock but called after its release: a handler may wait a long time for an
    // answer or call ask or setHandler itself, which would deadlock on this non-recursive mutex.
    Handler handler;
    {
        HandlerSlot &slot = handlerSlot();
        QMutexLocker lock(&slot.mutex);
        handler = slot.handler;
    }
    return handler ? handler(request) : showMessageBox(request);
}

QMessageBox::StandardButton AskUser::information(QWidget *parent, const QString &title,
                                                 const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton AskUser::warning(QWidget *parent, const QString &title,
                                             const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton AskUser::critical(QWidget *parent, const QString &title,
                                              const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton AskUser::question(QWidget *parent, const QString &title,
                                              const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

AskUser::Handler AskUser::setHandler(Handler handler)
{
    HandlerSlot &slot = handlerSlot();
    QMutexLocker lock(&slot.mutex);
    // Moving leaves the slot's function in an unspecified state, so the new handler must be
    // assigned before the lock is released.
    Handler previous = std::move(slot.handler);
    slot.handler = std::move(handler);
    return previous;
}

QMessageBox::StandardButton AskUser::unattendedAnswer(const Request &request)
{
    // With Cancel as escape and Yes as default the answer is Cancel; without an escape button it
    // is Yes.
    if (request.escapeButton != QMessageBox::NoButton)
        return request.escapeButton;
    return request.defaultButton;
}

QMessageBox::StandardButton AskUser::showMessageBox(const Request &request)
{
    // The cast gives null both when no application exists and when it is a plain QCoreApplication
    // without widgets.
    auto app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        // Widgets exist only in the GUI thread of a widget application.
        qCWarning(lcMsg) << "Message box not shown:" << request.title << "-" << request.text;
        return unattendedAnswer(request);
    }
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    // Modality first: setting it rebuilds the window flags.
    if (request.systemModal)
        box.setWindowModality(Qt::ApplicationModal);
    if (request.stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    if (request.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(request.escapeButton);
    box.exec();
    // After the Esc key, clickedButton() is the box's escape button, so that case is mapped to a
    // standard button too.
    return box.standardButton(box.clickedButton());
}
