// Chunked-transfer throughput between two namespaces, against a plain UDP
// blast of the same bytes over the same path in the same run.
//
// Three namespaces made here (root needed): the sender A (198.18.1.1), the
// receiver B (198.18.2.1) and between them R, a user-space relay that
// forwards announces and data both ways and drops a given share of the data
// datagrams (the kernel's netem is not available). A and B are program nodes
// (this executable in "node" mode); the blast is this executable in "blast"
// modes, sending datagrams of the transfer's size to B through the relay.
//
// Prints, for 0 % and 1 % loss: transfer MB/s, blast MB/s (bytes that
// arrived / time), and the ratio transfer / blast. Every loop ends by itself.
#include "app/SettingsStore.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace NetworkWire;

namespace {

constexpr int TransferBytes = 10 * 1024 * 1024;
constexpr int DatagramBytes = 512 - 28; // NET_PACKET's default datagram
// Two /24 networks that meet only in R: A shares one with addrRA, B shares the other with addrRB.
// Neither end has a link to the other, so the traffic between them goes through the relay process.
const char *addrA = "198.18.1.1";
const char *addrRA = "198.18.1.254";
const char *addrB = "198.18.2.1";
const char *addrRB = "198.18.2.254";

// The flush matters because a child's stdout is a pipe and therefore block buffered. Without it
// the parent's Proc::waitFor() would not see a line until much later, and could time out.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

sockaddr_in socketAddress(const char *ip, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Returns a bound descriptor, or -1 when the address or port cannot be bound. Port 0 lets the
// kernel pick a free one, which suits sockets that only send.
int udpSocket(const char *ip, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    // 8 MiB asked for in each direction, to absorb bursts from senders that do not pace
    // themselves. The kernel silently limits the request to its own configured maximum.
    const int buffer = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The kernel refuses to send to a broadcast address from a socket without this option.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const sockaddr_in a = socketAddress(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// --- relay (namespace R) -------------------------------------------------

int runRelay(double lossPercent, int seconds)
{
    const int announces = udpSocket("0.0.0.0", AnnouncePort);
    const int data = udpSocket("0.0.0.0", ProgramDataPort);
    // Forwarding uses sockets bound to R's own addresses, so a datagram reaches the far side with
    // R's address on that network as its source, not the original sender's.
    const int toA = udpSocket(addrRA, 0);
    const int toB = udpSocket(addrRB, 0);
    if (announces < 0 || data < 0 || toA < 0 || toB < 0)
        return 3;
    // Kept in network byte order, as recvfrom() delivers it, so the two compare directly. A source
    // other than A is taken to be B.
    const in_addr_t sideA = socketAddress(addrA, 0).sin_addr.s_addr;
    // A fixed seed gives the same sequence of drop decisions in each relay process. It must not be
    // zero, because the xorshift steps below would then yield zero for ever.
    quint64 rng = 88172645463325252ull;
    // Scales the share to the 64-bit range of the generator: 1 % gives about 1.8e17 out of 1.8e19.
    // At 0 % the limit is 0, and no unsigned number is below that, so nothing is dropped.
    const quint64 dropBelow = quint64(lossPercent / 100.0 * double(~0ull));
    say(QStringLiteral("relay-ready"));
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    pollfd fds[3] = {{announces, POLLIN, 0}, {data, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // The time limit ends the relay even if its parent never closes the input. The 200 ms poll
    // timeout makes sure the clock is looked at when there is no traffic.
    while (clock.elapsed() < seconds * 1000) {
        if (::poll(fds, 3, 200) <= 0)
            continue;
        if (fds[2].revents)
            break; // the orchestrator closed our input
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // Empties the socket before polling again, so one wake-up serves a whole burst.
            // MSG_DONTWAIT makes the read after the last datagram return -1 instead of blocking.
            for (;;) {
                sockaddr_in from{};
                // Set anew for each datagram, since recvfrom() overwrites it with the length of
                // the address it stored.
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr *>(&from), &len);
                if (n < 0)
                    break;
                const bool fromA = from.sin_addr.s_addr == sideA;
                const quint16 port = i == 0 ? AnnouncePort : ProgramDataPort;
                // Only data datagrams draw a random number, so announces are not dropped and do
                // not shift the drop sequence.
                if (i == 1) {
                    rng ^= rng << 13;
                    rng ^= rng >> 7;
                    rng ^= rng << 17;
                    if (rng < dropBelow)
                        continue;
                }
                const sockaddr_in to = socketAddress(fromA ? addrB : addrA, port);
                ::sendto(fromA ? toB : toA, buffer, size_t(n), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            }
        }
    }
    return 0;
}

// --- plain blast ------------------------------------------------------------

int runBlastSend()
{
    const int fd = udpSocket(addrA, 0);
    if (fd < 0)
        return 3;
    QByteArray datagram(DatagramBytes, 'b');
    // Addressed to R, not to B: the relay sees A as the source and passes the datagram on to B at
    // the same port.
    const sockaddr_in to = socketAddress(addrRA, ProgramDataPort);
    // Rounds up to whole datagrams: 10485760 bytes at 484 each take 21665 sends, 10485860 bytes in
    // all. There is no pacing, and the result of a send is ignored, because only what arrives at B
    // is counted.
    for (int sent = 0; sent < TransferBytes; sent += DatagramBytes)
        ::sendto(fd, datagram.constData(), size_t(DatagramBytes), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    say(QStringLiteral("blast-sent"));
    return 0;
}

int runBlastReceive()
{
    const int fd = udpSocket("0.0.0.0", ProgramDataPort);
    if (fd < 0)
        return 3;
    // Printed once the socket is bound, so datagrams sent from now on are queued even before the
    // first poll().
    say(QStringLiteral("blast-ready"));
    char buffer[65536];
    qint64 bytes = 0;
    QElapsedTimer sinceFirst;
    qint64 lastMs = 0;
    pollfd p{fd, POLLIN, 0};
    // Ends after 1 s without a datagram (or 30 s without any).
    for (;;) {
        const int waitMs = bytes ? 1000 : 30000;
        if (::poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            continue;
        // Timing runs from the first datagram to the latest one. Neither the wait for the sender
        // to start nor the final second of silence counts towards the rate.
        if (!bytes)
            sinceFirst.start();
        bytes += n;
        lastMs = sinceFirst.elapsed();
        if (bytes >= TransferBytes)
            break;
    }
    say(QStringLiteral("blast %1 %2").arg(bytes).arg(qMax<qint64>(lastMs, 1)));
    return 0;
}

// --- program node -----------------------------------------------------------

int runNode(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // Settings go to a directory that vanishes with the process, so the user's own are untouched
    // and the two nodes do not share an identity. QSettings needs these paths set before the first
    // settings object is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path());
    const QUuid id(QString::fromLatin1(argv[2]));
    const bool sender = QByteArray(argv[3]) == "send";
    // Stored before the controller is first asked for. The id is the one measure() created, and
    // for node B also the one it passes to node A as the target.
    SettingsStore::instance()->setValue(QStringLiteral("KorboNetworkEntityUuid"), id);
    KorboNetworkController *c = KorboNetworkController::instance();
    QElapsedTimer sending;
    QObject::connect(c->command(CMD_PROJECT), &NetworkCommand::doit, &app,
                     [](QUuid, QByteArray data) { say(QStringLiteral("received %1").arg(data.size())); });
    // Reports the result and the milliseconds since the send began. measure() divides by this
    // time, so the transfer rate rests on the sender's view of when it was done.
    QObject::connect(c, &KorboNetworkController::sendFinished, &app, [&](uint, int result) {
        say(QStringLiteral("finished %1 %2").arg(result).arg(sending.elapsed()));
    });
    // Both nodes are masters: a master takes messages from any node it knows,
    // so the receiver needs no attaching first.
    Q_UNUSED(sender)
    c->setIdentity(QStringLiteral("bench"), QUuid(), RoleMaster, 7555);
    c->setEnabled(true);
    QTimer poll;
    bool announced = false;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!announced && c->peers().size() >= 2) {
            announced = true;
            say(QStringLiteral("peers"));
        }
    });
    poll.start(50);
    // Standard input is the control channel: a line with a node id starts a transfer to that node,
    // while "quit" or the end of the input stops this one.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256];
        // One byte is held back so that the terminating zero still fits when the read fills the
        // buffer.
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0 || std::strncmp(line, "quit", 4) == 0) {
            c->stop();
            app.quit();
            return;
        }
        line[n] = 0;
        const QUuid target(QString::fromLatin1(line).trimmed());
        QByteArray payload(TransferBytes, '\0');
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 31);
        // Started after the payload is filled, so building 10 MiB of data is not part of the
        // measured time.
        sending.start();
        c->send(target, c->command(CMD_PROJECT), payload, true);
    });
    // A bound on the whole run.
    QTimer::singleShot(180000, &app, [&] { c->stop(); app.quit(); });
    // Comes before the event loop runs, which loses nothing: input written early waits in the pipe
    // until the notifier fires.
    say(QStringLiteral("ready"));
    return app.exec();
}

// --- orchestration ----------------------------------------------------------

bool ip(const QStringList &args)
{
    // A command that cannot be started gives a negative code, so a missing `ip` program counts as
    // a failure too.
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

// Owns the three namespaces for its lifetime. The process id in the names keeps benches running at
// the same time apart.
struct Lab
{
    // Must stay declared ahead of a, r and b: members are initialised in declaration order, and
    // those three are built from it.
    QString prefix = QStringLiteral("k2vbench%1").arg(::getpid());
    QString a = prefix + "a", r = prefix + "r", b = prefix + "b";
    bool ok = false;

    Lab()
    {
        // Stops at the first command that fails and leaves ok false. The order counts: an address
        // needs its link to exist, and a route can only be added once its device is up.
        ok = ip({"netns", "add", a}) && ip({"netns", "add", r}) && ip({"netns", "add", b})
            && ip({"-n", a, "link", "add", "eth0", "type", "veth", "peer", "name", "ra", "netns", r})
            && ip({"-n", b, "link", "add", "eth0", "type", "veth", "peer", "name", "rb", "netns", r})
            && ip({"-n", a, "addr", "add", QString::fromLatin1(addrA) + "/24", "dev", "eth0"})
            && ip({"-n", b, "addr", "add", QString::fromLatin1(addrB) + "/24", "dev", "eth0"})
            && ip({"-n", r, "addr", "add", QString::fromLatin1(addrRA) + "/24", "dev", "ra"})
            && ip({"-n", r, "addr", "add", QString::fromLatin1(addrRB) + "/24", "dev", "rb"})
            && ip({"-n", a, "link", "set", "eth0", "up"}) && ip({"-n", b, "link", "set", "eth0", "up"})
            && ip({"-n", r, "link", "set", "ra", "up"}) && ip({"-n", r, "link", "set", "rb", "up"})
            && ip({"-n", a, "link", "set", "lo", "up"}) && ip({"-n", b, "link", "set", "lo", "up"})
            && ip({"-n", r, "link", "set", "lo", "up"}) && ip({"-n", a, "route", "add", "default", "dev", "eth0"})
            && ip({"-n", b, "route", "add", "default", "dev", "eth0"});
    }
    ~Lab()
    {
        // Also run after a partial set-up, where deleting a namespace that was never made just
        // fails and is ignored. Removing a namespace takes its veth ends along, and with them
        // their peers.
        for (const QString &ns : {a, r, b})
            ip({"netns", "del", ns});
    }
};

// A child process of this same executable inside one namespace, followed through the lines it
// prints. `buffer` keeps unfinished lines, and lines after a match, for the next waitFor().
struct Proc
{
    QProcess p;
    QByteArray buffer;

    void start(const QString &ns, const QStringList &args)
    {
        // Error messages go straight to the terminal and so cannot mix with the lines parsed from
        // standard output.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList all{"netns", "exec", ns, QCoreApplication::applicationFilePath()};
        all << args;
        p.start(QStringLiteral("ip"), all);
    }
    // Returns the first line with the prefix, or an empty string on timeout. Lines before the
    // match are discarded, so waits must follow the order in which the child prints: waiting for
    // "peers" first would swallow "ready".
    QString waitFor(const QString &prefix, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            p.waitForReadyRead(100);
            buffer += p.readAllStandardOutput();
            int end;
            while ((end = buffer.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(buffer.left(end));
                buffer.remove(0, end + 1);
                if (line.startsWith(prefix))
                    return line;
            }
        }
        return QString();
    }
    // A node obeys "quit", and the relay ends on any event on its input. A child that does not
    // read its input gets five seconds to finish by itself and is then killed.
    ~Proc()
    {
        if (p.state() != QProcess::NotRunning) {
            p.write("quit\n");
            p.closeWriteChannel();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    }
};

// Megabytes of 1048576 bytes: 10485760 bytes in 2000 ms are 5.0 MB/s. A time of 0 ms counts as 1.
double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return (double(bytes) / 1048576.0) / (double(qMax<qint64>(ms, 1)) / 1000.0);
}

// One loss setting: returns false when a step did not happen.
bool measure(Lab &lab, double loss)
{
    // Declared before the other processes, so it is destroyed after them and keeps forwarding
    // until they have ended. Its limit of 170 s covers both the blast and the transfer.
    Proc relay;
    relay.start(lab.r, {"relay", QString::number(loss), "170"});
    if (relay.waitFor("relay-ready").isEmpty())
        return false;

    // The reference: the same bytes, in datagrams of the same size, through
    // the same relay, without acknowledgements or repair.
    double blastRate = 0;
    qint64 blastBytes = 0;
    {
        // Both end with this block, which frees the data port in B before the node there starts.
        Proc receiver, sender;
        receiver.start(lab.b, {"blast-recv"});
        if (receiver.waitFor("blast-ready").isEmpty())
            return false;
        sender.start(lab.a, {"blast-send"});
        // The space in the prefix keeps "blast-" lines from matching. A good line such as "blast
        // 10485860 950" splits into three parts, while the empty string of a timeout gives one and
        // is refused.
        const QStringList w = receiver.waitFor("blast ").split(' ');
        if (w.size() != 3)
            return false;
        blastBytes = w[1].toLongLong();
        blastRate = megabytesPerSecond(blastBytes, w[2].toLongLong());
    }

    const QUuid idA = QUuid::createUuid(), idB = QUuid::createUuid();
    Proc a, b;
    a.start(lab.a, {"node", idA.toString(), "send"});
    b.start(lab.b, {"node", idB.toString(), "receive"});
    // The sender must know its peer before it is told to send, so only A's "peers" line is
    // awaited.
    if (a.waitFor("ready").isEmpty() || b.waitFor("ready").isEmpty() || a.waitFor("peers").isEmpty())
        return false;
    a.p.write((idB.toString() + '\n').toUtf8());
    const QStringList done = a.waitFor("finished ", 120000).split(' ');
    const QString received = b.waitFor("received ", 5000);
    // Success takes both sides: "finished 1 2000", say, from A and "received 10485760" from B. The
    // size is checked here, the content is not.
    if (done.size() != 3 || done[1] != QLatin1String("1") || received != QStringLiteral("received %1").arg(TransferBytes)) {
        std::printf("loss %.0f %%: transfer did not complete (%s / %s)\n", loss, qPrintable(done.join(' ')),
                    qPrintable(received));
        return false;
    }
    const double transferRate = megabytesPerSecond(TransferBytes, done[2].toLongLong());
    std::printf("loss %4.1f %%: transfer %.2f MB/s, blast %.2f MB/s (%lld of %d bytes arrived), ratio %.3f\n", loss,
                transferRate, blastRate, static_cast<long long>(blastBytes), TransferBytes,
                blastRate > 0 ? transferRate / blastRate : 0.0);
    std::fflush(stdout);
    return true;
}

} // namespace

// The child modes return before the orchestrating code, so a child never builds a Lab of its own.
// The node creates its own application object, while relay and blast run without one.
int main(int argc, char *argv[])
{
    qputenv("QT_HASH_SEED", "0");
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "relay" && argc > 3)
        return runRelay(QByteArray(argv[2]).toDouble(), QByteArray(argv[3]).toInt());
    if (mode == "blast-send")
        return runBlastSend();
    if (mode == "blast-recv")
        return runBlastReceive();
    if (mode == "node" && argc > 3)
        return runNode(argc, argv);

    QCoreApplication app(argc, argv);
    Lab lab;
    if (!lab.ok) {
        std::printf("bench_network: cannot make network namespaces (needs root and ip); nothing measured\n");
        // Ends with success, so that a machine without the needed rights does not show up as a
        // failed bench.
        return 0;
    }
    std::printf("10 MB chunked transfer (NET_PACKET 512) vs plain UDP blast, through a user-space relay\n");
    bool all = true;
    // measure() stands to the left of && so that the 1 % case still runs when the 0 % case has
    // failed.
    for (double loss : {0.0, 1.0})
        all = measure(lab, loss) && all;
    return all ? 0 : 1;
}
