#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentsController.h"
#include "tests/support/AgentsTableWriter.h"
#include "tests/support/TestMain.h"

#include <QSharedMemory>
#include <QSignalSpy>

#include <cstring>
#include <unistd.h>

namespace {

// Records what the controller decided, and binds new agents like the factory would.
class FakeBindings : public AgentBindings
{
public:
    QList<int> bound;
    QStringList log;
    QSize target{100, 100};
    bool ready = true;
    int glAsks = 0; // how often the controller asked whether GL is ready

    QList<int> boundAgentIds() override { return bound; }
    void refreshAgent(int id, const AgentDescription &) override { log << QString("refresh %1").arg(id); }
    void newAgent(int id, const AgentDescription &d) override
    {
        log << QString("new %1 %2").arg(id).arg(AgentDescriptionClient::positionName(d));
        bound << id;
    }
    void removeBind(int id) override
    {
        log << QString("remove %1").arg(id);
        bound.removeAll(id);
    }
    bool agentDescription(int, AgentDescription *) override { return false; }
    QSize targetSize() override { return target; }
    void setTargetSize(QSize s) override
    {
        log << QString("size %1x%2").arg(s.width()).arg(s.height());
        target = s;
    }
    bool glReady() override
    {
        ++glAsks;
        return ready;
    }
};

} // namespace

class TstAgentsController : public QObject
{
    Q_OBJECT
private slots:
    void bindsRefreshesAndUnbinds()
    {
        const QString key = AgentsTableWriter::uniqueKey("ctl");
        AgentsTableWriter table(key);
        table.set(0, 11, AgentsTableWriter::sized("Left", 1280, 720));
        table.set(1, 22, AgentsTableWriter::sized("Right", 1920, 1080));
        FakeBindings b;
        AgentsController controller(key, &b, false);
        QSignalSpy polls(&controller, &AgentsController::polled);
        controller.start();
        QTRY_VERIFY(polls.count() >= 2);
        QCOMPARE(b.log.mid(0, 3), QStringList({"new 11 Left", "new 22 Right", "size 1920x1080"}));
        QVERIFY(b.log.contains("refresh 11"));
        QVERIFY(!b.log.mid(3).join(',').contains("new"));

        b.log.clear();
        table.set(1, 0, AgentsTableWriter::sized("", 0, 0)); // Right goes away, Left stays
        QTRY_VERIFY(b.log.contains("remove 22"));
        // The last agent goes: polls of the empty table are not handed on,
        // and nothing is unbound. The table stays empty until the thread has
        // read it several times (a read under way when it emptied may still
        // have seen Left); then Left comes back at another size, and once
        // that poll is applied every poll before it has been too (queued
        // calls keep their order).
        b.log.clear();
        table.set(0, 0, AgentsTableWriter::sized("", 0, 0));
        const int emptied = polls.count();
        const quint64 readsBefore = controller.tableReads();
        QTRY_VERIFY(controller.tableReads() >= readsBefore + 6);
        table.set(0, 11, AgentsTableWriter::sized("Left", 1024, 768));
        QTRY_VERIFY(b.log.contains("size 1024x768"));
        for (int i = emptied; i < polls.count(); ++i)
            QVERIFY2(polls.at(i).first().toInt() > 0, "a poll of the empty table was handed on");
        // Left kept its binding all along: refreshed, never removed or made anew.
        QVERIFY2(!b.log.join(',').contains("remove") && !b.log.join(',').contains("new"),
                 qPrintable(b.log.join(',')));
        QVERIFY(b.log.contains("refresh 11"));
        controller.stop();
        QVERIFY(!controller.isRunning());
    }

    void oneShotEndsAfterTheFirstAgents()
    {
        const QString key = AgentsTableWriter::uniqueKey("ctl");
        AgentsTableWriter table(key);
        FakeBindings b;
        b.ready = false;
        AgentsController controller(key, &b, true);
        QSignalSpy polls(&controller, &AgentsController::polled);
        controller.start();
        table.set(5, 7, AgentsTableWriter::sized("Main", 640, 480));
        // Until GL is ready the poll thread only asks for it again: once it
        // has asked twice after the agent came, it had its chance to poll.
        const int asked = b.glAsks;
        QTRY_VERIFY(b.glAsks >= asked + 2);
        QCOMPARE(polls.count(), 0); // waits for GL
        QVERIFY(b.log.isEmpty());
        b.ready = true;
        QTRY_COMPARE(polls.count(), 1);
        QTRY_VERIFY(!controller.isRunning());
        QCOMPARE(b.log, QStringList({"new 7 Main", "size 640x480"}));
    }

    void uninitialisedViewportCountsAsEmpty()
    {
        FakeBindings b;
        AgentsController controller("unused", &b, false);
        AgentDescription fresh{};
        fresh.viewportRight = -1;
        fresh.viewportBottom = -1;
        controller.applyPoll({{3, fresh}});
        QCOMPARE(b.log, QStringList({"new 3 "}));
        QCOMPARE(b.target, QSize(100, 100));
    }
};

KORBO_TEST_GUILESS_MAIN(TstAgentsController)
#include "tst_agentscontroller.moc"
