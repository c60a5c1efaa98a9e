#pragma once

#include "platform/FrameShare.h"

#include <QByteArray>

#include <unistd.h>

// Puts the frame-sharing segments of a test process, and of the children it
// starts (they inherit the environment), into a scope of their own, so that
// test runs side by side never see each other's senders. Made as a static
// object, before the first segment is opened; the process that chose the
// scope removes its registries at exit.
class ShareScope
{
public:
    ShareScope()
    {
        if (!qEnvironmentVariableIsEmpty("KORBO_SHARE_SCOPE"))
            return;
        qputenv("KORBO_SHARE_SCOPE", "t" + QByteArray::number(getpid()));
        m_owner = true;
    }
    ~ShareScope()
    {
        if (!m_owner)
            return;
        FrameShare::removeRegistry(FrameShare::Kind::Ndi);
        FrameShare::removeRegistry(FrameShare::Kind::Texture);
    }

private:
    bool m_owner = false;
};
