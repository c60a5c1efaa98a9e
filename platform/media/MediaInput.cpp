#include "platform/media/MediaInput.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

const char NetworkProtocols[] = "rtsp,rtsps,rtmp,rtmps,rtp,srt,udp,tcp,http,https,tls,httpproxy,crypto";

// "life" and "cellauto" read their start pattern from any local file named
// by their "filename" (or "f") option, which is also their first positional
// option. Their options are taken only by name, and never those two.
bool optionsAreSafe(const QString &filter, const QString &options)
{
    if (filter != QLatin1String("life") && filter != QLatin1String("cellauto"))
        return true;
    if (options.trimmed().isEmpty())
        return true;
    const QStringList pairs = options.split(QLatin1Char(':'));
    for (const QString &pair : pairs) {
        if (!pair.contains(QLatin1Char('=')))
            return false;
        const QString key = pair.section(QLatin1Char('='), 0, 0).trimmed();
        if (key == QLatin1String("filename") || key == QLatin1String("f"))
            return false;
    }
    return true;
}

// lavfi graphs may use these filters only: test sources and plain picture or
// sound shaping. Filters such as "movie" open files and URLs of their own and
// would get round the protocol allow-list.
bool lavfiGraphIsSafe(const QString &graph)
{
    static const QSet<QString> allowed = {
        QStringLiteral("testsrc"),   QStringLiteral("testsrc2"),    QStringLiteral("smptebars"),
        QStringLiteral("smptehdbars"), QStringLiteral("rgbtestsrc"), QStringLiteral("yuvtestsrc"),
        QStringLiteral("color"),     QStringLiteral("mandelbrot"),  QStringLiteral("life"),
        QStringLiteral("cellauto"),  QStringLiteral("sine"),        QStringLiteral("anullsrc"),
        QStringLiteral("nullsrc"),   QStringLiteral("format"),      QStringLiteral("scale"),
        QStringLiteral("fps"),       QStringLiteral("setpts"),      QStringLiteral("hflip"),
        QStringLiteral("vflip"),     QStringLiteral("drawgrid"),    QStringLiteral("aformat"),
    };
    if (graph.isEmpty())
        return false;
    // Filter labels ([in]) and escapes could hide names; refuse them.
    if (graph.contains(QLatin1Char('[')) || graph.contains(QLatin1Char('\\'))
        || graph.contains(QLatin1Char('\'')))
        return false;
    const QStringList filters = graph.split(QRegularExpression(QStringLiteral("[,;]")));
    for (const QString &filter : filters) {
        const QString name = filter.section(QLatin1Char('='), 0, 0).trimmed();
        if (!allowed.contains(name))
            return false;
        if (!optionsAreSafe(name, filter.section(QLatin1Char('='), 1)))
            return false;
    }
    return true;
}

} // namespace

MediaInput MediaInput::refused(const QString &displayName, const QString &why)
{
    MediaInput input;
    input.m_displayName = displayName;
    input.m_error = why;
    return input;
}

MediaInput MediaInput::fromFile(const QString &path)
{
    QString localPath = path;
    // A "file:" URL names a local file too; no other scheme does.
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (!url.isLocalFile())
            return refused(path, QStringLiteral("Not a local file: %1").arg(path));
        localPath = url.toLocalFile();
    }
    if (localPath.isEmpty())
        return refused(path, QStringLiteral("No media file given"));
    const QFileInfo info(localPath);
    if (!info.exists())
        return refused(path, QStringLiteral("File not found: %1").arg(path));
    if (!info.isFile())
        return refused(path, QStringLiteral("Not a regular file: %1").arg(path));
    if (!info.isReadable())
        return refused(path, QStringLiteral("File is not readable: %1").arg(path));

    MediaInput input;
    input.m_kind = LocalFile;
    input.m_displayName = path;
    // The explicit "file:" prefix makes FFmpeg take the file protocol even for
    // names that contain a colon.
    input.m_url = QStringLiteral("file:") + QDir::cleanPath(info.absoluteFilePath());
    input.m_protocolWhitelist = QStringLiteral("file");
    return input;
}

MediaInput MediaInput::fromCaptureUrl(const QString &text)
{
    const QString url = text.trimmed();
    static const QString devicePrefix = QStringLiteral("avdevice://");
    if (url.startsWith(devicePrefix, Qt::CaseInsensitive)) {
        const QString rest = url.mid(devicePrefix.size());
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return refused(url, QStringLiteral("Capture address without a device: %1").arg(url));
        const QString format = rest.left(colon).toLower();
        const QString device = rest.mid(colon + 1);
        bool ok = false;
        if (format == QLatin1String("v4l2"))
            ok = QRegularExpression(QStringLiteral("^/dev/video[0-9]{1,3}$")).match(device).hasMatch();
        else if (format == QLatin1String("x11grab"))
            ok = QRegularExpression(QStringLiteral("^[A-Za-z0-9._-]*:[0-9]{1,3}(\\.[0-9]{1,3})?(\\+[0-9]{1,5},[0-9]{1,5})?$"))
                     .match(device)
                     .hasMatch();
        else if (format == QLatin1String("lavfi"))
            ok = lavfiGraphIsSafe(device);
        else
            return refused(url, QStringLiteral("Capture format not supported: %1").arg(format));
        if (!ok)
            return refused(url, QStringLiteral("Capture device not accepted: %1").arg(url));
        MediaInput input;
        input.m_kind = CaptureDevice;
        input.m_displayName = url;
        input.m_formatName = format;
        input.m_url = device;
        // Devices use no protocol; an empty list would allow all, so name one
        // that no device needs.
        input.m_protocolWhitelist = QStringLiteral("none");
        return input;
    }

    const QUrl parsed(url, QUrl::StrictMode);
    static const QSet<QString> schemes = {
        QStringLiteral("rtsp"), QStringLiteral("rtsps"), QStringLiteral("rtmp"), QStringLiteral("rtmps"),
        QStringLiteral("rtp"),  QStringLiteral("srt"),   QStringLiteral("udp"),  QStringLiteral("tcp"),
        QStringLiteral("http"), QStringLiteral("https"),
    };
    if (!parsed.isValid() || parsed.host().isEmpty() || !schemes.contains(parsed.scheme().toLower()))
        return refused(url, QStringLiteral("Not an accepted stream address: %1").arg(url));
    MediaInput input;
    input.m_kind = NetworkStream;
    input.m_displayName = url;
    input.m_url = url;
    input.m_protocolWhitelist = QString::fromLatin1(NetworkProtocols);
    return input;
}
