// Agent channel throughput: messages of 1 MiB and 8 MiB pass from a writer to
// a reader through the real shared-memory window (both sides in this process,
// each with its own segments and threads, as in the program and the plug-in).
// The reference is memcpy of the same bytes, measured in the same run: the two
// alternate in short slices, so that a change of the machine's load falls on
// both, and the median of the slices' ratios is printed (channel bytes per
// second / memcpy bytes per second; 1.0 would be as fast as one plain copy,
// the channel copies twice and takes turns every chunk).
#include "platform/CrossProcessWake.h"
#include "render/agent/DataStreamSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr double SecondsPerSlice = 0.2;
constexpr int Slices = 11;

QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 131 + (i >> 11));
    return bytes;
}

// Bytes per second of memcpy of the source into a buffer of the same size, over one slice.
double memcpyRate(const QByteArray &source, QByteArray &target)
{
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    while (timer.nsecsElapsed() < qint64(SecondsPerSlice * 1e9)) {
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

// Both sides of one channel, kept for all slices of a run.
class ChannelPair
{
public:
    ChannelPair(const QByteArray &message, int run)
        : m_message(message)
        , m_writer(QStringLiteral("bench_agent_%1_%2").arg(getpid()).arg(run))
        , m_reader(m_writer.channelName())
    {
        QObject::connect(&m_reader, &DataStreamSupport::recievedData, &m_reader,
                         [this](const QByteArray &data) {
                             if (data.size() != m_message.size())
                                 m_intact.store(false);
                             m_received.release();
                         },
                         Qt::DirectConnection);
        m_reader.startReceiving();
        m_writer.startSending();
        sendOne(); // warm up: both sides present, pages touched
    }

    // Bytes per second over one slice, or 0 when a message came back wrong.
    double rate()
    {
        QElapsedTimer timer;
        timer.start();
        qint64 bytes = 0;
        while (timer.nsecsElapsed() < qint64(SecondsPerSlice * 1e9)) {
            sendOne();
            bytes += m_message.size();
        }
        const double rate = double(bytes) / (double(timer.nsecsElapsed()) / 1e9);
        return m_intact.load() ? rate : 0.0;
    }

private:
    // The bench waits on a semaphore rather than polling, so that only the
    // channel's own hand-overs are measured.
    void sendOne()
    {
        while (!m_writer.send(m_message))
            QThread::usleep(100);
        m_received.acquire();
        m_writer.waitSenderIdle();
    }

    QByteArray m_message;
    DataStreamSupport m_writer;
    DataStreamSupport m_reader;
    QSemaphore m_received;
    std::atomic<bool> m_intact{true};
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("MSG.debug=false"));
    int run = 0;
    for (int mib : {1, 8}) {
        const QByteArray message = payload(mib * 1024 * 1024);
        QByteArray target(message.size(), Qt::Uninitialized);
        auto channel = std::make_unique<ChannelPair>(message, ++run);
        std::vector<double> references, channels, ratios;
        for (int slice = 0; slice < Slices; ++slice) {
            const double reference = memcpyRate(message, target);
            const double rate = channel->rate();
            references.push_back(reference);
            channels.push_back(rate);
            ratios.push_back(reference > 0 ? rate / reference : 0.0);
        }
        std::printf("agent channel %d MiB: %.1f MiB/s, memcpy %.1f MiB/s (medians of %d slices), ratio %.4f "
                    "(median of the slices' ratios; lowest %.4f, highest %.4f)\n",
                    mib, median(channels) / 1048576.0, median(references) / 1048576.0, Slices, median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        // The sides watch the turn before sleeping only while the machine has
        // processors to spare; a figure means something else on a busy machine.
        std::printf("  hand-overs %s (load looked up after the run)\n",
                    CrossProcessWake::spinningPays() ? "watch the turn before sleeping (machine not busy)"
                                                     : "sleep at once (machine busy)");
    }
    return 0;
}
