#include "render/OutputDisplay.h"

#include "render/DisplayDestination.h"
#include "render/NDIDestination.h"
#include "render/SpoutDestination.h"
#include "render/ProjectOutputLink.h"
#include "render/VSyncBasedClockController.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QRecursiveMutex>

OutputDisplay::OutputDisplay(WorkContext *context, int displayIndex, OutputProjectLink *link)
    : m_context(context)
{
    VSyncBasedClockController *controller = ensureClockController(context);
    // Without a link of the caller's the window shows the context's project.
    if (!link && context->project()) {
        m_ownLink = std::make_unique<ProjectOutputLink>(context->project());
        link = m_ownLink.get();
    }
    if (link)
        controller->setProjectLink(link);
    controller->createWindow();
    m_destination = std::make_unique<DisplayDestination>(context);
    m_ndi = std::make_unique<NDIDestination>(context, link);
    m_spout = std::make_unique<SpoutDestination>(context, link);
    // A Spout sender that could not be made stops the output by itself.
    QObject::connect(m_spout.get(), &AreaDestination::deactivated, m_spout.get(),
                     [this] { setExtraOutput(AreaDestination::Spout, false); });
    {
        // The loop walks this list every frame under the render lock.
        QMutexLocker lock(context->renderLock());
        context->outputDestinations().append(m_destination.get());
    }
    m_destination->activate();
    m_destination->showOnScreen(displayIndex);
    // The program's GL set-up is complete once the window has its context.
    context->setGlReady(true);
    // A visible output window would keep the program running after its main
    // window closed: it goes with the last main window, before the
    // application decides whether to quit.
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, m_destination.get(), [this] {
        if (m_destination->isActive())
            m_destination->deactivate();
    });
    controller->requestFrame();
    qCDebug(lcMsg) << "Output display opened on screen" << displayIndex + 1;
}

void OutputDisplay::setExtraOutput(int typeId, bool on)
{
    AreaDestination *destination = nullptr;
    if (typeId == AreaDestination::NDI)
        destination = m_ndi.get();
    else if (typeId == AreaDestination::Spout)
        destination = m_spout.get();
    if (!destination)
        return;
    QList<AreaDestination *> &outputs = m_context->outputDestinations();
    if (on) {
        destination->activate();
        QMutexLocker lock(m_context->renderLock());
        if (destination->isActive() && !outputs.contains(destination))
            outputs.append(destination);
        return;
    }
    {
        QMutexLocker lock(m_context->renderLock());
        outputs.removeAll(destination);
    }
    if (destination->isActive())
        destination->deactivate();
}

OutputDisplay::~OutputDisplay()
{
    setExtraOutput(AreaDestination::NDI, false);
    setExtraOutput(AreaDestination::Spout, false);
    m_destination->deactivate();
    {
        QMutexLocker lock(m_context->renderLock());
        m_context->outputDestinations().removeAll(m_destination.get());
    }
    destroyClockController();
    m_ownLink.reset();
}
