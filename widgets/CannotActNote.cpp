/*
 * Shows a refusal in the status bar and writes it to the log first, so the reason is kept even
 * when no window can show it.
 */
#include "widgets/CannotActNote.h"

#include "app/LogCategory.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolTip>
#include <QWidget>

namespace {

// Stands in when the control is null or sits outside a main window.
QMainWindow *someMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *main = qobject_cast<QMainWindow *>(w);
        if (main && main->isVisible())
            return main;
    }
    return nullptr;
}

} // namespace

void tellCannotAct(QWidget *control, const QString &reason)
{
    qCInfo(lcMsg).noquote() << reason;
    QWidget *top = control ? control->window() : nullptr;
    auto *main = qobject_cast<QMainWindow *>(top);
    if (!main && control && control->isVisible())
        QToolTip::showText(control->mapToGlobal(control->rect().bottomLeft()), reason, control);
    if (!main)
        main = someMainWindow();
    if (main && main->statusBar())
        main->statusBar()->showMessage(reason, CannotActNoteMs);
}

void tellTypedValueNotSet(QWidget *control, const QString &parameterName, const QString &typed, const QString &gone)
{
    // One arg() call with three strings fills them in together, so a "%1" inside the typed text is
    // not replaced.
    tellCannotAct(control, QApplication::translate("CannotActNote", "%1: %2; the value typed, %3, was not set.")
                               .arg(parameterName, gone, typed));
}
