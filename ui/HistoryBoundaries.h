#pragma once

#include <QObject>
#include <QPointer>

class Project;
class QEvent;
class WorkContext;

// Tells the project's undo history where the user's next gesture or command
// begins: at every press of a mouse button and every key press (not its
// auto-repeat) anywhere in the program. The step before then ends there,
// whatever the timers of the notices and the history would have decided on
// a machine of another speed: its queued demand is answered, an edit only a
// deferred notice would announce is captured, the folded state is stored,
// and nothing of the new gesture folds into it.
//
// An event filter on the application, GUI thread only.
class HistoryBoundaries : public QObject
{
    Q_OBJECT
public:
    HistoryBoundaries(WorkContext *context, Project *project, QObject *parent);
    ~HistoryBoundaries() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markBoundary();

    QPointer<WorkContext> m_context;
    QPointer<Project> m_project;
    // The key event last taken for a boundary, only compared (it may be gone).
    // The keystroke marked last (its key and time; 0: none since a release):
    // its shortcut override and its key press are two events of one keystroke.
    int m_lastKey = 0;
    ulong m_lastKeyTime = 0;
};
