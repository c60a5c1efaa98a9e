#include "model/ProjectHistory.h"

#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectFileHeader.h"

#include <cstddef>

void ProjectHistory::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Project::addConstructionHook(&ProjectHistory::attach);
}

void ProjectHistory::attach(Project *project)
{
    auto *stack = new HistoryStack(project);
    // A history state never gives the element-id counter back (undo and
    // redo keep the live one), so a state that differs only there is the
    // same state: it must not cut the redo branch.
    stack->setIgnoredRange(4 + int(offsetof(ProjectFileHeader, nextElementId)), 4);
    // Nor are the project's switches (the map shown, the edit mode and the
    // like): an undo keeps the live ones, so a state that differs only there
    // would be a step that changes nothing.
    stack->setIgnoredRange(4 + int(offsetof(ProjectFileHeader, options)), 4);
    // Nor is the tail: the sources' description at the end (a restore only
    // opens again from it what is gone, and a source's own settings are no
    // step), nor the identities of masks and processors before it, which
    // change only where the parts do.
    stack->setIgnoredTail(&Project::historyTailLength);
    QObject::connect(stack, &HistoryStack::addStateDemand, project, &Project::addHistoryStateDemand,
                     Qt::QueuedConnection);
    // The last state of a burst of edits is stored by the timer, outside the
    // project's capture: it changes the project and refreshes its autosave
    // copy all the same.
    QObject::connect(stack, &HistoryStack::pendingStateStored, project, [project, stack] {
        project->noteChange(stack->stateAt(stack->currentPoint()), true);
    });
    ProjectHooks &hooks = project->hooks();
    hooks.pushHistoryState = [stack](const QByteArray &state) { return stack->push(state); };
    hooks.undoState = [stack] { return stack->undo(); };
    hooks.redoState = [stack] { return stack->redo(); };
    hooks.clearHistory = [stack] { stack->clear(); };
    hooks.setHistoryRestoring = [stack](bool restoring) { stack->setRestoring(restoring); };
    hooks.setRestoredHistoryState = [stack](const QByteArray &state) { stack->setRestoredState(state); };
    hooks.markHistoryBoundary = [stack] { stack->markBoundary(); };
    hooks.storePendingHistoryState = [stack] { return stack->storePending(); };
    hooks.sameHistoryState = [stack](const QByteArray &a, const QByteArray &b) { return stack->sameState(a, b); };
    hooks.adoptHistoryChange = [stack](const QByteArray &before, const QByteArray &after) {
        return stack->adoptChange(before, after);
    };
}

HistoryStack *ProjectHistory::stackOf(const Project *project)
{
    return project ? project->findChild<HistoryStack *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}
