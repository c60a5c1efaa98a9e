#include "platform/SharedGLContext.h"

#include <GL/glx.h>

#include <atomic>

// The host's context is a GLX context; the new one is made on the same
// display connection with the host's frame-buffer configuration (a share
// group spans one display). It is made current on a 1 x 1 pbuffer of that
// configuration where there is one, else on the host's own drawable (a GLX
// drawable may be current to contexts of several threads).
//
// X protocol errors are caught while these calls run: Xlib's default handler
// would end the host process for a refused request.

namespace {

std::atomic<int> lastXError{0};

int recordError(Display *, XErrorEvent *event)
{
    lastXError.store(event->error_code);
    return 0;
}

// Runs body with protocol errors recorded instead of fatal; true when none came.
template<typename Body>
bool withoutXErrors(Display *display, Body body)
{
    XSync(display, False);
    lastXError.store(0);
    auto previous = XSetErrorHandler(recordError);
    body();
    XSync(display, False);
    XSetErrorHandler(previous);
    return lastXError.load() == 0;
}

class GlxSharedContext : public SharedGLContext
{
public:
    GlxSharedContext(Display *display, GLXContext context, GLXDrawable drawable)
        : m_display(display)
        , m_context(context)
        , m_drawable(drawable)
    {
    }

    // Never destroyed while the host runs; made for the life of the process.
    ~GlxSharedContext() override = default;

    bool makeCurrent(std::string *error) override
    {
        Bool made = False;
        const bool clean = withoutXErrors(m_display, [&] {
            made = glXMakeContextCurrent(m_display, m_drawable, m_drawable, m_context);
        });
        if (made && clean)
            return true;
        if (error)
            *error = "glXMakeContextCurrent refused the shared context (X error " + std::to_string(lastXError.load()) + ")";
        return false;
    }

private:
    Display *m_display;
    GLXContext m_context;
    GLXDrawable m_drawable;
};

} // namespace

std::unique_ptr<SharedGLContext> SharedGLContext::createForCurrent(std::string *error)
{
    auto failWith = [error](const std::string &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    Display *display = glXGetCurrentDisplay();
    GLXContext host = glXGetCurrentContext();
    const GLXDrawable hostDrawable = glXGetCurrentDrawable();
    if (!display || !host)
        return failWith("no GLX context is current on the host's thread");

    int configId = 0;
    int screen = 0;
    if (glXQueryContext(display, host, GLX_FBCONFIG_ID, &configId) != Success
        || glXQueryContext(display, host, GLX_SCREEN, &screen) != Success)
        return failWith("the host's context does not tell its configuration");
    const int wanted[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen, wanted, &count);
    if (!configs || count < 1) {
        if (configs)
            XFree(configs);
        return failWith("the host's frame-buffer configuration is not found");
    }
    const GLXFBConfig config = configs[0];
    XFree(configs);

    GLXContext context = nullptr;
    bool clean = withoutXErrors(display, [&] {
        context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, host, glXIsDirect(display, host));
    });
    if (!context || !clean)
        return failWith("glXCreateNewContext refused a context sharing the host's objects");

    int drawableTypes = 0;
    glXGetFBConfigAttrib(display, config, GLX_DRAWABLE_TYPE, &drawableTypes);
    GLXPbuffer pbuffer = 0;
    if (drawableTypes & GLX_PBUFFER_BIT) {
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        clean = withoutXErrors(display, [&] { pbuffer = glXCreatePbuffer(display, config, size); });
        if (!clean)
            pbuffer = 0;
    }
    if (!pbuffer && !hostDrawable) {
        glXDestroyContext(display, context);
        return failWith("no drawable to make the shared context current on");
    }
    return std::make_unique<GlxSharedContext>(display, context, pbuffer ? pbuffer : hostDrawable);
}
