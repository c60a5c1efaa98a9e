/*
 * Connects the parts of the program through one object: it passes on pointers, turns requests into
 * queued calls or signals, and opens the tool windows. Calls to the canvas and tools go by method
 * name through Qt's event loop, which lets other threads make them and keeps their classes out of
 * this code. Element changes are either announced at once or collected by id and announced when a
 * timer fires. The static drawing helpers use no member and work on whatever OpenGL context is
 * current.
 */
#include "app/WorkContext.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/StartOptions.h"
#include "app/StatisticsText.h"
#include "app/SysInformation.h"
#include "platform/GpuInfo.h"

#include <QDebug>
#include <QLabel>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLWidget>
#include <QRectF>

namespace {

// Shared by all contexts of the process, because the setters are static; a factory can therefore
// be registered before any context exists.
struct WindowFactories
{
    WorkContext::WindowFactory controlSystem;
    WorkContext::WindowFactory networkSettings;
};

WindowFactories &windowFactories()
{
    static WindowFactories f;
    return f;
}

// The 2.1 entry points of the current context; Qt keeps one table per context,
// so a table never outlives the context it was resolved in.
QOpenGLFunctions_2_1 *ensureGLFunctions()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return nullptr;
    // Null when the context cannot offer the 2.1 functions, as with a core profile; callers must
    // check the result.
    auto *f = ctx->versionFunctions<QOpenGLFunctions_2_1>();
    if (f)
        f->initializeOpenGLFunctions();
    return f;
}

void drawFan(QOpenGLFunctions_2_1 *f, const QRectF &target, unsigned int texture,
             const GLfloat texCoords[8])
{
    // Corners run top left, top right, bottom right, bottom left, and texCoords must follow the
    // same order.
    const GLfloat vertices[8] = {
        GLfloat(target.left()), GLfloat(target.top()),
        GLfloat(target.right()), GLfloat(target.top()),
        GLfloat(target.right()), GLfloat(target.bottom()),
        GLfloat(target.left()), GLfloat(target.bottom()),
    };
    f->glActiveTexture(GL_TEXTURE0);
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    // Replace mode takes the texel as it is, so the current GL colour does not tint the picture.
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The arrays are read from client memory during glDrawArrays, so locals are enough. No buffer
    // may be bound to GL_ARRAY_BUFFER, or GL would take these pointers as offsets into it.
    f->glVertexPointer(2, GL_FLOAT, 0, vertices);
    f->glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    f->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

WorkContext::WorkContext(QObject *parent)
    : QObject(parent)
{
    using Kind = PerformanceCounter::Kind;
    // Every slot of m_counters must be filled by one of these two helpers, because counter() and
    // counterByName() dereference the slots without a null check. A new Counter value needs its
    // line below.
    auto simple = [this](Counter c, const char *name, bool rate) {
        m_counters[c] = std::make_unique<PerformanceCounter>(QString::fromLatin1(name), rate);
    };
    auto extended = [this](Counter c, const char *name) {
        m_counters[c] = std::make_unique<PerformanceCounter>(QString::fromLatin1(name), true,
                                                             false, Kind::Extended);
    };
    simple(CanvasRender, "Canvas render", true);
    simple(ScreenWaitVSync, "Screen wait VSync", true);
    simple(ProjectRender, "Project render", true);
    simple(QmlRender, "QML render", false);
    simple(QmlPrepare, "QML prepare", false);
    extended(Deck1Decode, "Deck 1 decode");
    extended(Deck1Present, "Deck 1 present");
    extended(Deck2Decode, "Deck 2 decode");
    extended(Deck2Present, "Deck 2 present");
    extended(FinishRender, "Finish render");
    extended(BaseClock, "Base clock");
    extended(ScreenRender, "Screen render");

    for (auto &flag : m_sceneChanged)
        flag.store(false);

    // Qt can queue a call only if it knows the argument's type, so this has to come before the
    // first callInMainThread().
    registerCallInMainFuncType();

    auto store = SettingsStore::instance();
    // The setting is stored the other way round: a missing MASKCACHE reads as false and gives
    // m_noMaskCache true.
    m_noMaskCache = !store->value(QStringLiteral("MASKCACHE"), false).toBool();
    m_gpuAccel = store->value(QStringLiteral("GPUACCEL"), true).toBool();
    // The settings dialog offers 64, 32, 16 and 8 steps; anything else (a hand-edited
    // or damaged setting) would polygonise masks with no or absurd step counts.
    m_bezierQuality = store->value(QStringLiteral("BEZIERQ"), 32).toInt();
    // For example 24, or text that toInt() reads as 0, becomes 32.
    if (m_bezierQuality != 64 && m_bezierQuality != 32 && m_bezierQuality != 16 && m_bezierQuality != 8)
        m_bezierQuality = 32;
    m_frameClockType = store->value(QStringLiteral("FRAMECLOCKTYPE"), 1).toInt();

    // doDeferredChanged() stamps its ids with this clock, so it must be running before the first
    // one arrives.
    m_deferredClock.start();
    m_deferredTimer.setSingleShot(true);
    connect(&m_deferredTimer, &QTimer::timeout, this, &WorkContext::doTimerElementChanged);
}

WorkContext::~WorkContext()
{
    qDebug() << "Destroying work context...";
    emit goingAway();
    // The label was made without a parent that would delete it. It goes here, in the destructor
    // body, while the counters and other members still exist.
    delete m_statisticsWindow;
    m_statisticsWindow = nullptr;
    // The panel reads this context until it goes.
    delete m_controlSystemWindow;
}

bool WorkContext::callInMainThread(CallInMainFunc func)
{
    if (!func)
        return false;
    // Queued even when the caller is already in the GUI thread, so func has not run when this
    // returns. The slot is looked up by name and must keep it. Qt drops posted calls when their
    // receiver is destroyed, so func may not run during shutdown.
    return QMetaObject::invokeMethod(this, "callInMainThreadSlot", Qt::QueuedConnection,
                                     Q_ARG(CallInMainFunc, std::move(func)));
}

PerformanceCounter *WorkContext::counterByName(const QString &name) const
{
    // The comparison is exact and case-sensitive. The returned counter stays owned by this
    // context, and an unknown name gives null.
    for (const auto &c : m_counters) {
        if (c->name() == name)
            return c.get();
    }
    return nullptr;
}

void WorkContext::setProject(Project *project, ProjectAccess *access)
{
    // Both pointers stand for the same project and must change together: the queries below go
    // through m_projectAccess alone.
    m_project = project;
    m_projectAccess = access;
}

int WorkContext::nextElementId()
{
    Q_ASSERT(m_projectAccess);
    // Without a project a debug build stops at the assertion, while a release build returns 0.
    return m_projectAccess ? m_projectAccess->takeNextElementId() : 0;
}

bool WorkContext::hasSelection() const
{
    return m_projectAccess && m_projectAccess->hasSelectedSlices();
}

void WorkContext::setSourcesFactory(SourcesFactory *f, std::function<void()> attachedChanged)
{
    m_sourcesFactory = f;
    // The hook made by the template holds the factory's pointer, so clearing the factory must drop
    // the hook as well.
    m_attachedChanged = f ? std::move(attachedChanged) : std::function<void()>();
}

void WorkContext::setSourceOfSelected(AreaSource *source, int flag)
{
    Q_UNUSED(flag)
    if (m_projectAccess)
        m_projectAccess->setSourceOfSelectedSlices(source);
    // Called directly after the slices have their new source, so its listeners see the finished
    // change. The tools and canvas updates that follow are queued and arrive later.
    if (m_attachedChanged)
        m_attachedChanged();
    toolsFocusChanged();
    updateCanvas();
}

void WorkContext::setControlSystemWindowFactory(WindowFactory factory)
{
    // Takes effect the next time a window has to be built; one that already exists is kept.
    windowFactories().controlSystem = std::move(factory);
}

void WorkContext::setNetworkSettingsWindowFactory(WindowFactory factory)
{
    windowFactories().networkSettings = std::move(factory);
}

int WorkContext::videoDecoderThreads() const
{
    // The leading colons select the free function; without them this method would call itself
    // without end.
    return ::videoDecoderThreads();
}

void WorkContext::updateCanvas()
{
    // A widget may be repainted only from its own thread, so the request is queued there and other
    // threads can make it.
    if (QWidget *c = m_canvas)
        QMetaObject::invokeMethod(c, "update", Qt::QueuedConnection);
}

void WorkContext::refreshCanvas()
{
    // QWidget has no "refresh" method, so the widget given to setCanvas() must offer one that Qt
    // can invoke by name.
    if (QWidget *c = m_canvas)
        QMetaObject::invokeMethod(c, "refresh", Qt::QueuedConnection);
}

void WorkContext::toolsFocusChanged()
{
    // This is the tools controller stored as a QObject, since its class is only declared here and
    // could not be converted.
    if (QObject *t = m_toolsObject)
        QMetaObject::invokeMethod(t, "focusChanged", Qt::QueuedConnection);
}

void WorkContext::updatePreview()
{
    emit refreshIcons();
}

void WorkContext::toCanvasGLContext()
{
    // Skips the switch if the canvas context is already current. The context is left current
    // afterwards, and without a canvas widget nothing happens.
    if (m_canvasGLWidget && QOpenGLContext::currentContext() != m_canvasGLContext)
        m_canvasGLWidget->makeCurrent();
}

void WorkContext::callInMainThreadSlot(CallInMainFunc func)
{
    if (func)
        func();
}

void WorkContext::doSuspendGUI()
{
    // Set before the signal, so that directly connected slots already read the new state;
    // doResumeGUI() keeps the same order.
    m_guiSuspended.store(true);
    emit suspendGUI();
}

void WorkContext::doResumeGUI()
{
    m_guiSuspended.store(false);
    emit resumeGUI();
}

void WorkContext::showTechInfo()
{
    // Closing the window merely hides it, so the label is reused and its text brought up to date.
    if (m_statisticsWindow) {
        m_statisticsWindow->show();
        updateTechInfo();
        return;
    }
    m_statisticsWindow = new QLabel;
    // This call replaces the whole set of flags. The link flags must be in it, or the "reset" link
    // would no longer reach onStatsLinkActivated().
    m_statisticsWindow->setTextInteractionFlags(Qt::TextSelectableByMouse
                                                | Qt::TextSelectableByKeyboard
                                                | Qt::LinksAccessibleByMouse
                                                | Qt::LinksAccessibleByKeyboard);
    m_statisticsWindow->setWindowTitle(QStringLiteral("Performance statistics"));
    m_statisticsWindow->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    m_statisticsWindow->setTextFormat(Qt::RichText);
    m_statisticsWindow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_statisticsWindow->setContentsMargins(8, 8, 8, 8);
    updateTechInfo();
    connect(m_statisticsWindow, &QLabel::linkActivated, this, &WorkContext::onStatsLinkActivated);
    m_statisticsWindow->setStyleSheet(QStringLiteral(
        "QLabel { font-family: 'Lucida Console'; font-size: 14px; color: #DDDDDD;}"));
    m_statisticsWindow->show();
}

void WorkContext::updateTechInfo()
{
    // Does nothing until showTechInfo() has created the window.
    if (!m_statisticsWindow)
        return;
    SysInformation *info = SysInformation::instance();
    // Must precede info->gpus() below, which returns the table as it stands at that moment.
    info->updateGpuStats();
    StatisticsText::Counters c;
    c.canvasRender = &counter(CanvasRender);
    c.projectRender = &counter(ProjectRender);
    c.qmlPrepare = &counter(QmlPrepare);
    c.qmlRender = &counter(QmlRender);
    c.screenWaitVSync = &counter(ScreenWaitVSync);
    m_statisticsWindow->setText(
        StatisticsText::fullText(c, info->gpus(), [] { return GpuInfo::freeTextureMemoryKb(); }));
}

void WorkContext::onStatsLinkActivated(const QString &link)
{
    if (link != QLatin1String("reset"))
        return;
    // Only these six are reset; the deck, finish and base clock counters keep their statistics.
    for (Counter c : {CanvasRender, ProjectRender, QmlRender, QmlPrepare, ScreenRender, ScreenWaitVSync})
        counter(c).resetStatistics();
    updateTechInfo();
}

void WorkContext::showPerfCharts()
{
}

void WorkContext::showOSCHelpDump()
{
    // The QPointer becomes null when the window is destroyed elsewhere, so the next request builds
    // a new one.
    if (!m_controlSystemWindow) {
        const WindowFactory &make = windowFactories().controlSystem;
        if (!make) {
            qCWarning(lcMsg) << "The control system window is not available";
            return;
        }
        m_controlSystemWindow = make(this);
        // A factory may return null; nothing is shown then, and the next request tries again.
        if (!m_controlSystemWindow)
            return;
        m_controlSystemWindow->setWindowTitle(QStringLiteral("Control system"));
        m_controlSystemWindow->show();
        return;
    }
    m_controlSystemWindow->show();
    m_controlSystemWindow->raise();
}

void WorkContext::showNetworkSettings()
{
    // Follows the same pattern as showOSCHelpDump(), except that a new window is raised too.
    if (!m_networkSettingsWindow) {
        const WindowFactory &make = windowFactories().networkSettings;
        if (!make) {
            qCWarning(lcMsg) << "The network settings window is not available";
            return;
        }
        m_networkSettingsWindow = make(this);
        if (!m_networkSettingsWindow)
            return;
    }
    m_networkSettingsWindow->show();
    m_networkSettingsWindow->raise();
}

void WorkContext::doElementChanging(Element *area)
{
    // The signal carries a list, so a single element is wrapped in a vector of one.
    emit elementsChanging(QVector<Element *>{area});
}

void WorkContext::doElementChanged(Element *area)
{
    emit elementsChanged(QVector<Element *>{area});
}

void WorkContext::doDeferredChanged(int id)
{
    // Starting a running QTimer begins its wait anew, so it is started only when add() returns
    // true.
    if (m_deferred.add(id, m_deferredClock.elapsed()))
        m_deferredTimer.start(int(DeferredChangeList::delayMs));
}

void WorkContext::doTimerElementChanged()
{
    ProjectAccess *access = m_projectAccess;
    // Ids are turned into elements only now, through the current project, so no element pointer is
    // held during the delay. Without a project the lookup gives null.
    const QVector<Element *> elements = m_deferred.take([access](int id) -> Element * {
        return access ? access->elementById(id) : nullptr;
    });
    if (!elements.isEmpty())
        emit elementsChanged(elements);
}

void WorkContext::updateProjectInNetwork()
{
}

void WorkContext::updateProjectForClient(QUuid id)
{
    Q_UNUSED(id)
}

void WorkContext::updateCursorInNetwork()
{
}

void WorkContext::clearTextureToColor(unsigned int texture, int r, int g, int b, int a)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return;
    QOpenGLFunctions *f = ctx->functions();
    GLuint fbo = 0;
    // A temporary framebuffer makes the texture the target of glClear; only mipmap level 0 is
    // attached.
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // glDrawBuffer is not part of QOpenGLFunctions, hence the 2.1 table. If that is missing the
    // clear still works, since a new framebuffer draws to attachment 0 by default.
    if (QOpenGLFunctions_2_1 *f21 = ensureGLFunctions())
        f21->glDrawBuffer(GL_COLOR_ATTACHMENT0);
    f->glClearColor(GLfloat(r), GLfloat(g), GLfloat(b), GLfloat(a));
    f->glClear(GL_COLOR_BUFFER_BIT);
    // Deleting the bound framebuffer sets the binding to 0, so a caller drawing into another one
    // must bind it again.
    f->glDeleteFramebuffers(1, &fbo);
}

void WorkContext::drawTextureRectFromSource(const QRectF &target, unsigned int texture,
                                            const QRectF &textureRect)
{
    QOpenGLFunctions_2_1 *f = ensureGLFunctions();
    if (!f)
        return;
    // The top corners of the target get the bottom edge of textureRect, which turns the picture
    // over vertically. Coordinates are fractions of the texture: a rectangle from (0, 0) to (1, 1)
    // gives 0,1 1,1 1,0 0,0.
    const GLfloat tc[8] = {
        GLfloat(textureRect.left()), GLfloat(textureRect.bottom()),
        GLfloat(textureRect.right()), GLfloat(textureRect.bottom()),
        GLfloat(textureRect.right()), GLfloat(textureRect.top()),
        GLfloat(textureRect.left()), GLfloat(textureRect.top()),
    };
    drawFan(f, target, texture, tc);
}

void WorkContext::drawTextureRect(const QRectF &target, unsigned int texture)
{
    QOpenGLFunctions_2_1 *f = ensureGLFunctions();
    if (!f)
        return;
    // The whole texture, with the same vertical turn as drawTextureRectFromSource().
    const GLfloat tc[8] = {0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f};
    drawFan(f, target, texture, tc);
}
