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

bool HistoryBoundaries::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // What the user's hand sends reaches its window first, once; the
        // window hands it on to the widget under the pointer, and the
        // program's own calls of event handlers are parts of a gesture
        // already under way.
        if (event->spontaneous() && watched->isWindowType())
            markBoundary();
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        // A key that triggers a shortcut never arrives as a key press, only
        // as the override asked for before it. A held key repeats one
        // gesture (a nudge held down is one step). A key not taken passes
        // up through the widgets: it is one boundary.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->isAutoRepeat() || (key->key() == m_lastKey && key->timestamp() == m_lastKeyTime))
            break;
        m_lastKey = key->key();
        m_lastKeyTime = key->timestamp();
        markBoundary();
        break;
    }
    case QEvent::KeyRelease:
        // The keystroke is over: the next press is another one, wherever
        // its event happens to live.
        m_lastKey = 0;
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
