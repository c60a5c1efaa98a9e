/*
 * Ties the factory to its hub by filling the SourceHost hooks with lambdas. attachTo stores the
 * context, installs the factory as its source host, shares the render lock and then sets the
 * hooks. Those that need the hub test m_context at each call, so once the hub is destroyed they
 * give a neutral answer such as 0 or an empty size.
 */
#include "sources/SourcesFactory.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/ElementHost.h"
#include "render/MasterRender.h"
#include "render/VSyncBasedClockController.h"

namespace {

// Adding and removing a frame hook must name the same signature, so both take it from here.
constexpr char frameHookSignature[] = "beginMasterRender()";

} // namespace

SourcesFactory::SourcesFactory(WorkContext *context, QObject *parent) : SourcesFactory(parent)
{
    attachTo(context);
}

// The sources reach the hub only through the host's hooks, so that the model
// layer needs neither the render loop nor the canvas.
void SourcesFactory::attachTo(WorkContext *context)
{
    // Attaching the same context again would double the suspend and resume connections, so a
    // repeat does nothing.
    if (!context || m_context == context)
        return;
    m_context = context;
    SourceHost::install(context, this);
    setWorkContext(context);
    setRenderLock(context->renderLock());
    connect(context, &WorkContext::suspendGUI, this, &SourcesFactory::suspendGui);
    connect(context, &WorkContext::resumeGUI, this, &SourcesFactory::resumeGui);
    // The factory goes before the hub; a hook never outlives either.
    connect(context, &QObject::destroyed, this, [this] {
        // Only the factory's own pointers are cleared: when destroyed is sent, the WorkContext
        // part of the object is already gone and must not be called.
        m_context = nullptr;
        setWorkContext(nullptr);
        setRenderLock(nullptr);
    });

    historyPosition = [this] { return m_context ? ElementHost::of(m_context)->historyPosition() : 0; };
    updateCanvas = [this] {
        if (m_context)
            m_context->updateCanvas();
    };
    adjustmentPattern = [this] { return m_context ? ElementHost::of(m_context)->adjustmentPattern() : 0; };
    targetSize = [this] { return m_context ? ElementHost::of(m_context)->targetSize() : QSize(); };
    patternTexture = [this](const QSize &size) -> unsigned {
        MasterRender *render = m_context ? m_context->canvasRender() : nullptr;
        return render ? render->patternTexture(size) : 0;
    };
    agentKey = [this] { return m_context ? m_context->agentKey() : QString(); };
    // Having no hub counts as closing.
    closing = [this] { return !m_context || m_context->isClosing(); };
    addFrameHook = [](QObject *receiver) {
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        return loop && loop->addFrameHook(receiver, frameHookSignature);
    };
    removeFrameHook = [](QObject *receiver) {
        if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
            loop->removeFrameHook(receiver, frameHookSignature);
    };
    drawTextureRect = [](unsigned, unsigned texture, const QRectF &rect) {
        WorkContext::drawTextureRect(rect, texture);
    };
    setSourceOfCurrentSlice = [this](AreaSource *source) {
        // No hub, no current primitive and a primitive that is not an Area all give null here,
        // which the caller sees as false.
        auto *slice = m_context ? qobject_cast<Area *>(ElementHost::of(m_context)->currentPrimitive()) : nullptr;
        if (!slice)
            return false;
        slice->setSource(source);
        return true;
    };
    toolsFocusChanged = [this] {
        if (m_context)
            m_context->toolsFocusChanged();
    };
}
