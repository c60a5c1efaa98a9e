#include "ui/ControlHistorySteps.h"

#include "app/WorkContext.h"
#include "control/ControlSteps.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"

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

} // namespace

void install()
{
    ControlSteps::setHook([](WorkContext *context, const QString &address, bool setsValue) {
        if (Project *project = context ? context->project() : nullptr)
            beforeWork(project, address, setsValue);
    });
}

void beforeWork(Project *project, const QString &address, bool setsValue)
{
    HistoryStack *history = ProjectHistory::stackOf(project);
    // A tool's gesture takes in what arrives while it is open: no state is
    // taken before it ends.
    if (!history || project->gestureInProgress() || history->inGesture())
        return;
    // A held key's step takes what its key map runs, and that alone: a value
    // from OSC or MIDI that arrives while the key is down is another hand's.
    if (history->stepOpen() && history->stepControl().isEmpty() && ControlSteps::fromKeyMap())
        return;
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

} // namespace ControlHistorySteps
