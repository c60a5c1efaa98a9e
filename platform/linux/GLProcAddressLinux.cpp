#include "platform/GLProcAddress.h"

#include <GL/glx.h>
#include <dlfcn.h>

namespace PlatformGL {

// GLX hands out an address for any name beginning with "gl", known or not, so
// a name the library does not export is first looked up as a symbol; GLX then
// covers the extension entry points that only the driver provides.
Function procAddress(const char *name)
{
    if (!name || name[0] != 'g' || name[1] != 'l')
        return nullptr;
    if (void *symbol = dlsym(RTLD_DEFAULT, name))
        return reinterpret_cast<Function>(symbol);
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name));
}

} // namespace PlatformGL
