/*
 * Hands out one function-local mutex, built thread-safely on first use.
 */
#include "control/ControlMutex.h"

QRecursiveMutex *controlMutex()
{
    static QRecursiveMutex mutex;
    return &mutex;
}
