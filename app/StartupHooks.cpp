/*
 * Holds the one hook table that every caller shares, built on first use.
 */
#include "app/StartupHooks.h"

StartupHooks &startupHooks()
{
    static StartupHooks hooks;
    return hooks;
}
