#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QRect>
#include <QSize>

#include <atomic>

class MyQuickWindow;
class QMLEditorSource2;
class QMLRenderThread;
class QOpenGLFramebufferObject;
class QQmlComponent;
class QQmlContext;
#include <QQuickItem>
class QQuickRenderControl;
class WorkContext;

// One loaded sketch: its render control and never-shown window, its component,
// QML context and root item, and the framebuffers through which its source
// gets frames. Made by the render thread for a sketch source (addQMLInstance)
// and handed back to it (delQMLInstance).
//
// Threads: the object, its window, render control, component and items live
// in the GUI thread; create, sync, renderQuick and release run in the render
// thread (sync only while the GUI thread is blocked in the handshake). The
// flags are atomic; the geometry (render size, output rectangle) is guarded
// by m_geometryMutex; the framebuffers belong to the render thread.
class QMLInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *OutItemName = "CONTENT_FOR_KORBO_OUT";
    static constexpr const char *UiItemName = "CONTENT_FOR_KORBO_UI";

    QMLInstance(QMLRenderThread *thread, QObject *source);
    ~QMLInstance() override;

    // Render thread.
    bool create();
    void release();

    // GUI thread.
    void suspend();
    void resume();
    bool isReady() const;
    bool isCreated() const { return m_created.load(); }
    bool isLoading() const { return m_loading.load(); }
    bool isLoaded() const { return m_loaded.load(); }
    bool isSuspended() const { return m_suspended.load(); }
    bool isGlReady() const { return m_glReady.load(); }
    unsigned texture(int index);
    QString qmlSource() const;
    // False after the failure was reported (log and "Saving error").
    bool saveQMLSource(const QString &text);
    void requestResize(int w, int h);
    QQuickWindow *window() const;
    QQuickRenderControl *renderControl() const { return m_renderControl; }
    QQmlComponent *component() const { return m_component; }
    QQuickItem *rootItem() const { return m_rootItem; }
    QSize renderSize() const;
    QRect outRect() const;
    QRect uiRect() const;
    bool outRectFromItem() const { return m_outRectFromItem.load(); }
    QMLEditorSource2 *source() const { return m_source.load(); }
    // The source lets the instance go: nothing of it is touched any more.
    // GUI thread, under the thread's render mutex.
    void detachSource() { m_source.store(nullptr); }
    // Rectangle of a child item in bottom-up device pixels of the render
    // (rootHeight and ratio as the window has them).
    static QRect itemRect(const QRectF &sceneRect, double rootHeight, double ratio);
    static double sanitizedRatio(double ratio);

signals:
    void initCompleted();
    void renderSizeChanged();
    void qmlLoaded();

public slots:
    void resizeRender(int w, int h);
    void update();
    void loadQml();
    void resetQML();
    void resizedQMLRootItem();
    void resizedUIItem();
    void releaseBuffers();
    bool renderQuick();
    bool sync();
    void polishItems();
    void loadQMLComponent();
    void initGLContext();
    void statusChanged(QQuickView::Status status);
    void saveQMLSourceSlot(const QString &s) { saveQMLSource(s); }

private:
    double pixelRatio() const;
    QRect rectOfItem(QQuickItem *item) const;
    // Finds the named children again (or takes the whole root) and
    // recomputes both rectangles.
    void updateRects(bool connectItems);
    QString sketchPath() const;

    std::atomic<bool> m_created{false};
    QMLRenderThread *m_thread;
    std::atomic<QMLEditorSource2 *> m_source{nullptr};
    WorkContext *m_context = nullptr;

    mutable QMutex m_geometryMutex; // guards the three rectangles and the size
    QSize m_renderSize{16, 16};
    QRect m_outRect{0, 0, 640, 480};
    QRect m_uiRect;

    std::atomic<bool> m_outRectFromItem{false};
    std::atomic<bool> m_glReady{false};
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_synced{false};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_loading{false};

    QQuickRenderControl *m_renderControl = nullptr; // owned; GUI-thread object
    MyQuickWindow *m_window = nullptr;              // owned
    QQmlComponent *m_component = nullptr;           // owned
    QPointer<QQuickItem> m_rootItem;                // owned
    QQmlContext *m_qmlContext = nullptr;            // owned
    QPointer<QQuickItem> m_outItem;
    QPointer<QQuickItem> m_uiItem;

    // Render thread only.
    QOpenGLFramebufferObject *m_renderFbos[3] = {nullptr, nullptr, nullptr};
    QOpenGLFramebufferObject *m_outFbos[3] = {nullptr, nullptr, nullptr};

    QDateTime m_lastModified;
};
