#include "ui/MainWindow.h"

#include "app/EditQuestion.h"
#include "app/StartupHooks.h"
#include "app/WorkContext.h"
#include "ui/MainWindowForm.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>

namespace {

bool isNetworkSlave()
{
    const StartupHooks &hooks = startupHooks();
    return hooks.isNetworkSlave && hooks.isNetworkSlave();
}

// The keys reach here from every window, the message boxes included: a
// command behind a question asked in the middle of an edit is refused (the
// key is taken all the same, so it does nothing else either).
bool trigger(QAction *action)
{
    QString command = action->text();
    command.remove(QLatin1Char('&'));
    if (EditQuestion::refuses(command))
        return true;
    action->activate(QAction::Trigger);
    return true;
}

// A text field of the window that has the focus takes its own undo, redo
// and word erase: it is asked the way Qt asks before a shortcut runs.
bool focusTakesKey(const QKeyEvent *event)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QKeyEvent probe(QEvent::ShortcutOverride, event->key(), event->modifiers(), event->text());
    probe.ignore();
    QCoreApplication::sendEvent(focus, &probe);
    return probe.isAccepted();
}

} // namespace

// The history keys reach here behind a question (the window's own
// shortcuts wait for its window to be active): they say why nothing
// happens. A text field in the question keeps them for its own text.
bool MainWindow::refuseHistoryKey(QKeyEvent *event)
{
    if (!EditQuestion::isOpen())
        return false;
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QString command;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_Z)
        command = ui->actionUndo->text();
    else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z)
        command = ui->actionRedo->text();
    else if (modifiers == Qt::ControlModifier && key == Qt::Key_Backspace)
        command = tr("Delete");
    if (command.isEmpty())
        return false;
    command.remove(QLatin1Char('&'));
    EditQuestion::refuses(command);
    return !focusTakesKey(event);
}

void MainWindow::openUserManual()
{
    const QString manual =
        QCoreApplication::applicationDirPath() + QStringLiteral("/Documentation/Korbo manual (English).pdf");
    // The system's viewer would fail out of sight: say why nothing opens.
    if (!QFileInfo(manual).isFile()) {
        explainNoAction(tr("The user manual is not installed (%1 is missing).").arg(QDir::toNativeSeparators(manual)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual)))
        explainNoAction(tr("The user manual could not be opened: no viewer for PDF documents was found."));
}

// The main commands from any window of the program: the keyboard control
// hands over every key press that no shortcut and no user assignment took.
bool MainWindow::handleShortcutKey(QKeyEvent *event, int scope)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;

    switch (key) {
    case Qt::Key_F1:
        openUserManual();
        return true;
    case Qt::Key_F9:
        m_context->showNetworkSettings();
        break;
    case Qt::Key_F10:
        m_context->showOSCHelpDump();
        break;
    case Qt::Key_F12:
        if (windowState() == Qt::WindowFullScreen) {
            showNormal();
        } else {
            showFullScreen();
        }
        return true;
    default:
        break;
    }

    // A slave machine takes no editing keys.
    if (isNetworkSlave())
        return false;
    if (refuseHistoryKey(event))
        return true;
    if (key == Qt::Key_F9 || key == Qt::Key_F10)
        return false;

    switch (key) {
    case Qt::Key_F2:
        return trigger(ui->actionInputImage);
    case Qt::Key_F3:
        return trigger((modifiers & Qt::ShiftModifier) ? ui->actionVideoSystem : ui->actionInputMovie);
    case Qt::Key_F5:
        if (modifiers == Qt::NoModifier)
            return trigger(ui->actionOutputDisplay);
        if (modifiers == Qt::ShiftModifier)
            return trigger(ui->actionOutputNone);
        break;
    case Qt::Key_F6:
        return true;
    default:
        break;
    }
    if (modifiers == Qt::ControlModifier && key == Qt::Key_O)
        return trigger(ui->actionOutSettings);
    if (modifiers == Qt::ControlModifier && key == Qt::Key_S)
        return trigger(ui->actionSave);
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_S)
        return trigger(ui->actionSave_As);
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_N)
        return trigger(ui->actionWith_one_quad);

    if (scope != 1 && scope != 3)
        return false;
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_P:
            return trigger(ui->actionShow_Tools_panel);
        case Qt::Key_N:
            return trigger(ui->actionZoomReset);
        case Qt::Key_C:
            return trigger(ui->actionCopy);
        case Qt::Key_V:
            return trigger(ui->actionPaste);
        case Qt::Key_A:
            return trigger(ui->actionSelect_All);
        case Qt::Key_E:
            return trigger(ui->actionSolo_edit);
        case Qt::Key_G:
            return trigger(ui->actionInto_group);
        case Qt::Key_Slash:
            return trigger(ui->actionMake_equal_IO);
        default:
            break;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_PageUp)
            return trigger(ui->actionMove_up);
        if (key == Qt::Key_PageDown)
            return trigger(ui->actionMove_down);
    }
    return false;
}
