// Where the project's undo history stands, for the sources that turn into
// ghosts when an undo or redo releases them.
#include "model/Project.h"

#include "model/HistoryStack.h"
#include "model/ProjectHistory.h"

int Project::historyPosition() const
{
    const HistoryStack *stack = ProjectHistory::stackOf(this);
    return stack ? stack->position() : 0;
}
