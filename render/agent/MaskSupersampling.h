#pragma once

#include <QSize>
#include <QtGlobal>

// The "MSAA" setting applied to an output size, for the program's compositor
// and the host plug-in alike: 0 supersamples the masks while the larger side is
// under 1909 pixels (a portrait 1080 x 1920 output is as large as a landscape
// one), 1 always, any other value never.
inline bool maskSupersampling(const QSize &size, int msaaSetting)
{
    if (msaaSetting == 0)
        return qMax(size.width(), size.height()) < 1909;
    return msaaSetting == 1;
}
