#pragma once

#include "render/AreaDestination.h"
#include "render/ScreenWindow2.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QRgb>

#include <atomic>

// An output destination that reads the centre pixel and the size of the
// output window's framebuffer on the render thread, after the loop composed
// the frame.
class CentreProbe : public AreaDestination
{
public:
    CentreProbe(WorkContext *context, ScreenWindow2 *window)
        : AreaDestination(Agent, context)
        , m_window(window)
    {
    }
    void renderFrame() override
    {
        QOpenGLFramebufferObject *fbo = m_window->outputFramebuffer();
        if (!fbo)
            return;
        fbo->bind();
        unsigned char rgba[4] = {0, 0, 0, 0};
        QOpenGLContext::currentContext()->functions()->glReadPixels(fbo->width() / 2, fbo->height() / 2, 1, 1,
                                                                    GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        fbo->release();
        size.store(fbo->width() * 100000 + fbo->height());
        centre.store(qRgb(rgba[0], rgba[1], rgba[2]));
        frames.fetch_add(1);
    }
    std::atomic<int> frames{0};
    std::atomic<QRgb> centre{0};
    std::atomic<int> size{0}; // width * 100000 + height

private:
    ScreenWindow2 *m_window;
};
