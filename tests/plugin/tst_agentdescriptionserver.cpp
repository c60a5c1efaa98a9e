/*
 * Checks how AgentDescriptionServer claims, fills and frees slots in a project's shared-memory
 * agents table. Each test takes a key of its own, so tables don't mix, and looks at the result
 * from outside the server: as raw bytes copied out under the lock, or through
 * AgentDescriptionClient reading the same segment. For a slot owned by another process the program
 * starts itself in holder mode, reads the index it prints and later kills it.
 */
#include "plugin/AgentDescriptionServer.h"
#include "render/agent/AgentDescriptionClient.h"
#include "tests/support/AgentsTableWriter.h"
#include "tests/support/RawFields.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QSharedMemory>

#include <cstring>
#include <memory>
#include <vector>

// This executable also runs as another host process holding a slot:
// "holder <project> <agent id>" claims one, prints its index and waits to be killed.

namespace {

AgentDescription description(const char *name, int width, int height)
{
    AgentDescription d = AgentsTableWriter::sized(name, width, height);
    std::memset(d.reserved, 0xAB, sizeof d.reserved); // must never reach the table
    return d;
}

// The table as the program sees it: the raw 5632 bytes, read under the lock.
QByteArray tableBytes(const QString &project)
{
    QSharedMemory table(AgentDescriptionClient::segmentName(project));
    // A failed attach or lock gives an empty array, which can't pass for a table of 5632 bytes.
    if (!table.attach(QSharedMemory::ReadOnly) || !table.lock())
        return QByteArray();
    // This constructor copies the bytes, so the result outlives the unlock and detach below.
    const QByteArray bytes(static_cast<const char *>(table.constData()), table.size());
    table.unlock();
    table.detach();
    return bytes;
}

// The server lives on this stack frame while exec() blocks, so the slot stays claimed until the
// process is killed, and a kill runs no destructor.
int holderMain(const QString &project, int agentId)
{
    AgentDescriptionServer server(project, agentId);
    server.write(description("child", 320, 240));
    fprintf(stdout, "%d\n", server.slotIndex());
    // Output to a pipe is buffered, and exec() would keep the line from the waiting parent.
    fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

class TstAgentDescriptionServer : public QObject
{
    Q_OBJECT
private slots:
    void firstWriteCreatesTheTableAndClaimsSlots()
    {
        const QString project = AgentsTableWriter::uniqueKey("srv");
        AgentDescriptionServer a(project, 0x11223344);
        // Constructing a server claims nothing; the first write does.
        QCOMPARE(a.slotIndex(), -1);
        a.write(description("Left", 1920, 1080));
        QCOMPARE(a.slotIndex(), 0);

        QByteArray t = tableBytes(project);
        QCOMPARE(t.size(), 5632);
        QCOMPARE(i32(t, 0), 1);          // used
        QCOMPARE(i32(t, 4), 0x11223344); // agent id
        QCOMPARE(t.mid(8, 5), QByteArray("Left\0", 5));
        // The edges are inclusive: a width of 1920 starting at 0 ends at 1919.
        QCOMPARE(i32(t, 8 + 136), 1919); // viewportRight
        QCOMPARE(i32(t, 8 + 140), 1079); // viewportBottom
        QCOMPARE(i32(t, 8 + 152), 1920); // Width
        // description() filled the reserved bytes with 0xAB, so zeros here show that they were not
        // copied.
        QCOMPARE(t.mid(8 + 160, 8), QByteArray(8, '\0'));
        // A slot takes 176 bytes, 8 for the used flag and agent id and 168 for the description; 32
        // slots make 5632. Those after the first must still be zero.
        QCOMPARE(t.mid(176), QByteArray(5632 - 176, '\0'));

        AgentDescriptionServer b(project, 0x55);
        b.write(description("Right", 800, 600));
        QCOMPARE(b.slotIndex(), 1);
        a.write(description("Left again", 1920, 1080)); // same slot, new text
        QCOMPARE(a.slotIndex(), 0);

        // The program's reader sees both agents by id.
        AgentDescriptionClient reader(project);
        const QHash<int, AgentDescription> agents = reader.readAgents();
        QCOMPARE(agents.size(), 2);
        QCOMPARE(AgentDescriptionClient::positionName(agents.value(0x11223344)), QString("Left again"));
        QCOMPARE(AgentDescriptionClient::viewportSize(agents.value(0x55)), QSize(800, 600));

        a.release();
        QCOMPARE(a.slotIndex(), -1);
        t = tableBytes(project);
        // Releasing wipes the whole slot and moves no other: b's id stays at 176 + 4.
        QCOMPARE(t.left(176), QByteArray(176, '\0'));
        QCOMPARE(i32(t, 176 + 4), 0x55);

        AgentDescriptionServer c(project, 0x77);
        c.write(description("Third", 640, 480));
        QCOMPARE(c.slotIndex(), 0); // the first free slot again
    }

    void agentIdsAreNonZeroAndDistinctInOneTable()
    {
        const QString project = AgentsTableWriter::uniqueKey("ids");
        AgentDescriptionServer zero(project, 0);
        QVERIFY(zero.agentId() != 0);

        AgentDescriptionServer first(project, 42);
        // The clash over 42 is settled in favour of the first writer. The reader's hash is keyed
        // by id, so a shared id would leave one entry instead of two.
        AgentDescriptionServer twin(project, 42);
        first.write(description("a", 10, 10));
        twin.write(description("b", 10, 10));
        QCOMPARE(first.agentId(), 42);
        QVERIFY(twin.agentId() != 42);
        QVERIFY(twin.agentId() != 0);
        QCOMPARE(AgentDescriptionClient(project).readAgents().size(), 2);
    }

    void theThirtyThirdInstanceIsRefused()
    {
        const QString project = AgentsTableWriter::uniqueKey("full");
        std::vector<std::unique_ptr<AgentDescriptionServer>> servers;
        for (int i = 0; i < 32; ++i) {
            servers.push_back(std::make_unique<AgentDescriptionServer>(project, 1000 + i));
            servers.back()->write(description("pos", 100, 100));
            QCOMPARE(servers.back()->slotIndex(), i);
        }
        const QByteArray full = tableBytes(project);

        AgentDescriptionServer extra(project, 5000);
        for (int push = 0; push < 2; ++push) {
            // One call covers one message and the test fails if it never comes, so each refused
            // push has to log again.
            QTest::ignoreMessage(QtDebugMsg, "Not enough of agent's slots");
            extra.write(description("extra", 100, 100));
            QCOMPARE(extra.slotIndex(), -1);
        }
        QCOMPARE(tableBytes(project), full);

        // Once a slot frees up, the next push claims it.
        servers[7]->release();
        extra.write(description("extra", 100, 100));
        QCOMPARE(extra.slotIndex(), 7);
        // Slot 7 starts at 7 * 176 = 1232, and its agent id is at 1236.
        QCOMPARE(i32(tableBytes(project), 7 * 176 + 4), 5000);
    }

    void slotsOfOtherProcessesAreKeptUntilTheyDie()
    {
        const QString project = AgentsTableWriter::uniqueKey("proc");
        AgentDescriptionServer mine(project, 0x100);
        mine.write(description("parent", 100, 100));
        QCOMPARE(mine.slotIndex(), 0);

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"holder", project, QString::number(0x200)});
        QVERIFY(ProgressWait::waitForStart(child));
        // The printed line proves that the child has claimed slot 1 before the second server looks
        // for a free one.
        QVERIFY(ProgressWait::waitForLine(child));
        QCOMPARE(child.readLine().trimmed(), QByteArray("1"));

        // While the child runs its slot is taken.
        AgentDescriptionServer second(project, 0x300);
        second.write(description("second", 100, 100));
        QCOMPARE(second.slotIndex(), 2);
        // Leaves slot 2 empty, so that only 0x100 and 0x400 remain for the final count.
        second.release();

        // A host that crashes never releases its slot; the next claim frees it.
        child.kill();
        // The owner must be gone before the third server writes, or slot 1 would still count as
        // taken.
        QVERIFY(ProgressWait::waitForEnd(child));
        QCOMPARE(i32(tableBytes(project), 176), 1);
        AgentDescriptionServer third(project, 0x400);
        third.write(description("third", 100, 100));
        QCOMPARE(third.slotIndex(), 1);
        const QHash<int, AgentDescription> agents = AgentDescriptionClient(project).readAgents();
        QVERIFY(!agents.contains(0x200));
        QCOMPARE(agents.size(), 2);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    QCoreApplication app(argc, argv);
    // Decided before qExec, which would read these arguments as its own. The id travels in
    // decimal: 0x200 arrives as "512".
    if (argc == 4 && qstrcmp(argv[1], "holder") == 0)
        return holderMain(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TstAgentDescriptionServer tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_agentdescriptionserver.moc"
