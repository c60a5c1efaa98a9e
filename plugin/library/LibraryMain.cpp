// The shared library Korbo2_x64.so: every object of korbo_plugin_core is linked
// in whole (see plugin/CMakeLists.txt), so its resources and static set-up come
// with it. Here are the host's entry point and the library's start-up.
#include "platform/FfglAbi.h"
#include "platform/FfglPlugin.h"
#include "plugin/FFGLKorbo.h"
#include "plugin/PluginLibrary.h"

#include <QString>
#include <QtGlobal>

#include <dlfcn.h>

namespace {

// At load: the library's own file name, and a second handle on it that is
// never given back. The core thread runs this library's code for the life
// of the host process, also after the host unloads the plug-in, so the code
// must stay mapped. Failures leave the plug-in without a path; loading
// goes on.
__attribute__((constructor)) void attachLibrary()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&attachLibrary), &info) == 0 || !info.dli_fname)
        return;
    PluginLibrary::setPluginPath(QString::fromLocal8Bit(info.dli_fname));
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
}

} // namespace

extern "C" Q_DECL_EXPORT Ffgl::Mixed plugMain(std::uint32_t code, Ffgl::Mixed input, Ffgl::InstanceId instance)
{
    return FfglEntry::dispatch(FFGLKorbo::descriptor(), code, input, instance);
}

extern "C" Q_DECL_EXPORT const char *korboPluginVersion()
{
    return "2.3.0";
}
