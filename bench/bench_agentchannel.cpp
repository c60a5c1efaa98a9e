// Agent channel throughput: messages of 1 MiB and 8 MiB pass from a writer to
// a reader through the real shared-memory window (both sides in this process,
// each with its own segments and threads, as in the program and the plug-in).
// The reference is memcpy of the same bytes, measured in the same run. Prints
// channel bytes per second / memcpy bytes per second (1.0 would be as fast as
// one plain copy; the channel copies twice and takes turns every chunk).
#include "render/agent/DataStreamSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr double SecondsPerRun = 2.0;

QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 131 + (i >> 11));
    return bytes;
}

// Bytes per second of memcpy of `size` bytes into a buffer of its own.
double memcpyRate(const QByteArray &source)
{
    QByteArray target(source.size(), Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    while (timer.nsecsElapsed() < qint64(SecondsPerRun * 1e9)) {
        for (int i = 0; i < 4; ++i) {
            std::memcpy(target.data(), source.constData(), size_t(source.size()));
            bytes += source.size();
        }
        // Keep the copies from being dropped as dead stores.
        if (target.at(source.size() / 2) != source.at(source.size() / 2))
            return 0;
    }
    return double(bytes) / (double(timer.nsecsElapsed()) / 1e9);
}

double channelRate(const QByteArray &message, int run)
{
    const QString channel = QStringLiteral("bench_agent_%1_%2").arg(getpid()).arg(run);
    DataStreamSupport writer(channel);
    DataStreamSupport reader(channel);
    QSemaphore received;
    std::atomic<bool> intact{true};
    QObject::connect(&reader, &DataStreamSupport::recievedData, &reader,
                     [&](const QByteArray &data) {
                         if (data.size() != message.size())
                             intact.store(false);
                         received.release();
                     },
                     Qt::DirectConnection);
    reader.startReceiving();
    writer.startSending();

    // The bench waits on a semaphore rather than polling, so that only the
    // channel's own hand-overs are measured.
    auto sendOne = [&] {
        while (!writer.send(message))
            QThread::usleep(100);
        received.acquire();
    };
    sendOne(); // warm up: both sides present, pages touched
    writer.waitSenderIdle();

    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    while (timer.nsecsElapsed() < qint64(SecondsPerRun * 1e9)) {
        sendOne();
        bytes += message.size();
        writer.waitSenderIdle();
    }
    const double rate = double(bytes) / (double(timer.nsecsElapsed()) / 1e9);
    return intact.load() ? rate : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("MSG.debug=false"));
    int run = 0;
    for (int mib : {1, 8}) {
        const QByteArray message = payload(mib * 1024 * 1024);
        const double reference = memcpyRate(message);
        const double channel = channelRate(message, ++run);
        std::printf("agent channel %d MiB: %.1f MiB/s, memcpy %.1f MiB/s, ratio %.4f\n", mib,
                    channel / 1048576.0, reference / 1048576.0, reference > 0 ? channel / reference : 0.0);
    }
    return 0;
}
