/*
 * Lays out a shared agent table by hand and checks how AgentDescriptionClient decodes it: which
 * slots count as agents, where a name ends, and how an inclusive viewport becomes a size. The
 * client is made before the segment exists, so the same object has to cope with a missing table,
 * an empty one and a filled one.
 */
#include "render/agent/AgentDescriptionClient.h"
#include "tests/support/TestMain.h"

#include <QSharedMemory>

#include <cstring>
#include <unistd.h>

// The table is written here the way a host plug-in instance writes it: raw
// little-endian slots of 176 bytes under the segment's lock.
namespace {

void putSlot(QSharedMemory &table, int index, qint32 used, qint32 id, const QByteArray &name,
             qint32 x, qint32 y, qint32 right, qint32 bottom)
{
    char slot[176] = {};
    auto put = [&](int offset, qint32 v) { std::memcpy(slot + offset, &v, 4); };
    put(0, used);
    put(4, id);
    // A name of 128 bytes or more fills the field and leaves no terminating zero; a shorter one is
    // ended by the zeros the slot was initialised with.
    std::memcpy(slot + 8, name.constData(), size_t(qMin(name.size(), 128)));
    put(8 + 128, x);
    put(8 + 132, y);
    put(8 + 136, right);
    put(8 + 140, bottom);
    QVERIFY(table.lock());
    std::memcpy(static_cast<char *>(table.data()) + index * 176, slot, sizeof slot);
    table.unlock();
}

} // namespace

class TstAgentsTable : public QObject
{
    Q_OBJECT
private slots:
    void readsUsedSlotsAndLargestViewport()
    {
        const QString key = QStringLiteral("tbl%1").arg(getpid());
        AgentDescriptionClient client(key);
        QVERIFY(!client.hasAgents()); // no table yet
        QVERIFY(client.readAgents().isEmpty());

        QSharedMemory table(AgentDescriptionClient::segmentName(key));
        QCOMPARE(AgentDescriptionClient::segmentName(key), "SKB2_AGENTS_" + key);
        // 5632 bytes are 32 slots of 176.
        QVERIFY(table.create(5632));
        std::memset(table.data(), 0, 5632);
        QVERIFY(!client.hasAgents());

        putSlot(table, 3, 1, 0x1234, "Left", 0, 0, 1279, 719);
        putSlot(table, 7, 1, 0x5678, "Right", 0, 0, 1919, 1079);
        // Right and bottom are inclusive, so a size is right - left + 1: 1919 gives 1920, and -1
        // gives 0.
        putSlot(table, 9, 1, 0x9abc, "Fresh", 0, 0, -1, -1);
        putSlot(table, 11, 0, 0x7777, "Unused", 0, 0, 99, 99);
        QVERIFY(client.hasAgents());
        const auto agents = client.readAgents();
        QCOMPARE(agents.size(), 3);
        QCOMPARE(AgentDescriptionClient::positionName(agents[0x1234]), QString("Left"));
        QCOMPARE(AgentDescriptionClient::viewportSize(agents[0x5678]), QSize(1920, 1080));
        QCOMPARE(AgentDescriptionClient::viewportSize(agents[0x9abc]), QSize(0, 0));
        QCOMPARE(AgentDescriptionClient::largestViewport(
                     {agents[0x1234], agents[0x9abc], agents[0x5678]}),
                 QSize(1920, 1080));
    }

    void unterminatedNameStaysInsideItsField()
    {
        AgentDescription d;
        // Filling the whole struct leaves no zero after the name either, so a read that overran
        // the field would return more than 128 characters.
        std::memset(&d, 'x', sizeof d);
        QCOMPARE(AgentDescriptionClient::positionName(d).size(), 128);
    }

    void equalAreasKeepTheFirst()
    {
        AgentDescription a{}, b{};
        // Both areas are 20000, so only the order in the list can decide.
        a.viewportRight = 199;
        a.viewportBottom = 99; // 200 x 100
        b.viewportRight = 99;
        b.viewportBottom = 199; // 100 x 200
        QCOMPARE(AgentDescriptionClient::largestViewport({a, b}), QSize(200, 100));
        QCOMPARE(AgentDescriptionClient::largestViewport({b, a}), QSize(100, 200));
    }
};

KORBO_TEST_GUILESS_MAIN(TstAgentsTable)
#include "tst_agentstable.moc"
