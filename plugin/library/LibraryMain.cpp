// The shared library Korbo2_x64.so: every object of korbo_plugin_core is linked
// in whole (see plugin/CMakeLists.txt), so its resources and static set-up come
// with it. The host's entry point joins this folder.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char *korboPluginVersion()
{
    return "2.3.0";
}
