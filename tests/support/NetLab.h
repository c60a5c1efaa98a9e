#pragma once

#include "tests/support/ProgressWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

// Network namespaces made by a test or benchmark: a switch namespace holding a
// bridge, and node namespaces each linked to it by a veth pair ("eth0" in
// the node), with addresses 198.18.0.N/24 from the range set aside for
// network benchmarking and a default route on eth0, so that broadcasts and
// wake-on-LAN packets stay on the bridge. Nothing is made in the caller's own
// namespace; everything goes with the object.
//
// Needs root (ip netns); ok() says whether the lab could be made.
class NetLab
{
public:
    explicit NetLab(const QString &tag)
        : m_prefix(QStringLiteral("k2v%1%2").arg(tag).arg(::getpid()))
    {
        m_ok = ip({"netns", "add", switchName()}) && ip({"-n", switchName(), "link", "add", "br0", "type", "bridge"})
            && ip({"-n", switchName(), "link", "set", "br0", "up"});
        if (!m_ok)
            m_error = QStringLiteral("cannot make network namespaces (needs root and ip): ") + m_lastError;
    }

    ~NetLab()
    {
        for (const QString &ns : std::as_const(m_namespaces))
            ip({"netns", "del", ns});
        ip({"netns", "del", switchName()});
    }

    NetLab(const NetLab &) = delete;
    NetLab &operator=(const NetLab &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    // Adds node n (1..254); returns its namespace name, empty on failure.
    QString addNode(int n)
    {
        const QString ns = nodeName(n);
        const QString port = QStringLiteral("p%1").arg(n);
        const bool made = ip({"netns", "add", ns});
        if (made)
            m_namespaces << ns;
        const bool ok = made
            && ip({"-n", ns, "link", "add", "eth0", "type", "veth", "peer", "name", port, "netns", switchName()})
            && ip({"-n", switchName(), "link", "set", port, "master", "br0"})
            && ip({"-n", switchName(), "link", "set", port, "up"})
            && ip({"-n", ns, "addr", "add", address(n) + QStringLiteral("/24"), "dev", "eth0"})
            && ip({"-n", ns, "link", "set", "eth0", "up"}) && ip({"-n", ns, "link", "set", "lo", "up"})
            && ip({"-n", ns, "route", "add", "default", "dev", "eth0"});
        if (!ok) {
            m_error = QStringLiteral("cannot add node %1: %2").arg(n).arg(m_lastError);
            return QString();
        }
        return ns;
    }

    QString nodeName(int n) const { return m_prefix + QStringLiteral("n%1").arg(n); }
    static QString address(int n) { return QStringLiteral("198.18.0.%1").arg(n); }

    // The hardware address of node n's eth0 ("aa:bb:..").
    QString mac(int n) const
    {
        QProcess p;
        p.start(QStringLiteral("ip"), {"netns", "exec", nodeName(n), "cat", "/sys/class/net/eth0/address"});
        ProgressWait::waitForEnd(p);
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    }

    // Starts program with args inside node n's namespace.
    void start(QProcess &process, int n, const QString &program, const QStringList &args) const
    {
        QStringList all{"netns", "exec", nodeName(n), program};
        all << args;
        process.start(QStringLiteral("ip"), all);
    }

private:
    QString switchName() const { return m_prefix + QStringLiteral("sw"); }

    bool ip(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), args);
        if (!ProgressWait::waitForEnd(p) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_lastError = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')),
                                                           QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

    QString m_prefix;
    QStringList m_namespaces;
    bool m_ok = false;
    QString m_error;
    QString m_lastError;
};
