#pragma once

#include <QObject>
#include <QSize>

class QOpenGLContext;
class QOpenGLFramebufferObject;
class WorkContext;

// One place the composed output goes: the output window on a display, the NDI
// sender, the Spout sender or the plug-in agents. The render loop calls
// renderFrame() on every active destination once per frame, on the render
// thread under the render lock; every other call comes from the GUI thread.
class AreaDestination : public QObject
{
    Q_OBJECT
public:
    enum TypeId { Agent = 1, Display = 3, Spout = 6, NDI = 7 };

    AreaDestination(int typeId, WorkContext *context, QObject *parent = nullptr);

    int typeId() const { return m_typeId; }
    WorkContext *context() const { return m_context; }

signals:
    // The destination stopped by itself (the operator closed the output window).
    void deactivated();

public slots:
    virtual bool reservedQuery();
    virtual bool isActive();
    virtual void raiseOutput();
    virtual void showOnScreen(int screenIndex);
    virtual void activate();
    virtual void deactivate();
    // The canvas context, to share.
    virtual void initializeGL(QOpenGLContext *shareContext);
    virtual QSize outputSize();
    virtual void saveState();
    virtual void loadState();
    virtual void renderFrame() = 0;
    virtual QOpenGLFramebufferObject *outputFramebuffer();

private:
    const int m_typeId;
    WorkContext *const m_context;
};
