#include "platform/SharedGLContext.h"

#include <GL/glx.h>

#include <atomic>
#include <dlfcn.h>

// The host's context is a GLX context; the new one is made on the same
// display connection with the host's frame-buffer configuration (a share
// group spans one display). It is made current on a 1 x 1 pbuffer of that
// configuration where there is one, else on the host's own drawable (a GLX
// drawable may be current to contexts of several threads).
//
// X protocol errors are caught while these calls run: Xlib's default handler
// would end the host process for a refused request.
//
// The three Xlib calls this takes (XSync, XSetErrorHandler, XFree) come from
// the libX11 that libGL itself brings into the process (GLX speaks to the X
// server through it), so the plug-in names no X library of its own.

namespace {

struct Xlib
{
    int (*sync)(Display *, Bool) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    int (*free)(void *) = nullptr;
};

// Null when libX11 is not in the process, which GLX cannot be without.
const Xlib *xlib()
{
    static const Xlib calls = [] {
        Xlib x;
        // RTLD_NOLOAD: only the copy already loaded; the handle is kept for
        // the process's life.
        void *library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return x;
        x.sync = reinterpret_cast<int (*)(Display *, Bool)>(dlsym(library, "XSync"));
        x.setErrorHandler = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(library, "XSetErrorHandler"));
        x.free = reinterpret_cast<int (*)(void *)>(dlsym(library, "XFree"));
        return x;
    }();
    return calls.sync && calls.setErrorHandler && calls.free ? &calls : nullptr;
}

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
    const Xlib *x = xlib();
    x->sync(display, False);
    lastXError.store(0);
    auto previous = x->setErrorHandler(recordError);
    body();
    x->sync(display, False);
    x->setErrorHandler(previous);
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
    const Xlib *x = xlib();
    if (!x)
        return failWith("the X library that GLX uses is not in the process");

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
            x->free(configs);
        return failWith("the host's frame-buffer configuration is not found");
    }
    const GLXFBConfig config = configs[0];
    x->free(configs);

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
