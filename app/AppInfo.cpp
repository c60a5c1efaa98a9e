/*
 * Checks at compile time that 2 * 65536 + 3 * 256 equals formatVersion.
 */
#include "app/AppInfo.h"

static_assert(AppInfo::formatVersion == 131840, "version 2.3.0 is 131840");
