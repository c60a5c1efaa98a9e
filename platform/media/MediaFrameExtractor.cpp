/*
 * Opens a fresh decoder for each request, seeks it if asked and steps it until a picture or a
 * failure comes out. The asynchronous form runs the same extraction on a worker thread kept in
 * m_job and answers with a signal. Both a new request and destruction wait for that worker first.
 */
#include "platform/media/MediaFrameExtractor.h"

#include "platform/media/MediaDecoder.h"


#include <thread>

struct MediaFrameExtractor::Job
{
    std::thread thread;
};

MediaFrameExtractor::MediaFrameExtractor(QObject *parent)
    : QObject(parent)
{
}

MediaFrameExtractor::~MediaFrameExtractor()
{
    // Even a finished worker needs the join: destroying a joinable std::thread terminates the
    // program.
    if (m_job) {
        m_job->thread.join();
    }
}

QImage MediaFrameExtractor::extract(const QString &path, qint64 positionMs, QString *error)
{
    MediaDecoder decoder;
    decoder.setAudioEnabled(false);
    decoder.setVideoOutput(MediaDecoder::OutputRgba);
    if (!decoder.open(MediaInput::fromFile(path))) {
        if (error)
            *error = decoder.error();
        return QImage();
    }
    if (!decoder.hasVideo()) {
        if (error)
            *error = QStringLiteral("No picture in %1").arg(path);
        return QImage();
    }
    // The decoder counts in seconds, so 1500 ms seeks to 1.5.
    if (positionMs >= 0 && decoder.isSeekable())
        decoder.seek(positionMs / 1000.0);
    for (;;) {
        switch (decoder.next()) {
        case MediaDecoder::VideoReady:
            return decoder.videoFrame().toImage();
        case MediaDecoder::AudioReady:
        case MediaDecoder::Again:
            continue;
        // The end of the stream lands here too; an empty error gets the fallback text.
        default:
            if (error)
                *error = decoder.error().isEmpty() ? QStringLiteral("No picture in %1").arg(path) : decoder.error();
            return QImage();
        }
    }
}

void MediaFrameExtractor::extractAsync(const QString &path, qint64 positionMs)
{
    // Blocks the caller until the previous worker ends, so workers never overlap.
    if (m_job) {
        m_job->thread.join();
    }
    m_job = std::make_shared<Job>();
    m_job->thread = std::thread([this, path, positionMs] {
        QString why;
        const QImage image = extract(path, positionMs, &why);
        // The owner joins this thread before it goes, so "this" is alive here.
        if (image.isNull())
            emit extractFailed(why);
        else
            emit frameExtracted(image, positionMs);
    });
}
