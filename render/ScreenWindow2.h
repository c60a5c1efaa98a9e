#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWindow>

#include <atomic>
#include <memory>

class MasterRender;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class VSyncBasedClockController;

// The window that shows the output on a display or projector. The window
// object lives in the GUI thread; its OpenGL context, framebuffers and
// compositor live in the render loop's thread and are used only there, under
// the render lock. It scales the project's framebuffer into the window, draws
// an information caption and an identification flash, toggles full screen on
// a double click and keeps its geometry across screen changes.
class ScreenWindow2 : public QWindow
{
    Q_OBJECT
public:
    static constexpr int captionHeight = 60;
    static constexpr int msaaSamples = 8;

    ScreenWindow2(VSyncBasedClockController *controller, QScreen *screen,
                  QOpenGLContext *shareContext, bool simpleSwap);
    ~ScreenWindow2() override;

    // Window flags of the normal and the full-screen window.
    static Qt::WindowFlags screenFlags(bool fullScreen, bool alwaysOnTop);
    // "[%1x%2] -> [%3x%4]", prefixed by the node name while the network is on.
    static QString captionText(const QSize &target, const QSize &window, bool networkEnabled,
                               const QString &networkName);
    // The "MSAA" setting: 0 = on below 1909 pixels on the larger side, 1 = on,
    // anything else = off.
    static bool msaaFor(int setting, const QSize &target);

    VSyncBasedClockController *controller() const { return m_controller; }
    QOpenGLContext *glContext() const { return m_glContext; }
    bool isFullScreenMode() const { return m_fullScreen; }
    void setFullScreenMode(bool on) { m_fullScreen = on; }
    QRect normalGeometry() const { return m_normalGeometry; }
    QRect fullScreenGeometry() const { return m_fullScreenGeometry; }
    QString caption() const { return m_caption; }
    bool usesMsaa() const { return m_msaa; }
    bool isFlashPending() const { return m_flash.load(); }
    // Whether the window is exposed, as last seen by the GUI thread; any thread.
    bool isExposedForRender() const;

    // Geometry from a saved state: kept as the full-screen geometry when full
    // screen, else as the normal one; applied before the next frame.
    void setPendingGeometry(const QRect &geometry);
    // Full screen on screen n of the current screen's virtual siblings (the
    // first one when n is out of range).
    void showOnScreen(int screenIndex);

    // Render thread, render lock held, context current: one output frame.
    void renderFrame();
    // The framebuffer destinations read: the resolved one with MSAA.
    QOpenGLFramebufferObject *outputFramebuffer() const;

signals:
    void justClosed();

public slots:
    void flash();
    void recreateWindow();
    void deinitializeGL();
    void paintGL();
    void initializeGL();
    void setScreenFlags();
    void activeChanged();
    void resolutionChanged();
    void updateWindowPosition();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool handleEvent(QEvent *event);
    void refreshCaption();
    void updateCaptionTexture();
    void drawCaption();
    void drawToWindow();
    void dropFramebuffers();
    // A position or size update was asked for: from now on a move or resize
    // by the window system (the operator's drag) wins over it.
    void positionRequested();
    void setOwnGeometry(const QRect &geometry);

    VSyncBasedClockController *const m_controller;

    // GUI thread; read by the render thread under the render lock.
    QString m_caption;
    bool m_msaa = false;
    // Render thread only.
    QString m_drawnCaption;
    std::unique_ptr<QOpenGLFramebufferObject> m_outputFbo;
    std::unique_ptr<QOpenGLFramebufferObject> m_resolvedFbo;
    std::unique_ptr<QOpenGLFramebufferObject> m_captionFbo;
    std::unique_ptr<MasterRender> m_render;
    bool m_glInitialized = false;
    // Written by the GUI thread under the render lock, dropped by the render
    // thread: framebuffers must be remade before the next frame.
    bool m_framebuffersStale = false;
    bool m_captionStale = false;

    QOpenGLContext *m_glContext = nullptr; // lives in the render thread
    QSize m_windowSize;                    // last size seen by the GUI thread, guarded by the render lock
    qreal m_devicePixelRatio = 1.0;        // likewise

    // GUI thread.
    bool m_fullScreen = false;
    QRect m_normalGeometry;
    QRect m_fullScreenGeometry;
    QPoint m_lastPosition{-1, 1};
    bool m_recreating = false;
    // The window system moved or resized the shown window since the last
    // position update was asked for; the update leaves that alone.
    bool m_systemMoved = false;
    bool m_systemResized = false;
    // The geometry when the last position update was asked for.
    QRect m_geometryAtRequest;
    // The geometry this window last gave itself, to tell the window system's
    // report of it from the operator's own moves.
    QRect m_ownGeometry;

    // Any thread.
    std::atomic<bool> m_flash{false};
    std::atomic<bool> m_positionPending{true};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_exposed{false};
};
