#pragma once

#include <QString>

// What the media layer may open, decided before FFmpeg sees anything.
//
// A media path is a local file and nothing else: it is opened through the
// "file" protocol alone, so names such as "concat:a|b", "subfile:..." or
// "http://..." can never reach FFmpeg's other protocols. A capture address is
// what the operator typed for a device or a network stream; it is accepted
// only for the device formats and network protocols listed here, and opened
// with a protocol allow-list.
//
// Capture addresses: "avdevice://<format>:<device>" with the formats v4l2
// (device "/dev/videoN"), x11grab (an X display such as ":0.0" with an
// optional "+x,y") and lavfi (a graph of test sources only), or a network
// link with one of the schemes rtsp, rtsps, rtmp, rtmps, rtp, srt, udp, tcp,
// http and https.
class MediaInput
{
public:
    enum Kind { Invalid, LocalFile, CaptureDevice, NetworkStream };

    static MediaInput fromFile(const QString &path);
    static MediaInput fromCaptureUrl(const QString &url);

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Invalid; }
    bool isLive() const { return m_kind == CaptureDevice || m_kind == NetworkStream; }
    // Why the input was refused (empty when valid).
    QString error() const { return m_error; }
    // What the user gave, for messages.
    QString displayName() const { return m_displayName; }
    // What FFmpeg opens, the input format to force (devices) and the
    // protocols it may use.
    QString url() const { return m_url; }
    QString formatName() const { return m_formatName; }
    QString protocolWhitelist() const { return m_protocolWhitelist; }

private:
    static MediaInput refused(const QString &displayName, const QString &why);

    Kind m_kind = Invalid;
    QString m_error;
    QString m_displayName;
    QString m_url;
    QString m_formatName;
    QString m_protocolWhitelist;
};
