#include "platform/media/MediaDecoder.h"
#include "platform/media/MediaInput.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <thread>

// Decoding ahead on a thread of the decoder must hand on exactly what a plain
// decode does: the same results in the same order, with the same times and
// bit-identical pictures and sound, also across a seek. Pictures and sound are
// also compared with a single-threaded decode (frame threads hand pictures on
// later, so only the order between the two streams differs there).
namespace {

struct Decoded
{
    QStringList all;
    QStringList video;
    QStringList audio;
};

// One line per result: kind, media time in microseconds, hash of the payload.
QStringList decodeLog(const QString &file, int codecThreads, int ahead, int seekAfter, double seekTo)
{
    MediaDecoder decoder;
    decoder.setVideoOutput(MediaDecoder::OutputRgba);
    decoder.setCodecOptions({{QStringLiteral("threads"), codecThreads}});
    if (!decoder.open(MediaInput::fromFile(file)))
        return {QStringLiteral("open failed: ") + decoder.error()};
    decoder.setDecodeAhead(ahead);
    QStringList log;
    int pictures = 0;
    bool seeked = false;
    for (int results = 0; results < 10000; ++results) {
        if (pictures == seekAfter && !seeked) {
            seeked = true;
            if (!decoder.seek(seekTo))
                return log << QStringLiteral("seek failed");
            log << QStringLiteral("seek");
        }
        const MediaDecoder::Result result = decoder.next();
        if (result == MediaDecoder::VideoReady) {
            ++pictures;
            const VideoFrame frame = decoder.videoFrame();
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (int y = 0; y < frame.height(); ++y)
                hash.addData(reinterpret_cast<const char *>(frame.bits(0)) + y * frame.bytesPerLine(0),
                             frame.width() * 4);
            log << QStringLiteral("video %1 %2")
                       .arg(qRound64(decoder.videoTimestamp() * 1e6))
                       .arg(QString::fromLatin1(hash.result().toHex()));
        } else if (result == MediaDecoder::AudioReady) {
            log << QStringLiteral("audio %1 %2")
                       .arg(qRound64(decoder.audioTimestamp() * 1e6))
                       .arg(QString::fromLatin1(
                           QCryptographicHash::hash(decoder.audioSamples(), QCryptographicHash::Sha1).toHex()));
        } else {
            log << QStringLiteral("end %1").arg(int(result));
            // The end stays the end.
            if (result == MediaDecoder::EndOfStream && decoder.next() != MediaDecoder::EndOfStream)
                log << QStringLiteral("result after the end");
            return log;
        }
    }
    return log << QStringLiteral("no end");
}

Decoded decodeAll(const QString &file, int codecThreads, int ahead, int seekAfter, double seekTo)
{
    Decoded decoded;
    decoded.all = decodeLog(file, codecThreads, ahead, seekAfter, seekTo);
    for (const QString &line : decoded.all) {
        if (!line.startsWith(QLatin1String("audio")))
            decoded.video << line;
        if (!line.startsWith(QLatin1String("video")))
            decoded.audio << line;
    }
    return decoded;
}

} // namespace

class TestMediaDecoder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        MediaGenerator::Options h264; // B-frames, sound interleaved
        h264.videoEncoder = QStringLiteral("libx264");
        h264.frames = 60;
        h264.width = 320;
        h264.height = 192;
        QVERIFY2(MediaGenerator::write(m_dir.filePath("h264.mkv"), h264, &error), qPrintable(error));
        MediaGenerator::Options mpeg4;
        mpeg4.audio = false;
        mpeg4.frames = 50;
        QVERIFY2(MediaGenerator::write(m_dir.filePath("mpeg4.mkv"), mpeg4, &error), qPrintable(error));
    }

    void aheadMatchesSingleThreadedDecode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("seekAfter"); // pictures
        QTest::addColumn<double>("seekTo");
        QTest::newRow("h264 with sound, to the end") << "h264.mkv" << -1 << 0.0;
        QTest::newRow("h264 with sound, seek back while ahead") << "h264.mkv" << 30 << 0.6;
        QTest::newRow("h264 with sound, seek forward") << "h264.mkv" << 5 << 1.9;
        QTest::newRow("mpeg4 pictures only, seek back") << "mpeg4.mkv" << 30 << 0.4;
    }

    void aheadMatchesSingleThreadedDecode()
    {
        QFETCH(QString, file);
        QFETCH(int, seekAfter);
        QFETCH(double, seekTo);
        const QString path = m_dir.filePath(file);
        const Decoded single = decodeAll(path, 1, 0, seekAfter, seekTo);
        QVERIFY(single.video.size() > 10);
        QCOMPARE(single.all.last(), QStringLiteral("end %1").arg(int(MediaDecoder::EndOfStream)));
        // Frame threads as in playing (one per core), without and with ahead.
        const Decoded plain = decodeAll(path, 0, 0, seekAfter, seekTo);
        QCOMPARE(plain.video, single.video);
        // Where the sound goes on after a seek depends on how far the
        // demuxer had read, which frame threads change.
        if (seekAfter < 0)
            QCOMPARE(plain.audio, single.audio);
        for (int ahead : {1, 4}) {
            const Decoded decoded = decodeAll(path, 0, ahead, seekAfter, seekTo);
            QCOMPARE(decoded.all, plain.all);
        }
    }

    void abortEndsAWaitForTheThread()
    {
        MediaDecoder decoder;
        std::atomic<bool> abort{false};
        decoder.setAbortFlag(&abort);
        QVERIFY(decoder.open(MediaInput::fromFile(m_dir.filePath("h264.mkv"))));
        decoder.setDecodeAhead(2);
        QVERIFY(decoder.next() != MediaDecoder::Failed);
        abort = true;
        // Whatever was queued before the abort may still come; then the
        // abort, and closing does not wait for anything.
        MediaDecoder::Result result = MediaDecoder::VideoReady;
        for (int i = 0; i < 10 && result != MediaDecoder::Interrupted; ++i)
            result = decoder.next();
        QCOMPARE(result, MediaDecoder::Interrupted);
        decoder.close();
        QVERIFY(!decoder.isOpen());
    }

private:
    QTemporaryDir m_dir;
};

KORBO_TEST_GUILESS_MAIN(TestMediaDecoder)
#include "tst_mediadecoder.moc"
