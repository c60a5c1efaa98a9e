#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/ControlWorkQueue.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QThread>

// Operated items, modules and the controller, with messages routed through a
// real port's dispatch table (no socket needed for routing).
namespace {

class Module : public OperateModule
{
public:
    explicit Module(WorkContext *context)
        : OperateModule(context)
    {
    }
    OperatedItem *add(const QString &address)
    {
        return addOperatedItem(address, {ControlArgKind::Double},
                               [this, address](const QVariantList &args) { runs.append({address, args}); },
                               "<b>%ADDR% f</b>, where f from 0.0 to 1.0");
    }
    OperatedItem *addKind(const QString &address, const QList<ControlArgKind> &kinds)
    {
        return addOperatedItem(address, kinds,
                               [this, address](const QVariantList &args) { runs.append({address, args}); }, QString());
    }
    QList<QPair<QString, QVariantList>> runs;
};

std::atomic<bool> loading{false};
bool loadingProbe(WorkContext *)
{
    return loading.load();
}

} // namespace

class TstOperateSystem : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    WorkContext *m_context = nullptr;
    OSCPort *m_port = nullptr;

    bool route(const QString &address, const QVariantList &args = {})
    {
        OSCMessage message(address, args);
        return m_port->routeOSCMessage(&message, QDateTime());
    }

    // The messages as one datagram, read and routed as the reader thread
    // does: one bundle, or a plain message for one.
    void routeDatagram(const QList<QPair<QString, QVariantList>> &messages)
    {
        QByteArray bytes;
        if (messages.size() == 1) {
            bytes = OSCMessage(messages.first().first, messages.first().second).toByteArray();
        } else {
            OSCBundle bundle;
            for (const auto &m : messages)
                bundle.addPacket(new OSCMessage(m.first, m.second));
            bytes = bundle.toByteArray();
        }
        m_port->routeDatagram(bytes.constData(), bytes.size());
    }

private slots:
    void initTestCase()
    {
        OSCListener::setProjectLoadingProbe(loadingProbe);
    }

    void init()
    {
        m_context = new WorkContext;
        m_port = new OSCPort(QHostAddress::LocalHost, QHostAddress::LocalHost, 0);
        m_context->setOscInputPort(m_port);
    }

    void cleanup()
    {
        delete m_port;
        delete m_context;
        loading = false;
    }

    void workRunsOnLaterPassesOfTheGuiLoop()
    {
        Module module(m_context);
        module.add("/m/level");
        QVERIFY(route("/m/level", {0.5}));
        QVERIFY(module.runs.isEmpty());
        QCoreApplication::processEvents(); // the posted call, which queues the work
        QCoreApplication::processEvents(); // the work
        QTRY_COMPARE(module.runs.size(), 1);
        QCOMPARE(module.runs.first().second, QVariantList({0.5}));
        QVERIFY(!route("/m/other"));
        QVERIFY(!route("/m/LEVEL")); // exact and case-sensitive
    }

    // Calls run in arrival order; a value setting of the port takes the
    // place of the waiting value of its address as long as no command was
    // asked since. "!" marks work asked through the controller (a key or
    // MIDI) instead of the port.
    void queuedCallsKeepTheirMeaning_data()
    {
        QTest::addColumn<QStringList>("sent");  // address=value, value "-" for none
        QTest::addColumn<QStringList>("run");
        QTest::newRow("repeated trigger runs twice") << QStringList{"/m/go=-", "/m/go=-"}
                                                     << QStringList{"/m/go=-", "/m/go=-"};
        QTest::newRow("two toggles flip twice") << QStringList{"/m/play=-1", "/m/play=-1"}
                                                << QStringList{"/m/play=-1", "/m/play=-1"};
        QTest::newRow("values of one address fold into the last")
            << QStringList{"/m/a=1", "/m/a=2", "/m/a=3"} << QStringList{"/m/a=3"};
        QTest::newRow("interleaved addresses fold into one value each, where the first stood")
            << QStringList{"/m/a=1", "/m/b=2", "/m/a=3", "/m/b=4", "/m/a=5"} << QStringList{"/m/a=5", "/m/b=4"};
        QTest::newRow("a trigger between values keeps both values")
            << QStringList{"/m/a=1", "/m/go=-", "/m/a=2"} << QStringList{"/m/a=1", "/m/go=-", "/m/a=2"};
        QTest::newRow("a toggle between values keeps both values")
            << QStringList{"/m/a=1", "/m/play=-1", "/m/a=2"} << QStringList{"/m/a=1", "/m/play=-1", "/m/a=2"};
        QTest::newRow("values fold on each side of a command, never across it")
            << QStringList{"/m/a=1", "/m/b=1", "/m/a=2", "/m/go=-", "/m/b=2", "/m/a=3", "/m/b=3", "/m/a=4"}
            << QStringList{"/m/a=2", "/m/b=1", "/m/go=-", "/m/b=3", "/m/a=4"};
        QTest::newRow("a value before a command is not folded into by one after it")
            << QStringList{"/m/a=1", "/m/go=-", "/m/b=1", "/m/a=2", "/m/b=2", "/m/a=3"}
            << QStringList{"/m/a=1", "/m/go=-", "/m/b=2", "/m/a=3"};
        QTest::newRow("a key's value of the same address between keeps its place")
            << QStringList{"/m/a=1", "!/m/a=5", "/m/a=2"} << QStringList{"/m/a=1", "/m/a=5", "/m/a=2"};
        QTest::newRow("a key's value of another address is no command")
            << QStringList{"/m/a=1", "!/m/b=5", "/m/a=2"} << QStringList{"/m/a=2", "/m/b=5"};
        QTest::newRow("a key's trigger is a command")
            << QStringList{"/m/a=1", "!/m/go=-", "/m/a=2"} << QStringList{"/m/a=1", "/m/go=-", "/m/a=2"};
    }

    void queuedCallsKeepTheirMeaning()
    {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, run);
        Module module(m_context);
        module.add("/m/a");
        module.add("/m/b");
        module.addKind("/m/go", {});
        module.addKind("/m/play", {ControlArgKind::Toggle});
        for (QString message : sent) {
            const bool fromController = message.startsWith('!');
            if (fromController)
                message.remove(0, 1);
            const QStringList parts = message.split('=');
            const QVariantList args = parts[1] == "-" ? QVariantList() : QVariantList{parts[1].toInt()};
            if (fromController)
                QVERIFY(OperateSystemController::instance()->execute(parts[0], args));
            else
                QVERIFY(route(parts[0], args));
        }
        QCOMPARE(module.pendingCallCount(), run.size());
        QTRY_COMPARE(module.runs.size(), run.size());
        QCoreApplication::processEvents();
        QStringList got;
        for (const auto &r : module.runs)
            got << r.first + "=" + (r.second.isEmpty() ? QString("-") : r.second.first().toString());
        QCOMPARE(got, run);
        QCOMPARE(module.pendingCallCount(), 0);
    }

    // The same when the port's messages come as bundles (those between two
    // asks of the controller in one): a datagram's messages fold and keep
    // their order as if they had come one by one.
    void bundledCallsKeepTheirMeaning_data()
    {
        queuedCallsKeepTheirMeaning_data();
    }

    void bundledCallsKeepTheirMeaning()
    {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, run);
        Module module(m_context);
        module.add("/m/a");
        module.add("/m/b");
        module.addKind("/m/go", {});
        module.addKind("/m/play", {ControlArgKind::Toggle});
        QList<QPair<QString, QVariantList>> bundle;
        for (QString message : sent) {
            const bool fromController = message.startsWith('!');
            if (fromController)
                message.remove(0, 1);
            const QStringList parts = message.split('=');
            const QVariantList args = parts[1] == "-" ? QVariantList() : QVariantList{parts[1].toInt()};
            if (fromController) {
                if (!bundle.isEmpty())
                    routeDatagram(bundle);
                bundle.clear();
                QVERIFY(OperateSystemController::instance()->execute(parts[0], args));
            } else {
                bundle.append({parts[0], args});
            }
        }
        if (!bundle.isEmpty())
            routeDatagram(bundle);
        QCOMPARE(module.pendingCallCount(), run.size());
        QTRY_COMPARE(module.runs.size(), run.size());
        QCoreApplication::processEvents();
        QStringList got;
        for (const auto &r : module.runs)
            got << r.first + "=" + (r.second.isEmpty() ? QString("-") : r.second.first().toString());
        QCOMPARE(got, run);
    }

    // A message of a bundle whose address comes only with the module's
    // rebuild waits for it in its place: the bundle's value before it runs
    // first, the value of the same address after it is not folded across it
    // and runs after it, and a plain value of another module goes on.
    void bundleAroundAnAddressToComeKeepsItsOrder()
    {
        Module module(m_context);
        Module other(m_context);
        module.add("/m/a");
        other.add("/o/x");
        module.setRebuildDue(true);
        routeDatagram({{"/m/a", {1}}, {"/m/new", {5}}, {"/m/a", {2}}, {"/o/x", {3}}});
        QTRY_COMPARE(other.runs.size(), 1);
        QCOMPARE(module.runs, (QList<QPair<QString, QVariantList>>{{"/m/a", {1}}}));
        module.add("/m/new");
        module.setRebuildDue(false);
        QTRY_COMPARE(module.runs.size(), 3);
        QCOMPARE(module.runs,
                 (QList<QPair<QString, QVariantList>>{{"/m/a", {1}}, {"/m/new", {5}}, {"/m/a", {2}}}));
        QCOMPARE(other.runs, (QList<QPair<QString, QVariantList>>{{"/o/x", {3}}}));
    }

    // A flood of commands that the GUI thread cannot follow is capped: the
    // commands beyond the cap are dropped, with one log line.
    void floodOfCommandsBeyondTheCapDropsTheNewCommands()
    {
        Module module(m_context);
        module.addKind("/m/go", {});
        QStringList log;
        static QStringList *seen = nullptr;
        seen = &log;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { seen->append(text); });
        const int cap = ControlWorkQueue::MaxPortWaiting;
        for (int i = 0; i < cap + 50; ++i)
            route("/m/go", {i});
        qInstallMessageHandler(previous);
        seen = nullptr;
        QCOMPARE(log.filter("commands are dropped").size(), 1);
        QVERIFY2(log.filter("first dropped: /m/go").size() == 1, qPrintable(log.join('\n')));
        QCOMPARE(module.pendingCallCount(), cap);
        QTRY_COMPARE_WITH_TIMEOUT(module.runs.size(), cap, 20000);
        QCoreApplication::processEvents();
        QCOMPARE(module.runs.size(), cap);
        QCOMPARE(module.runs.first().second, QVariantList({0}));
        QCOMPARE(module.runs.last().second, QVariantList({cap - 1}));
    }

    // A desk sends a round of values of many addresses, then a command, round
    // after round, faster than the GUI thread follows: more than the cap
    // waits. What goes at the cap is an older value whose address has a
    // newer one waiting (said once in the log); every command and the newest
    // value of every address run, in the order sent. Then more addresses
    // than the cap send one value each after a command: all of them run.
    void floodBeyondTheCapNeverDropsTheNewestValue()
    {
        constexpr int Addresses = 100;
        constexpr int Rounds = 60; // 6060 calls: past the cap
        const int cap = ControlWorkQueue::MaxPortWaiting;
        Module module(m_context);
        module.addKind("/m/go", {});
        auto addressOf = [](int i) { return QStringLiteral("/m/v%1").arg(i); };
        for (int i = 0; i < cap + 10; ++i)
            module.add(addressOf(i));
        QStringList log;
        static QStringList *seen = nullptr;
        seen = &log;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { seen->append(text); });
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < Addresses; ++i)
                QVERIFY(route(addressOf(i), {round}));
            QVERIFY(route("/m/go", {round}));
        }
        qInstallMessageHandler(previous);
        seen = nullptr;
        QCOMPARE(log.filter("values that a newer value of their address follows are dropped").size(), 1);
        QVERIFY(log.filter("commands are dropped").isEmpty());
        QVERIFY(module.pendingCallCount() <= cap);
        QTRY_COMPARE_WITH_TIMEOUT(module.pendingCallCount(), 0, 20000);
        QCoreApplication::processEvents();

        // Every command ran, in order; each address's last run is its newest
        // value, after the last command but one.
        QList<int> commands;
        QHash<QString, int> lastValue;
        QHash<QString, int> lastAt;
        int lastCommandAt = -1;
        for (int k = 0; k < module.runs.size(); ++k) {
            const auto &r = module.runs.at(k);
            if (r.first == "/m/go") {
                commands << r.second.first().toInt();
                lastCommandAt = k;
            } else {
                lastValue[r.first] = r.second.first().toInt();
                lastAt[r.first] = k;
            }
        }
        QList<int> allCommands;
        for (int round = 0; round < Rounds; ++round)
            allCommands << round;
        QCOMPARE(commands, allCommands);
        QCOMPARE(lastValue.size(), Addresses);
        for (int i = 0; i < Addresses; ++i) {
            QCOMPARE(lastValue.value(addressOf(i)), Rounds - 1);
            QVERIFY(lastAt.value(addressOf(i)) < lastCommandAt);
        }

        // No older value waits any more: a value of each of more addresses
        // than the cap is newest, and none goes.
        module.runs.clear();
        QVERIFY(route("/m/go", {-1}));
        for (int i = 0; i < cap + 10; ++i)
            QVERIFY(route(addressOf(i), {7}));
        QCOMPARE(module.pendingCallCount(), cap + 11);
        QTRY_COMPARE_WITH_TIMEOUT(module.runs.size(), cap + 11, 20000);
        for (int i = 0; i < cap + 10; ++i)
            QCOMPARE(module.runs.at(i + 1), qMakePair(addressOf(i), QVariantList({7})));
    }

    void itemClearedAfterPostIsNotRun()
    {
        Module module(m_context);
        module.add("/m/a");
        QVERIFY(route("/m/a", {1}));
        module.clearOperatedItems();
        // The call was posted to this thread: delivering what is posted runs
        // it now if it runs at all.
        QCoreApplication::processEvents();
        QVERIFY(module.runs.isEmpty());

        // A rebuilt item under the same address gets the newer message.
        module.add("/m/a");
        QVERIFY(route("/m/a", {2}));
        QTRY_COMPARE(module.runs.size(), 1);
        QCOMPARE(module.runs.first().second, QVariantList({2}));
    }

    // Keys and MIDI ask work of items in two modules: a snapshot, a value,
    // the other module's value, the snapshot again. A rebuild runs what
    // waits before the items go: in the order it was asked, one call at a
    // time, each after the one asked before it.
    void waitingWorkRunsInTheOrderAsked()
    {
        auto *controller = OperateSystemController::instance();
        QStringList order;
        auto logTo = [&order](const QString &name) {
            return [&order, name](const QVariantList &args) { order << name + "=" + args.value(0).toString(); };
        };
        Module module(m_context);
        Module other(m_context);
        module.addOperatedItem("/o/snapshot", {ControlArgKind::Integer}, logTo("snapshot"), QString());
        module.addOperatedItem("/o/value", {ControlArgKind::Double}, logTo("value"), QString());
        other.addOperatedItem("/o/other", {ControlArgKind::Double}, logTo("other"), QString());
        QVERIFY(controller->execute("/o/snapshot", {1}));
        QVERIFY(controller->execute("/o/value", {0.5}));
        QVERIFY(controller->execute("/o/other", {2}));
        QVERIFY(controller->execute("/o/snapshot", {0}));
        QVERIFY(order.isEmpty()); // on a later pass of the event loop
        module.runWaitingWork();
        const QStringList asked{"snapshot=1", "value=0.5", "other=2", "snapshot=0"};
        QCOMPARE(order, asked);
        QCoreApplication::processEvents();
        QCOMPARE(order, asked);

        // Left to the event loop, the same order.
        order.clear();
        QVERIFY(controller->execute("/o/other", {3}));
        QVERIFY(controller->execute("/o/snapshot", {2}));
        QVERIFY(controller->execute("/o/other", {4}));
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, QStringList({"other=3", "snapshot=2", "other=4"}));
    }

    // Work that waits names its item by address: an item rebuilt under the
    // address runs it; an address that went drops it, and the log says so.
    void waitingWorkFindsItsAddressAgain()
    {
        auto *controller = OperateSystemController::instance();
        QStringList order;
        Module module(m_context);
        module.addOperatedItem("/o/a", {ControlArgKind::Double},
                               [&order](const QVariantList &args) { order << "old=" + args.value(0).toString(); },
                               QString());
        QVERIFY(controller->execute("/o/a", {0.25}));
        module.clearOperatedItems();
        module.addOperatedItem("/o/a", {ControlArgKind::Double},
                               [&order](const QVariantList &args) { order << "new=" + args.value(0).toString(); },
                               QString());
        QTRY_COMPARE(order, QStringList({"new=0.25"}));

        static QStringList *seen = nullptr;
        QStringList log;
        seen = &log;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { seen->append(text); });
        QVERIFY(controller->execute("/o/a", {0.5}));
        module.clearOperatedItems();
        module.runWaitingWork();
        qInstallMessageHandler(previous);
        seen = nullptr;
        QCOMPARE(order, QStringList({"new=0.25"}));
        QVERIFY2(log.contains("/o/a: not run, the address no longer exists."), qPrintable(log.join('\n')));
    }

    // The port remembers where an address led; that must follow the tables:
    // an item replaced under its address, then the address held by another
    // module.
    void rememberedRoutesFollowChanges()
    {
        Module first(m_context);
        first.add("/m/a");
        QVERIFY(route("/m/a", {1}));
        QTRY_COMPARE(first.runs.size(), 1);
        first.add("/m/a"); // replaces and deletes the item
        QVERIFY(route("/m/a", {2}));
        QTRY_COMPARE(first.runs.size(), 2);
        QCOMPARE(first.runs.last().second, QVariantList({2}));

        first.clearOperatedItems();
        QVERIFY(!route("/m/a", {3}));
        Module second(m_context);
        second.add("/m/a");
        QVERIFY(route("/m/a", {4}));
        QTRY_COMPARE(second.runs.size(), 1);
        QCOMPARE(second.runs.first().second, QVariantList({4}));
        QCOMPARE(first.runs.size(), 2);
    }

    // The same through the reader, which hands out one shared string for an
    // address it reads again: what the port remembers of that string must
    // follow the tables too. Many addresses are read in turn, so that the
    // reader's and the port's remembered entries are also replaced.
    void rememberedRoutesOfReadAddressesFollowChanges()
    {
        auto addressOf = [](int i) { return QStringLiteral("/m/p%1").arg(i); };
        constexpr int Count = 1500;
        Module first(m_context);
        for (int i = 0; i < Count; ++i)
            first.add(addressOf(i));
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < Count; ++i)
                routeDatagram({{addressOf(i), {round}}});
        }
        QTRY_COMPARE(first.runs.size(), Count);
        QHash<QString, QVariantList> last;
        for (const auto &r : first.runs)
            last.insert(r.first, r.second);
        QCOMPARE(last.size(), Count);
        for (int i = 0; i < Count; ++i)
            QCOMPARE(last.value(addressOf(i)), QVariantList({1}));

        first.runs.clear();
        routeDatagram({{addressOf(7), {2}}});
        QTRY_COMPARE(first.runs.size(), 1);
        first.add(addressOf(7)); // replaces and deletes the item
        routeDatagram({{addressOf(7), {3}}});
        QTRY_COMPARE(first.runs.size(), 2);
        QCOMPARE(first.runs.last(), qMakePair(addressOf(7), QVariantList({3})));

        first.clearOperatedItems();
        Module second(m_context);
        second.add(addressOf(7));
        routeDatagram({{addressOf(7), {4}}});
        QTRY_COMPARE(second.runs.size(), 1);
        QCOMPARE(second.runs.first().second, QVariantList({4}));
        QCOMPARE(first.runs.size(), 2);
    }

    void declinedWhileProjectLoads()
    {
        Module module(m_context);
        module.add("/m/a");
        loading = true;
        QVERIFY(!route("/m/a", {1}));
        loading = false;
        QVERIFY(route("/m/a", {1}));
    }

    void dispatchKeysFollowItems()
    {
        {
            Module module(m_context);
            module.setOSCPrefix("/m/");
            module.add("/m/a");
            module.add("/m/b");
            module.addAlias("/m/a", "/alias/a");
            module.addAlias("/m/none", "/alias/none"); // not held: nothing
            QCOMPARE(m_port->dispatchKeyCount(), 4);
            QVERIFY(route("/alias/a", {3}));
            QVERIFY(!route("/alias/none"));

            module.clearOperatedItems();
            QCOMPARE(m_port->dispatchKeyCount(), 1); // the prefix stays
            QVERIFY(!route("/m/a"));
            module.add("/m/c");
            QCOMPARE(m_port->dispatchKeyCount(), 2);
        }
        // The destroyed module left nothing in the port.
        QCOMPARE(m_port->dispatchKeyCount(), 0);
        QVERIFY(!route("/m/c"));
        QCoreApplication::processEvents();
    }

    // Only the listener holding the exact address takes it, whichever key the
    // port's walk meets first.
    void exactHolderTakesTheMessage()
    {
        Module prefixOnly(m_context);
        prefixOnly.setOSCPrefix("/shared/");
        Module holder(m_context);
        holder.add("/shared/x");
        QVERIFY(route("/shared/x", {1}));
        QTRY_COMPARE(holder.runs.size(), 1);
        QVERIFY(prefixOnly.runs.isEmpty());
    }

    void remotePowerNeedsTheSetting()
    {
        Module module(m_context);
        OperatedItem *restart = module.add("/korbo/system/restartserver");
        QVERIFY(restart->isPowerControl());
        SettingsStore::instance()->setValue("ALLOW_REMOTE_POWER", false);
        QVERIFY(route("/korbo/system/restartserver")); // taken, refused
        // Calls run in arrival order: once one routed after it has run, the
        // refused one would have run before.
        module.add("/m/after");
        QVERIFY(route("/m/after", {1}));
        QTRY_COMPARE(module.runs.size(), 1);
        QCOMPARE(module.runs.first().first, QStringLiteral("/m/after"));

        SettingsStore::instance()->setValue("ALLOW_REMOTE_POWER", true);
        QVERIFY(route("/korbo/system/restartserver"));
        QTRY_COMPARE(module.runs.size(), 2);
        QCOMPARE(module.runs.last().first, QStringLiteral("/korbo/system/restartserver"));
        SettingsStore::instance()->remove("ALLOW_REMOTE_POWER");

        // Keys and MIDI on the machine itself go through execute().
        QVERIFY(OperateSystemController::instance()->execute("/korbo/system/restartserver", {}));
        QTRY_COMPARE(module.runs.size(), 3);
    }

    void executeValueAndAliases()
    {
        auto *controller = OperateSystemController::instance();
        Module first(m_context);
        Module later(m_context);
        first.add("/c/same");
        later.add("/c/same");
        OperatedItem *item = later.add("/c/valued");
        item->setGetter([](const QString &address) { return QVariant(address + "!"); });
        later.addAlias("/c/valued", "/c/alias");

        QVERIFY(controller->execute("/c/same", {1}));
        QTRY_COMPARE(later.runs.size(), 1);
        QVERIFY(first.runs.isEmpty()); // the module registered later wins

        QVERIFY(controller->execute("/c/alias", {2}));
        QTRY_COMPARE(later.runs.size(), 2);
        QCOMPARE(later.runs[1].first, QString("/c/valued")); // the item's work
        QCOMPARE(controller->value("/c/alias"), QVariant("/c/alias!"));
        QCOMPARE(controller->value("/c/same"), QVariant());
        QVERIFY(!controller->execute("/c/none", {}));
        QVERIFY(!controller->value("/c/none").isValid());
    }

    void aliasRunsWithTheAliasAddress()
    {
        Module module(m_context);
        OperatedItem *item = module.add("/r/a");
        module.addAlias("/r/a", "/r/b");
        QCOMPARE(item->aliases(), QStringList({"/r/b"}));
        QStringList seen;
        // run() is what the controller and OSC call, with the used address.
        connect(item, &OperatedItem::doSetWork, this, [&](const QVariantList &) { seen << "work"; });
        QVERIFY(OperateSystemController::instance()->execute("/r/b", {}));
        QTRY_COMPARE(seen.size(), 1);
    }

    // Two different addresses with the same 32-bit hash must not reach each
    // other's items.
    void cacheKeysAreFullAddresses()
    {
        QHash<uint, QString> byHash;
        QString first;
        QString second;
        // Random characters over the whole 16-bit range, so the 32-bit hash
        // sees enough varying bits for the birthday bound to apply.
        QRandomGenerator random(12345);
        for (int i = 0; i < 2000000 && second.isEmpty(); ++i) {
            QString address = QStringLiteral("/h/");
            for (int c = 0; c < 3; ++c)
                address += QChar(ushort(0x100 + random.bounded(0xD000)));
            const uint h = qHash(address, 0);
            auto it = byHash.constFind(h);
            if (it != byHash.constEnd()) {
                first = it.value();
                second = address;
            }
            byHash.insert(h, address);
        }
        if (second.isEmpty())
            QSKIP("no hash collision found");
        Module module(m_context);
        module.add(first);
        auto *controller = OperateSystemController::instance();
        // The colliding address reaches no item: it is said not to exist,
        // at once or once what waits has run.
        controller->execute(second, {});
        module.runWaitingWork();
        QVERIFY(module.runs.isEmpty());
        QVERIFY(controller->execute(first, {}));
    }

    void systemChangedOnceAfterABurst()
    {
        auto *controller = OperateSystemController::instance();
        QSignalSpy changed(controller, &OperateSystemController::systemChanged);
        QTest::qWait(OperateSystemController::ChangeDelayMs + 100); // earlier bursts settle
        changed.clear();
        Module module(m_context);
        for (int i = 0; i < 50; ++i)
            module.add(QStringLiteral("/burst/%1").arg(i));
        QCOMPARE(changed.count(), 0);
        // The bound is only against a hang: a busy machine may run the
        // timer late.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, OperateSystemController::ChangeDelayMs + 20000);
        QTest::qWait(OperateSystemController::ChangeDelayMs + 100);
        QCOMPARE(changed.count(), 1);

        // Invalidations from another thread reach the GUI thread's timer.
        changed.clear();
        QThread *other = QThread::create([controller] { controller->invalidCache(); });
        other->start();
        other->wait();
        delete other;
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, OperateSystemController::ChangeDelayMs + 20000);
    }

    void itemDetails()
    {
        Module module(m_context);
        OperatedItem *item = module.add("/d/x");
        QCOMPARE(item->displayDescription(), QString("<b>/d/x f</b>, where f from 0.0 to 1.0"));
        module.addDisplayAlias("/d/x", "/d/[Slice 1]/x");
        QCOMPARE(item->displayAddress(), QString("/d/[Slice 1]/x"));
        QCOMPARE(item->address(), QString("/d/x"));
        QVERIFY(!item->value("/d/x").isValid());

        auto *controller = OperateSystemController::instance();
        QSignalSpy itemChanged(controller, &OperateSystemController::operatedItemChanged);
        emit item->changing();
        QCOMPARE(itemChanged.count(), 1);
        QCOMPARE(itemChanged.first().first().toString(), QString("/d/x"));
        QCOMPARE(controlArgKindsFor(QMetaType::ULongLong), QList<ControlArgKind>({ControlArgKind::Integer}));
        QCOMPARE(controlArgKindsFor(QMetaType::QColor), QList<ControlArgKind>());
    }
};

KORBO_TEST_GUILESS_MAIN(TstOperateSystem)
#include "tst_operatesystem.moc"
