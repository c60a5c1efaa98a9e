#include "ui/ControlHistorySteps.h"

#include "app/WorkContext.h"
#include "control/ControlSteps.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"

#include <QPointer>

namespace ControlHistorySteps {

namespace {

// Once the message's work has run (the call is queued behind it, and a
// boundary or a settle answers it earlier, as they answer every call queued
// to the project), the stream's state is taken and its step rests: what
// changes the project from then on until the stream's next message comes
// from another source and is a step of its own. The messages of one batch
// take one state.
void restAfterWork(Project *project, const QString &address)
{
    QMetaObject::invokeMethod(
        project,
        [project, address] {
            HistoryStack *history = ProjectHistory::stackOf(project);
            if (!history || !history->stepOpen() || history->stepControl() != address || history->stepResting())
                return;
            project->captureHistoryState();
            history->restStep();
        },
        Qt::QueuedConnection);
}

// A message that arrives while a gesture or a held key's step is open: the
// project just before its work runs, to be told apart from the gesture's
// own changes once the work has run.
struct OpenInterjection
{
    QPointer<Project> project;
    QString address;
    QByteArray before;
    // The history's steps taken so far: a work that undoes or redoes
    // changes the project, but is no edit to be told apart.
    quint64 travels = 0;
};

OpenInterjection &openInterjection()
{
    static OpenInterjection open;
    return open;
}

} // namespace

void install()
{
    ControlSteps::setHook([](WorkContext *context, const QString &address, bool setsValue) {
        if (Project *project = context ? context->project() : nullptr)
            beforeWork(project, address, setsValue);
    });
    ControlSteps::setAfterHook([](WorkContext *context, const QString &address, bool setsValue) {
        if (Project *project = context ? context->project() : nullptr)
            afterWork(project, address, setsValue);
    });
}

void beforeWork(Project *project, const QString &address, bool setsValue)
{
    HistoryStack *history = ProjectHistory::stackOf(project);
    if (!history)
        return;
    // A tool's gesture, a drag, a held key: what the key map runs is the
    // hand's own and joins it.
    const bool keyHeld = history->stepOpen() && history->stepControl().isEmpty();
    if (project->gestureInProgress() || history->inGesture() || keyHeld) {
        if (ControlSteps::fromKeyMap())
            return;
        // A value from OSC or MIDI is another hand's: a step of its own,
        // whatever the gesture does meanwhile and however long it lasts.
        OpenInterjection &open = openInterjection();
        if (open.project || project->busy() || !project->currentPrimitive())
            return;
        open.project = project;
        open.address = address;
        open.before = project->historyBytes();
        open.travels = history->travelNumber();
        return;
    }
    if (setsValue && history->stepOpen() && history->stepControl() == address) {
        history->resumeStep();
        restAfterWork(project, address);
        return;
    }
    // The step before ends here: its queued demand is answered and an edit
    // only its deferred notice would announce is taken now, before this
    // message changes anything.
    project->markHistoryBoundary();
    if (setsValue) {
        history->beginStep(address);
        restAfterWork(project, address);
    }
}

void afterWork(Project *project, const QString &address, bool setsValue)
{
    OpenInterjection &open = openInterjection();
    if (!open.project || open.project != project || open.address != address)
        return;
    const QByteArray before = open.before;
    const quint64 travels = open.travels;
    open = OpenInterjection();
    HistoryStack *history = ProjectHistory::stackOf(project);
    // The work replaced the project (a load): nothing to tell apart.
    if (!history || project->busy() || !project->currentPrimitive())
        return;
    // The work was an undo or a redo (a desk's, while a key was held: a
    // save's Ctrl+S whose release had not come yet): the project now shows
    // a state the history holds, and the step noted its change itself.
    // Taken as another hand's edit, its state before and after would be
    // stored as two new steps, cutting off what the redo brings back.
    if (history->travelNumber() != travels)
        return;
    // The messages of one address in a row are one change; each command is
    // one of its own.
    history->interject(setsValue ? address : QString(), before, project->historyBytes());
    // The project is changed now, whatever the gesture defers: it is marked
    // unsaved and its backup rewritten, and the gesture's state, when it is
    // taken, holds the change.
    project->captureHistoryState();
}

} // namespace ControlHistorySteps
