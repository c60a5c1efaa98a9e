#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>

class BaseRender;
class MapPrimitive;
class QOpenGLFramebufferObject;
class QScreen;
class WorkContext;

// The small outline icons of the project's slices and groups in the project
// explorer: the item's mesh drawn flat in the UI text colour with the
// program's own renderer, off screen in the canvas GL context at four times
// the icon size and scaled down smoothly (antialiased without multisampling).
// An item keeps its icon and an icon-valid flag; the engine renders an item
// only while that flag is clear.
//
// GUI thread only. Every use of the render target (creating, drawing,
// reading back, deleting) happens with the canvas context current and the
// WorkContext's render lock held: the output loop uses the shared GL objects
// (the items' vertex buffers, the index buffers) under the same lock.
class AreaIconEngine : public QObject
{
    Q_OBJECT
public:
    // Logical icon side and the oversampling of the render target.
    static constexpr int IconSide = 38;
    static constexpr int Oversampling = 4;

    AreaIconEngine(WorkContext *context, QObject *parent = nullptr);
    ~AreaIconEngine() override;

    // Once the canvas context exists: sizes the renderer, creates the render
    // target and follows the main window's screen from then on.
    void initializeGL();

    // The item's icon: its stored one while valid, else a fresh rendering
    // (stored in the item); the empty icon for a null or unrenderable item
    // and before initializeGL.
    QIcon iconFor(MapPrimitive *item);

    // The render size for a device pixel ratio (each side truncated) and the
    // icon size of a render size (a quarter, rounded half up).
    static QSize renderSizeFor(qreal pixelRatio);
    static QSize iconSizeFor(const QSize &renderSize);
    // The size the renderer holds now (invalid before initializeGL).
    QSize renderSize() const;
    bool hasTarget() const { return m_framebuffer != nullptr; }
    // Items rendered since construction.
    int renderCount() const { return m_renderCount; }

    // The window moved to another screen: a target for the new pixel ratio,
    // and every item's icon rendered again on its next request.
    void screenChanged();

private:
    qreal pixelRatio() const;
    // Null when no icon can be rendered now.
    QPixmap renderItem(MapPrimitive *item);
    void createTarget(const QSize &size);

    WorkContext *m_context;
    BaseRender *m_renderer;
    QIcon m_defaultIcon;
    QOpenGLFramebufferObject *m_framebuffer = nullptr; // owned; see the class comment
    int m_renderCount = 0;
    bool m_followsScreen = false;
};
