/*
 * Swallows each tool-tip event and resends its text as a status tip; events of other types pass
 * on.
 */
#include "widgets/KorboToolTip.h"

#include "app/LogCategory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStatusTipEvent>
#include <QWidget>

KorboToolTip::KorboToolTip(QObject *parent)
    : QObject(parent)
{
}

bool KorboToolTip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    const QString tip = widget ? widget->toolTip() : QString();
    if (tip.isEmpty())
        return true;
    qCDebug(lcMsg) << "filtered tooltip:" << event << " text:" << tip;
    // sendEvent() delivers before it returns, so the event can live on the stack.
    QStatusTipEvent statusTip(tip);
    QCoreApplication::sendEvent(widget, &statusTip);
    return true;
}
