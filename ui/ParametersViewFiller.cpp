/*
 * Gathers the current item's parameters into lists, connects their edits to this object and hands
 * the lists to the three views. Project signals do not refill directly: they pass through
 * scheduleRefill, where m_pending folds a burst into one queued refill. Edits come back through
 * parameterEdited or colourEdited, both of which end in a demand for an undo state.
 */
#include "ui/ParametersViewFiller.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "widgets/ParametersView.h"

ParametersViewFiller::ParametersViewFiller(WorkContext *context, Project *project, ParametersView *input,
                                           ParametersView *output, ParametersView *other, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_project(project)
    , m_input(input)
    , m_output(output)
    , m_other(other)
{
    auto later = [this] { scheduleRefill(); };
    connect(project, &Project::currentPrimitiveChanged, this, later);
    connect(project, &Project::inputModeChanged, this, later);
    connect(project, &Project::editModeChanged, this, later);
    connect(project, &Project::historyRestored, this, later);
    connect(project, &Project::newProjectLoaded, this, later);
    connect(project, &Project::projectChanged, this, later);
}

void ParametersViewFiller::scheduleRefill()
{
    if (m_pending)
        return;
    m_pending = true;
    // Queued, so the refill runs after the code that emitted the signal has returned. With this as
    // the context object, a call still waiting is dropped if the filler is destroyed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the fill, so that a change signalled during refill can schedule
            // another one instead of being swallowed.
            m_pending = false;
            refill();
        },
        Qt::QueuedConnection);
}

void ParametersViewFiller::refill()
{
    // With no current item the lists stay empty and are still handed over, which clears the views.
    MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    const bool readOnly = current && current->isLocked();
    QList<Parameter *> own;
    QList<Parameter *> colour;
    QList<Parameter *> input;
    QList<Parameter *> output;
    if (current) {
        if (QList<Parameter *> *list = current->parameters())
            own = *list;
        if (current->hasFlags(Element::MapPrimitiveFlag)) {
            input = current->inputCornerParameters();
            output = current->outputCornerParameters();
        }
        if (current->hasFlags(Element::SliceFlag)) {
            if (auto *slice = dynamic_cast<Area *>(current)) {
                // The colour correction of the slice opens a group of its own.
                if (Parameter *opacity = slice->opacityParameter()) {
                    opacity->setGroupCaption(tr("Color correction"));
                    opacity->setStartsGroup(true);
                }
                colour = slice->colourParameters();
            }
        }
    }
    // The same parameters come by again on later refills. The unique connection keeps one edit
    // from calling the slot several times.
    for (const QList<Parameter *> *list : {&own, &input, &output}) {
        for (Parameter *p : *list) {
            if (p)
                connect(p, &Parameter::valueChange, this, &ParametersViewFiller::parameterEdited,
                        Qt::UniqueConnection);
        }
    }
    // The colour correction updates the slice through its own change
    // handling; it only needs the undo state.
    for (Parameter *p : qAsConst(colour)) {
        if (p)
            connect(p, &Parameter::valueChange, this, &ParametersViewFiller::colourEdited, Qt::UniqueConnection);
    }
    // The colour parameters go last, so the group opened above follows the item's own parameters.
    if (m_other)
        m_other->setParameters(own + colour, readOnly);
    if (m_input)
        m_input->setParameters(input, readOnly);
    if (m_output)
        m_output->setParameters(output, readOnly);
}

void ParametersViewFiller::parameterEdited()
{
    // The geometry is invalidated before the canvas is refreshed, so the redraw does not start
    // from the old shape.
    if (MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr)
        current->invalidateGeometry();
    if (m_context && m_context->canvas())
        m_context->refreshCanvas();
    colourEdited();
}

void ParametersViewFiller::colourEdited()
{
    // The history folds demands that come close together, and refuses them
    // while a slider drag holds it suspended (the slider asks once at the end).
    HistoryStack::demandState();
}
