#pragma once

#include <QObject>
#include <QPointer>

class ParametersView;
class Project;
class WorkContext;

// Keeps the left panel's three parameter lists on the current item: the
// input and output lists show its input and output corner parameters, the
// other list its own parameters and, for a slice, its colour correction
// group. Refills after every change of the current item, of the map or edit
// mode, a project load and an undo step, once per event-loop turn. An edit
// made through the lists asks the undo history for a state, as any edit
// does. Read-only while the current item is locked. GUI thread only.
class ParametersViewFiller : public QObject
{
    Q_OBJECT
public:
    ParametersViewFiller(WorkContext *context, Project *project, ParametersView *input, ParametersView *output,
                         ParametersView *other, QObject *parent = nullptr);

    // Fills the three lists now.
    void refill();
    // Fills them on the next event-loop turn (several requests, one fill).
    void scheduleRefill();

public slots:
    // An edit of the current item's own or corner parameters: its geometry
    // is rebuilt, the canvas redrawn and an undo state asked for.
    void parameterEdited();
    // An edit of a slice's colour correction: an undo state.
    void colourEdited();

private:
    WorkContext *m_context;
    QPointer<Project> m_project;
    QPointer<ParametersView> m_input;
    QPointer<ParametersView> m_output;
    QPointer<ParametersView> m_other;
    bool m_pending = false;
};
