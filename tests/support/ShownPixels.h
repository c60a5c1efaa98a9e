#pragma once

#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

// What an OpenGL widget shows now: its framebuffer as its last paint left
// it, top row first. Read without painting it again, as grabFramebuffer
// would: a widget that misses a repaint is seen to miss it. The widget's
// context is current afterwards; make the test's own current again.
inline QImage shownPixels(QOpenGLWidget *widget)
{
    if (!widget || !widget->isValid())
        return QImage();
    widget->makeCurrent();
    QOpenGLContext *context = widget->context();
    if (!context)
        return QImage();
    const QSize size = widget->size() * widget->devicePixelRatioF();
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    QOpenGLFunctions *f = context->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, widget->defaultFramebufferObject());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    widget->doneCurrent();
    return image.mirrored();
}

// Runs the event loop as the program does, without the pauses QTRY and
// qWaitFor sleep between their turns (which give a late repaint the time
// to look timely), until condition holds, checked every 20 ms; false when
// it did not within timeoutMs.
template <typename Condition>
bool runEventLoopUntil(Condition condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    bool met = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    });
    poll.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return met;
}
