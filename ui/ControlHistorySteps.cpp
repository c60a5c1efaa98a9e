#include "ui/ControlHistorySteps.h"

#include "app/WorkContext.h"
#include "control/ControlSteps.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"

namespace ControlHistorySteps {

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
    if (!history || project->gestureInProgress() || history->inGesture())
        return;
    // A held key's step (no control named) takes what the key runs.
    if (history->stepOpen() && history->stepControl().isEmpty())
        return;
    if (setsValue && history->stepOpen() && history->stepControl() == address)
        return;
    // The step before ends here: its queued demand is answered and an edit
    // only its deferred notice would announce is taken now, before this
    // message changes anything.
    project->markHistoryBoundary();
    if (setsValue)
        history->beginStep(address);
}

} // namespace ControlHistorySteps
