/*
 * The static's initialiser registers the type once, however often this is called.
 */
#include "app/CallInMainFunc.h"

void registerCallInMainFuncType()
{
    static const int id = qRegisterMetaType<CallInMainFunc>("CallInMainFunc");
    Q_UNUSED(id)
}
