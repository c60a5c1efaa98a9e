// A small FFGL host for trying and testing the plug-in library: it makes an
// OpenGL context of its own (GLX, no Qt), loads the library, finds plugMain
// and drives it the way a video host does. Built with the plug-in, never
// installed.
//
//   ffgl_test_host <library> [--size WxH] [--show] [--project NAME] [--frames N]
//
// With --frames it makes one instance (of project NAME when given), runs N
// frames at about 60 per second (shown in a window with --show) and exits.
// Otherwise it reads commands on standard input, one a line, and answers
// each with one line: "ok" or "error", a tab, then the answer. H is an
// instance number (as "new" answered), I a parameter index.
//
//   info | count | param I | caps C       what the library tells the host
//   new | delete H | deinit               instances; deinitialise (code 2)
//   set H I VALUE | text H I TEXT | nulltext H I | get H I | display H I
//   status H I | time H
//   frame H [N] | noinput H               process N frames / a frame without input
//   viewport X Y W H | fill R G B A | pixel X Y
//   quit

#include "platform/FfglAbi.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using GenFramebuffers = void (*)(GLsizei, GLuint *);
using BindFramebuffer = void (*)(GLenum, GLuint);
using FramebufferTexture2D = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
using BlitFramebuffer = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

// Framebuffer objects are not part of the base GL 1.1 interface, so their tokens are spelled out
// here and their functions are fetched at run time through proc.
constexpr GLenum framebufferTarget = 0x8D40;     // GL_FRAMEBUFFER
constexpr GLenum readFramebufferTarget = 0x8CA8; // GL_READ_FRAMEBUFFER
constexpr GLenum drawFramebufferTarget = 0x8CA9; // GL_DRAW_FRAMEBUFFER
constexpr GLenum colorAttachment0 = 0x8CE0;

// F must match the function's real signature, since the cast cannot be checked. GLX may return a
// non-null address even for a function the driver does not support, so only a null result is
// conclusive.
template<typename F>
F proc(const char *name)
{
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// The window, context, offscreen frame and plug-in entry point that every command works on. initGL
// must succeed and plugMain must be set before call or frame is used. The GL names are valid only
// while the context is current on this thread.
struct Host
{
    Display *display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
    // Size of the window, the frame and the input alike. It must be final before initGL, which
    // allocates all three from it; nothing resizes them later.
    int width = 64;
    int height = 64;
    // x, y, width and height set before each processed frame. initGL fits it to the frame; the
    // viewport command can then move it without touching the textures.
    GLint viewport[4] = {0, 0, 64, 64};
    GLuint fbo = 0;
    GLuint target = 0;
    GLuint input = 0;
    Ffgl::EntryPoint plugMain = nullptr;
    // Maps the number used in commands to the plug-in's own instance pointer. Numbers come from
    // nextInstance, which only grows, so a deleted number is never handed out again.
    std::map<int, Ffgl::InstanceId> instances;
    int nextInstance = 0;
    GenFramebuffers genFramebuffers = nullptr;
    BindFramebuffer bindFramebuffer = nullptr;
    FramebufferTexture2D framebufferTexture2D = nullptr;
    BlitFramebuffer blitFramebuffer = nullptr;

    // Makes the context current first, then resolves the framebuffer functions, then creates the
    // two textures; each step needs the one before. On false, main exits with 1.
    bool initGL(bool show)
    {
        // The plug-in makes its own context current on another thread of
        // this process, on this display connection.
        XInitThreads();
        // A null name selects the display given by the DISPLAY environment variable.
        display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "No X display\n");
            return false;
        }
        // Boolean attributes stand alone, the others are followed by a value, and None ends the
        // list. The sizes are minimums, so the visual may offer more bits.
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            GLX_ALPHA_SIZE, 8, None};
        XVisualInfo *visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (!visual) {
            std::fprintf(stderr, "No GLX visual\n");
            return false;
        }
        XSetWindowAttributes wa = {};
        // The chosen visual can differ from the root window's, and a window needs a colormap
        // created for its own visual.
        wa.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
        wa.event_mask = ExposureMask;
        window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, unsigned(width),
                               unsigned(height), 0, visual->depth, InputOutput, visual->visual,
                               CWColormap | CWEventMask, &wa);
        XStoreName(display, window, "FFGL test host");
        // Without --show the window stays unmapped but still serves as the drawable the context
        // needs. Frames are drawn into the framebuffer object, so results do not depend on the
        // window being visible.
        if (show)
            XMapWindow(display, window);
        context = glXCreateContext(display, visual, nullptr, True);
        XFree(visual);
        if (!context || !glXMakeCurrent(display, window, context)) {
            std::fprintf(stderr, "No GL context\n");
            return false;
        }
        genFramebuffers = proc<GenFramebuffers>("glGenFramebuffers");
        bindFramebuffer = proc<BindFramebuffer>("glBindFramebuffer");
        framebufferTexture2D = proc<FramebufferTexture2D>("glFramebufferTexture2D");
        blitFramebuffer = proc<BlitFramebuffer>("glBlitFramebuffer");
        // blitFramebuffer is left out of this check because only present uses it, and present
        // returns early when it is null.
        if (!genFramebuffers || !bindFramebuffer || !framebufferTexture2D)
            return false;

        // The host's frame: a colour texture behind a framebuffer.
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // Null data allocates storage with undefined contents, so pixels mean something only after
        // a fill or after the plug-in has drawn them.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 exists. The default minifying filter expects mipmaps and would leave the
        // texture incomplete for sampling, so the filters are set explicitly here and for the
        // input.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        genFramebuffers(1, &fbo);
        bindFramebuffer(framebufferTarget, fbo);
        framebufferTexture2D(framebufferTarget, colorAttachment0, GL_TEXTURE_2D, target, 0);

        // The input: solid red, all of it used.
        std::string red(size_t(width) * size_t(height) * 4, '\0');
        // Steps one RGBA pixel at a time, setting red and alpha and leaving green and blue zero.
        // At 64x64 the string holds 16384 bytes and the loop runs 4096 times.
        for (size_t i = 0; i < red.size(); i += 4) {
            red[i] = char(255);
            red[i + 3] = char(255);
        }
        glGenTextures(1, &input);
        glBindTexture(GL_TEXTURE_2D, input);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        viewport[2] = width;
        viewport[3] = height;
        return true;
    }

    // Calls that concern the whole library leave the instance null; the others pass the pointer
    // stored in instances.
    Ffgl::Mixed call(std::uint32_t code, Ffgl::Mixed input, Ffgl::InstanceId instance = nullptr)
    {
        return plugMain(code, input, instance);
    }

    // Runs one frame and returns the plug-in's result code. The structures passed live on this
    // stack, so they are valid only until the call returns.
    std::uint32_t frame(Ffgl::InstanceId instance, bool withInput)
    {
        // The size is given twice with the same values, which declares the whole texture as used.
        Ffgl::TextureInfo texture = {std::uint32_t(width), std::uint32_t(height), std::uint32_t(width),
                                     std::uint32_t(height), input};
        Ffgl::TextureInfo *textures[] = {&texture};
        Ffgl::ProcessOpenGLStruct process = {withInput ? 1u : 0u, withInput ? textures : nullptr, fbo};
        // Framebuffer and viewport are set anew for each frame, so nothing left behind by an
        // earlier command or call decides where this one draws.
        bindFramebuffer(framebufferTarget, fbo);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        const std::uint32_t result = call(Ffgl::ProcessOpenGL, Ffgl::fromPointer(&process), instance).uintValue;
        // Binds the frame again whatever the plug-in left bound, then waits for the GPU, so the
        // frame is complete when this returns.
        bindFramebuffer(framebufferTarget, fbo);
        glFinish();
        return result;
    }

    // Copies the frame one to one into the window's back buffer and swaps. Binding
    // framebufferTarget at the end resets both the read and the draw binding to the frame.
    void present()
    {
        if (!blitFramebuffer)
            return;
        bindFramebuffer(readFramebufferTarget, fbo);
        bindFramebuffer(drawFramebufferTarget, 0);
        blitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glXSwapBuffers(display, window);
        bindFramebuffer(framebufferTarget, fbo);
    }
};

// Building a std::string from a null pointer is undefined, so a null answer is printed as a
// visible marker instead.
std::string text(const char *s)
{
    return s ? std::string(s) : std::string("<null>");
}

// For fixed-size fields that may lack a terminator: a four-character id fills its 4 bytes, and
// strnlen stops at 4 instead of reading on. s must not be null.
std::string fixedText(const char *s, size_t size)
{
    return std::string(s, strnlen(s, size));
}

// One command; false on "quit".
bool runCommand(Host &host, const std::string &line, std::ostream &out)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    // A missing number leaves h at -1, which no instance has, so the command answers with an
    // error.
    auto instanceArg = [&](Ffgl::InstanceId *id) {
        int h = -1;
        in >> h;
        auto it = host.instances.find(h);
        if (it == host.instances.end())
            return false;
        *id = it->second;
        return true;
    };
    // Extraction stops before the separating space, so exactly one is dropped and further ones
    // belong to the text: "text 0 1  a" yields " a".
    auto rest = [&]() {
        std::string r;
        std::getline(in, r);
        if (!r.empty() && r[0] == ' ')
            r.erase(0, 1);
        return r;
    };
    Ffgl::InstanceId id = nullptr;

    if (command == "quit") {
        return false;
    } else if (command == "info") {
        const auto *info = static_cast<const Ffgl::PluginInfo *>(host.call(Ffgl::GetInfo, Ffgl::fromUint(0)).pointerValue);
        const auto *ext =
            static_cast<const Ffgl::PluginExtendedInfo *>(host.call(Ffgl::GetExtendedInfo, Ffgl::fromUint(0)).pointerValue);
        if (!info || !ext) {
            out << "error\tno information\n";
            return true;
        }
        out << "ok\tid=" << fixedText(info->uniqueId, 4) << "\tname=" << fixedText(info->name, 16)
            << "\tapi=" << info->apiMajorVersion << "." << info->apiMinorVersion << "\ttype=" << info->pluginType
            << "\tversion=" << ext->pluginMajorVersion << "." << ext->pluginMinorVersion
            << "\tdescription=" << text(ext->description) << "\tabout=" << text(ext->about)
            << "\textsize=" << ext->extendedDataSize << "\n";
    } else if (command == "count") {
        out << "ok\t" << host.call(Ffgl::GetNumParameters, Ffgl::fromUint(0)).uintValue << "\n";
    } else if (command == "param") {
        // The index is passed on without a range check, so the plug-in's answers for indexes
        // outside its range can be tried too.
        std::uint32_t index = 0;
        in >> index;
        const auto *name = static_cast<const char *>(host.call(Ffgl::GetParameterName, Ffgl::fromUint(index)).pointerValue);
        const std::uint32_t type = host.call(Ffgl::GetParameterType, Ffgl::fromUint(index)).uintValue;
        const Ffgl::Mixed def = host.call(Ffgl::GetParameterDefault, Ffgl::fromUint(index));
        out << "ok\tname=" << (name ? fixedText(name, 16) : std::string("<null>")) << "\ttype=" << type << "\tdefault=";
        // The returned value carries no type of its own; the type asked for above decides whether
        // it is read as a pointer or as a float.
        if (type == Ffgl::TypeText)
            out << text(static_cast<const char *>(def.pointerValue));
        else
            out << Ffgl::toFloat(def);
        out << "\n";
    } else if (command == "caps") {
        std::uint32_t cap = 0;
        in >> cap;
        out << "ok\t" << host.call(Ffgl::GetPluginCaps, Ffgl::fromUint(cap)).uintValue << "\n";
    } else if (command == "new") {
        Ffgl::Viewport viewport = {0, 0, std::uint32_t(host.width), std::uint32_t(host.height)};
        const Ffgl::Mixed r = host.call(Ffgl::InstantiateGL, Ffgl::fromPointer(&viewport));
        // Success returns a pointer and failure a 32-bit code in the same union. A valid 64-bit
        // pointer could have a low half equal to the failure code, so it counts as failure only
        // when the upper half is zero as well.
        if (r.uintValue == Ffgl::failure && (reinterpret_cast<std::uintptr_t>(r.pointerValue) >> 32) == 0) {
            out << "error\tinstantiate\n";
        } else {
            // The first instance gets number 0, which the --frames path in main relies on.
            host.instances[host.nextInstance] = r.pointerValue;
            out << "ok\t" << host.nextInstance++ << "\n";
        }
    } else if (command == "delete") {
        int h = -1;
        in >> h;
        auto it = host.instances.find(h);
        if (it == host.instances.end()) {
            out << "error\tno instance\n";
        } else {
            const std::uint32_t r = host.call(Ffgl::DeinstantiateGL, Ffgl::fromUint(0), it->second).uintValue;
            host.instances.erase(it);
            out << "ok\t" << r << "\n";
        }
    } else if (command == "deinit") {
        // The instance table is left as it is, and main sends Deinitialise again at exit, so the
        // plug-in can receive it twice in one run.
        out << "ok\t" << host.call(Ffgl::Deinitialise, Ffgl::fromUint(0)).uintValue << "\n";
    } else if (command == "set" || command == "text" || command == "nulltext") {
        if (!instanceArg(&id)) {
            out << "error\tno instance\n";
            return true;
        }
        Ffgl::SetParameterStruct set = {};
        in >> set.parameterNumber;
        // Declared outside the branches because newValue keeps only a pointer to its characters,
        // which must stay valid until the call below.
        std::string value;
        if (command == "set") {
            float f = 0;
            in >> f;
            set.newValue = Ffgl::fromFloat(f);
        } else if (command == "text") {
            value = rest();
            set.newValue = Ffgl::fromPointer(value.c_str());
        } else {
            set.newValue = Ffgl::fromPointer(nullptr);
        }
        out << "ok\t" << host.call(Ffgl::SetParameter, Ffgl::fromPointer(&set), id).uintValue << "\n";
    } else if (command == "get" || command == "display") {
        if (!instanceArg(&id)) {
            out << "error\tno instance\n";
            return true;
        }
        std::uint32_t index = 0;
        in >> index;
        if (command == "display") {
            out << "ok\t" << text(static_cast<const char *>(
                                   host.call(Ffgl::GetParameterDisplay, Ffgl::fromUint(index), id).pointerValue))
                << "\n";
            return true;
        }
        const std::uint32_t type = host.call(Ffgl::GetParameterType, Ffgl::fromUint(index)).uintValue;
        const Ffgl::Mixed value = host.call(Ffgl::GetParameter, Ffgl::fromUint(index), id);
        if (type == Ffgl::TypeText)
            out << "ok\ttext=" << text(static_cast<const char *>(value.pointerValue)) << "\n";
        else
            out << "ok\tvalue=" << Ffgl::toFloat(value) << "\n";
    } else if (command == "status") {
        if (!instanceArg(&id)) {
            out << "error\tno instance\n";
            return true;
        }
        std::uint32_t index = 0;
        in >> index;
        out << "ok\t" << host.call(Ffgl::GetInputStatus, Ffgl::fromUint(index), id).uintValue << "\n";
    } else if (command == "time") {
        if (!instanceArg(&id)) {
            out << "error\tno instance\n";
            return true;
        }
        // The time is passed by address as a double; the fixed value is enough to see how the
        // plug-in answers.
        double time = 1.5;
        out << "ok\t" << host.call(Ffgl::SetTime, Ffgl::fromPointer(&time), id).uintValue << "\n";
    } else if (command == "frame" || command == "noinput") {
        if (!instanceArg(&id)) {
            out << "error\tno instance\n";
            return true;
        }
        // A failed read may have overwritten count, so it is set back to 1: "frame 0" runs one
        // frame and "frame 0 5" runs five. A count of zero or less runs none and answers 0.
        int count = 1;
        if (command == "frame" && !(in >> count))
            count = 1;
        std::uint32_t result = 0;
        // Only the last frame's result is reported.
        for (int i = 0; i < count; ++i)
            result = host.frame(id, command == "frame");
        out << "ok\t" << result << "\n";
    } else if (command == "viewport") {
        in >> host.viewport[0] >> host.viewport[1] >> host.viewport[2] >> host.viewport[3];
        out << "ok\t\n";
    } else if (command == "fill") {
        // Components run from 0 to 255 and are scaled to 0..1, so 128 becomes about 0.502. glClear
        // ignores the viewport, so the viewport command does not limit the fill.
        int r = 0, g = 0, b = 0, a = 0;
        in >> r >> g >> b >> a;
        host.bindFramebuffer(framebufferTarget, host.fbo);
        glViewport(0, 0, host.width, host.height);
        glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        out << "ok\t\n";
    } else if (command == "pixel") {
        int x = 0, y = 0;
        in >> x >> y;
        // Coordinates count from the lower left corner of the frame, as OpenGL does.
        unsigned char p[4] = {0, 0, 0, 0};
        host.bindFramebuffer(framebufferTarget, host.fbo);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        out << "ok\t" << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << "\n";
    } else {
        out << "error\tunknown command\n";
    }
    return true;
}

} // namespace

// Exits with 2 for bad arguments and 1 when the display, context, library or instance fails. The
// GL context is current before the library is loaded and stays so through every plug-in call made
// here.
int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <library> [--size WxH] [--show] [--project NAME] [--frames N]\n", argv[0]);
        return 2;
    }
    Host host;
    bool show = false;
    // Negative means command mode. Zero is a real count: the instance is made and deleted without
    // drawing a frame.
    int frames = -1;
    std::string project;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            // Each number is stored as it is parsed, so "640" alone changes the width and leaves
            // the height at 64.
            std::sscanf(argv[++i], "%dx%d", &host.width, &host.height);
        } else if (a == "--show") {
            show = true;
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (a == "--project" && i + 1 < argc) {
            project = argv[++i];
        }
    }
    // Rejects sizes before they are cast to unsigned or used for allocation. At the upper limit
    // the input image alone takes 8192 * 8192 * 4 bytes, or 256 MiB.
    if (host.width <= 0 || host.height <= 0 || host.width > 8192 || host.height > 8192)
        return 2;
    if (!host.initGL(show))
        return 1;

    // RTLD_NOW resolves every function at load, so a missing symbol is reported here and not in
    // the middle of a frame. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
    // later.
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "Cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    host.plugMain = reinterpret_cast<Ffgl::EntryPoint>(dlsym(library, Ffgl::entryPointName));
    if (!host.plugMain) {
        std::fprintf(stderr, "No %s in %s\n", Ffgl::entryPointName, argv[1]);
        return 1;
    }
    host.call(Ffgl::Initialise, Ffgl::fromUint(0));

    if (frames >= 0) {
        // Takes the replies, which nobody reads in this mode; a failed "new" is noticed by the
        // empty instance table instead.
        std::ostringstream sink;
        runCommand(host, "new", sink);
        if (host.instances.empty())
            return 1;
        // Sets text parameter 1 of instance 0, the one just created, before the first frame is
        // drawn.
        if (!project.empty())
            runCommand(host, "text 0 1 " + project, sink);
        for (int i = 0; i < frames; ++i) {
            host.frame(host.instances[0], true);
            if (show)
                host.present();
            // The pause comes on top of the time the frame takes, so the rate stays below 1000 /
            // 16 = 62.5 frames per second.
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        runCommand(host, "delete 0", sink);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            if (!runCommand(host, line, std::cout))
                break;
            // Output to a pipe is buffered, so without this a program driving the host could wait
            // forever for an answer before sending its next command.
            std::cout.flush();
        }
        // Instances the commands did not delete are released here, before the library is
        // deinitialised; deleted ones have already left the table.
        for (auto &entry : host.instances)
            host.call(Ffgl::DeinstantiateGL, Ffgl::fromUint(0), entry.second);
    }
    host.call(Ffgl::Deinitialise, Ffgl::fromUint(0));
    // The plug-in's core thread runs until the process ends (hosts never
    // stop it): leave without tearing down the display or the libraries'
    // statics under it.
    std::cout.flush();
    // _exit skips the flushing of C streams as well as exit handlers and static destructors, so
    // pending output has to be written first.
    std::fflush(nullptr);
    _exit(0);
}
