#pragma once

#include "app/SettingsStore.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "network/KorboNetworkController.h"
#include "tests/support/TempXdg.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

// The child's side of a program node run by a network test or benchmark (the
// parent's side is NodeChild): it says lines on its standard output, takes
// commands one per line on its standard input and reports the peers and the
// master its controller hears.
namespace NodeProgram {

// What a node child reads from its arguments "<mode> <id> <name> <role> ..."
// and sets up once its application exists: settings and data folders of its
// own, its network id ("machine" for the machine's own), and warnings without the debug lines that would flood
// the test's log.
struct Setup
{
    explicit Setup(char *argv[])
        : id(QString::fromLatin1(argv[2]))
        , name(QString::fromLatin1(argv[3]))
        , role(argv[4])
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        // "machine": no stored id, the node takes the one derived from the
        // machine, as a fresh installation does.
        if (id.isNull())
            SettingsStore::instance()->remove(QStringLiteral("KorboNetworkEntityUuid"));
        else
            SettingsStore::instance()->setValue(QStringLiteral("KorboNetworkEntityUuid"), id);
    }

    TempXdg xdg; // first: the settings above are written into it
    QUuid id;
    QString name;
    QByteArray role;
};

inline QString idText(const QUuid &id)
{
    return id.isNull() ? QStringLiteral("none") : id.toString(QUuid::WithoutBraces);
}

inline void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Calls onLine with the words of each line read from standard input, and
// onEnd once the input closes (the parent went).
class Commands : public QObject
{
public:
    using LineHandler = std::function<void(const QStringList &words)>;

    Commands(LineHandler onLine, std::function<void()> onEnd)
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
        , m_onLine(std::move(onLine))
        , m_onEnd(std::move(onEnd))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
    }

private:
    void read()
    {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier.setEnabled(false);
            m_onEnd();
            return;
        }
        m_pending.append(buffer, int(n));
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(m_pending.left(end)).split(QLatin1Char(' '));
            m_pending.remove(0, end + 1);
            m_onLine(words);
        }
    }

    QSocketNotifier m_notifier;
    QByteArray m_pending;
    LineHandler m_onLine;
    std::function<void()> m_onEnd;
};

// Says "peer <id>" for each node the controller hears the first time, and
// "master <id>" each time the master it follows changes.
class PeerReporter : public QObject
{
public:
    explicit PeerReporter(KorboNetworkController *network)
        : m_network(network)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(50);
    }

private:
    void poll()
    {
        const QList<QUuid> ids = m_network->peers().keys();
        for (const QUuid &peer : ids) {
            if (!m_known.contains(peer)) {
                m_known.insert(peer);
                say(QStringLiteral("peer %1").arg(idText(peer)));
            }
        }
        if (m_network->masterId() != m_lastMaster) {
            m_lastMaster = m_network->masterId();
            say(QStringLiteral("master %1").arg(idText(m_lastMaster)));
        }
    }

    KorboNetworkController *m_network;
    QTimer m_poll;
    QSet<QUuid> m_known;
    QUuid m_lastMaster;
};

// The commands of a master that every project node takes: "attach <id>",
// "select <id>|local" (the snapshot the master edits, said back as
// "selected <id>") and "snapshots" (the visible snapshots' ids, sorted, as
// "snapshots <id>,<id>,..", "none" for the local one). False for any other
// command.
inline bool masterCommand(const QStringList &w, KorboNetworkController *network, Project *project)
{
    const QString verb = w.value(0);
    const QUuid target = w.size() > 1 ? QUuid(w[1]) : QUuid();
    if (verb == QLatin1String("attach")) {
        network->attachSlave(target);
        return true;
    }
    if (verb == QLatin1String("select")) {
        ProjectSnapshots::of(project)->selectSnapshot(w.value(1) == QLatin1String("local") ? QUuid() : target);
        say(QStringLiteral("selected %1").arg(idText(project->currentSnapshotId())));
        return true;
    }
    if (verb == QLatin1String("snapshots")) {
        QStringList ids;
        for (const QUuid &snapshot : ProjectSnapshots::of(project)->visibleSnapshots().keys())
            ids << idText(snapshot);
        std::sort(ids.begin(), ids.end());
        say(QStringLiteral("snapshots %1").arg(ids.join(QLatin1Char(','))));
        return true;
    }
    return false;
}

} // namespace NodeProgram
