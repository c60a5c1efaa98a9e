// OSC parse-and-dispatch throughput: a datagram is parsed and its messages are
// routed to the listener that holds their address, for a 1-float message and
// for a full 4096-byte bundle of 1-float messages. The reference is liblo
// parsing and dispatching the same bytes to methods registered for the same
// addresses, measured in the same run. Prints ours / liblo as a ratio of
// datagrams per second (above 1.0 means faster than liblo).
#include "app/WorkContext.h"
#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "control/OSCReader.h"
#include "control/OperateModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef KORBO_HAVE_LIBLO
#include <lo/lo.h>
#endif

namespace {

constexpr int AddressCount = 64;
// The two sides take turns in short slices, so load from elsewhere on the
// machine falls on both alike; the ratio printed is the median of the
// slices' ratios.
constexpr int Slices = 15;
constexpr double SecondsPerSlice = 0.1;

QString addressOf(int i)
{
    return QStringLiteral("/bench/p%1").arg(i, 2, 10, QLatin1Char('0'));
}

class BenchModule : public OperateModule
{
public:
    explicit BenchModule(WorkContext *context)
        : OperateModule(context)
    {
        for (int i = 0; i < AddressCount; ++i)
            addOperatedItem(addressOf(i), {ControlArgKind::Double}, [](const QVariantList &) {}, QString());
    }
};

// Datagrams per second of f over the datagram, for about SecondsPerSlice.
double rate(const std::function<void()> &f)
{
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    while (timer.nsecsElapsed() < qint64(SecondsPerSlice * 1e9)) {
        for (int i = 0; i < 100; ++i)
            f();
        count += 100;
    }
    return double(count) / (double(timer.nsecsElapsed()) / 1e9);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Comparison {
    double ours = 0.0;   // median datagrams per second
    double theirs = 0.0; // the same for the reference
    double ratio = 0.0;  // median of the slices' ours / theirs
    double lowest = 0.0;
    double highest = 0.0;
};

Comparison compare(const std::function<void()> &ours, const std::function<void()> &theirs)
{
    for (int i = 0; i < 1000; ++i) {
        ours(); // warm up
        theirs();
    }
    std::vector<double> oursRates, theirRates, ratios;
    for (int slice = 0; slice < Slices; ++slice) {
        oursRates.push_back(rate(ours));
        theirRates.push_back(rate(theirs));
        ratios.push_back(oursRates.back() / theirRates.back());
    }
    Comparison c;
    c.ours = median(oursRates);
    c.theirs = median(theirRates);
    c.ratio = median(ratios);
    c.lowest = *std::min_element(ratios.begin(), ratios.end());
    c.highest = *std::max_element(ratios.begin(), ratios.end());
    return c;
}

QByteArray fullBundle()
{
    OSCBundle bundle;
    int i = 0;
    // Each element is 24 bytes: 170 of them fill exactly 4096 bytes.
    while (16 + (bundle.packets().size() + 1) * 24 <= OSCPort::ReadBufferSize) {
        bundle.addPacket(new OSCMessage(addressOf(i % AddressCount), {0.5f}));
        ++i;
    }
    return bundle.toByteArray();
}

#ifdef KORBO_HAVE_LIBLO
volatile float loSink = 0;
int loHandler(const char *, const char *, lo_arg **argv, int, lo_message, void *)
{
    loSink = argv[0]->f;
    return 0;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_HASH_SEED", "0");
    QTemporaryDir xdg;
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    WorkContext context;
    OSCPort port(QHostAddress::LocalHost, QHostAddress::LocalHost, 0);
    context.setOscInputPort(&port);
    BenchModule module(&context);

    const QByteArray single = OSCMessage(addressOf(7), {0.5f}).toByteArray();
    const QByteArray bundle = fullBundle();
    std::printf("datagrams: message %d bytes, bundle %d bytes\n", single.size(), bundle.size());

    auto ours = [&port](const QByteArray &datagram) {
        return [&port, &datagram] { port.routeDatagram(datagram.constData(), datagram.size()); };
    };
    // The posted GUI calls are not run during the loop: one stays pending per
    // address and later messages only refresh it, as under a real flood.
#ifdef KORBO_HAVE_LIBLO
    lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    if (!server) {
        std::printf("liblo server could not be created\n");
        return 1;
    }
    for (int i = 0; i < AddressCount; ++i)
        lo_server_add_method(server, addressOf(i).toUtf8().constData(), "f", loHandler, nullptr);
    auto theirs = [server](const QByteArray &datagram) {
        return [server, &datagram] {
            lo_server_dispatch_data(server, const_cast<char *>(datagram.constData()), size_t(datagram.size()));
        };
    };
    const Comparison s = compare(ours(single), theirs(single));
    const Comparison b = compare(ours(bundle), theirs(bundle));
    QCoreApplication::processEvents();
    lo_server_free(server);

    std::printf("1-float message: %.0f/s, liblo %.0f/s, ratio %.2fx (slices %.2f..%.2f)\n", s.ours, s.theirs,
                s.ratio, s.lowest, s.highest);
    std::printf("4096-byte bundle: %.0f/s, liblo %.0f/s, ratio %.2fx (slices %.2f..%.2f)\n", b.ours, b.theirs,
                b.ratio, b.lowest, b.highest);
#else
    const double oursSingle = rate(ours(single));
    const double oursBundle = rate(ours(bundle));
    QCoreApplication::processEvents();
    std::printf("1-float message: %.0f/s; 4096-byte bundle: %.0f/s (liblo not found: no ratio)\n", oursSingle,
                oursBundle);
#endif
    return 0;
}
