// The Destination menu: the current output (display or none) and the extra
// outputs (NDI, Spout) beside it. The choice lives in the project's
// properties, so a save keeps it and a load brings it back.
#include "ui/MainWindow.h"
#include "ui/ProjectOutputs.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/RecordIO.h"
#include "render/AreaDestination.h"
#include "render/DisplayDestination.h"
#include "render/NDIDestination.h"
#include "render/SpoutDestination.h"

#include <QDataStream>
#include <QMutexLocker>

namespace {

const QString CurrentKey = QStringLiteral("CURDST");
const QString ExtrasKey = QStringLiteral("SLAVEDST");

} // namespace

QByteArray MainWindow::encodeDestinationTypes(const QList<int> &types)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << qint32(types.size());
    for (int type : types)
        out << qint32(type);
    return bytes;
}

QList<int> MainWindow::decodeDestinationTypes(const QByteArray &bytes)
{
    QList<int> types;
    if (bytes.isEmpty())
        return types;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    if (!RecordIO::readIntList(in, types)) {
        qCWarning(lcMsg) << "The stored list of extra outputs is damaged; it is ignored";
        types.clear();
    }
    return types;
}

void MainWindow::setCurrentDestination(AreaDestination *destination, bool raise)
{
    AreaDestination *old = m_context->currentDestination();
    if (destination == old) {
        if (old && raise)
            old->raiseOutput();
        fetchProjectStates();
        return;
    }
    if (old)
        old->deactivate();
    m_context->setCurrentDestination(destination);
    if (destination) {
        destination->activate();
        if (m_project)
            m_project->properties().setValue(CurrentKey, destination->typeId());
        if (raise)
            destination->raiseOutput();
    } else if (m_project) {
        m_project->properties().setValue(CurrentKey, 0);
    }
    fetchProjectStates();
    qCDebug(lcMsg) << "initOutputQuickPositioning";
    m_context->updateCanvas();
}

void MainWindow::setSecondaryDestination(bool on, AreaDestination *destination, bool raise)
{
    if (!destination)
        return;
    QList<AreaDestination *> &extras = m_context->outputDestinations();
    if (on) {
        if (!extras.contains(destination)) {
            {
                // The render loop walks the list every frame under this lock.
                QMutexLocker lock(m_context->renderLock());
                extras.append(destination);
            }
            destination->activate();
        }
        if (raise)
            destination->raiseOutput();
    } else if (extras.contains(destination)) {
        {
            QMutexLocker lock(m_context->renderLock());
            extras.removeAll(destination);
        }
        destination->deactivate();
    }
    QList<int> types;
    for (AreaDestination *extra : qAsConst(extras))
        types.append(extra->typeId());
    if (m_project)
        m_project->properties().setData(ExtrasKey, encodeDestinationTypes(types));
    fetchProjectStates();
    m_context->updateCanvas();
}

// The outputs the loaded project remembers (after fetchProjectStates). A
// project that does not name its output (one from another machine, an older
// file) keeps the output the operator has open: the projector stays on.
void MainWindow::restoreProjectOutputs()
{
    const ProjectProperties &properties = m_project->properties();
    if (!properties.containsValue(CurrentKey)) {
        if (m_openDisplayOnLoad && m_displayDestination) {
            setCurrentDestination(m_displayDestination, true);
            m_displayDestination->showOnScreen(m_displayNumber);
            qCDebug(lcMsg) << "Output display opened on screen" << m_displayNumber + 1;
        }
    } else {
        const int type = properties.intValue(CurrentKey, 0);
        if ((type == AreaDestination::Display || m_openDisplayOnLoad) && m_displayDestination)
            setCurrentDestination(m_displayDestination, true);
        if (AreaDestination *current = m_context->currentDestination()) {
            current->loadState();
            if (m_openDisplayOnLoad || m_secondFlag) {
                current->showOnScreen(m_displayNumber);
                qCDebug(lcMsg) << "Output display opened on screen" << m_displayNumber + 1;
            }
        }
    }
}

// Only a project that stored the list changes the extra outputs.
void MainWindow::restoreExtraOutputs()
{
    const ProjectProperties &properties = m_project->properties();
    if (!properties.containsData(ExtrasKey))
        return;
    const QList<int> types = decodeDestinationTypes(properties.data(ExtrasKey));
    const QList<AreaDestination *> on = m_context->outputDestinations();
    for (AreaDestination *extra : on)
        setSecondaryDestination(false, extra, false);
    for (int type : types) {
        if (type == AreaDestination::NDI && m_ndiDestination)
            setSecondaryDestination(true, m_ndiDestination, false);
        else if (type == AreaDestination::Spout && m_spoutDestination)
            setSecondaryDestination(true, m_spoutDestination, false);
    }
}

// What the file records is what is on when it is written, whichever way it
// came to be on (chosen, kept across New or a load, closed by the operator).
// An agent's outputs belong to its host, not to the project.
void recordProjectOutputs(MainWindow &window, WorkContext &context)
{
    Project *project = window.project();
    if (!project || !window.displayDestination())
        return;
    ProjectProperties &properties = project->properties();
    AreaDestination *current = context.currentDestination();
    const int type = current ? current->typeId() : 0;
    if (!properties.containsValue(CurrentKey) || properties.intValue(CurrentKey, 0) != type)
        properties.setValue(CurrentKey, type);
    QList<int> types;
    for (AreaDestination *extra : qAsConst(context.outputDestinations()))
        types.append(extra->typeId());
    const QByteArray extras = MainWindow::encodeDestinationTypes(types);
    if (!properties.containsData(ExtrasKey) || properties.data(ExtrasKey) != extras)
        properties.setData(ExtrasKey, extras);
}

// While a new or loaded project's outputs are still to be opened from what
// it stores (the load's quiet lasts until then; before the GL context they
// wait for it), the outputs on now are the previous project's: recording
// them would overwrite the stored ones, and a backup restored at start-up
// would open nothing.
void recordOutputsBeforeWrite(MainWindow &window, WorkContext &context)
{
    if (window.isLoadQuiet() || !context.isGlReady())
        return;
    recordProjectOutputs(window, context);
    if (AreaDestination *current = context.currentDestination())
        current->saveState();
    const QList<AreaDestination *> extras = context.outputDestinations();
    for (AreaDestination *extra : extras)
        extra->saveState();
}
