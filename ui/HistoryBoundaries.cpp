#include "ui/HistoryBoundaries.h"

#include "app/WorkContext.h"
#include "model/Project.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

HistoryBoundaries::HistoryBoundaries(WorkContext *context, Project *project, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_project(project)
{
    QCoreApplication::instance()->installEventFilter(this);
}

HistoryBoundaries::~HistoryBoundaries()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool HistoryBoundaries::eventFilter(QObject *, QEvent *event)
{
    // Only what the user's hands send: the program's own calls of event
    // handlers are parts of a gesture already under way.
    if (!event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        markBoundary();
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // A held key repeats one gesture (a nudge held down is one step).
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            markBoundary();
        break;
    default:
        break;
    }
    return false;
}

void HistoryBoundaries::markBoundary()
{
    // A tool's gesture of several clicks (a warp line, a mask figure) is
    // one step: its clicks are no boundaries.
    if (!m_project || m_project->gestureInProgress())
        return;
    // An edit that only the deferred elements-changed notice announces (a
    // panel's value, a warp key) would ask for its state when that notice
    // fires, maybe in the middle of the next gesture: its state is taken
    // now, while it is still the newest edit.
    if (m_context) {
        for (int id : m_context->pendingElementIds()) {
            if (m_project->primitiveById(id)) {
                m_project->captureHistoryState();
                break;
            }
        }
    }
    m_project->markHistoryBoundary();
}
