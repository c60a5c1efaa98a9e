/*
 * Unpacks libavcodec's version integer, with a byte each for minor and micro: 0x010203 gives
 * "1.2.3".
 */
#include "platform/media/CodecVersion.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

QString codecLibraryVersion()
{
    const unsigned version = avcodec_version();
    return QStringLiteral("%1.%2.%3").arg(version >> 16).arg((version >> 8) & 0xFF).arg(version & 0xFF);
}
