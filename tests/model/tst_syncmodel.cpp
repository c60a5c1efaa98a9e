/*
 * Exercises the sync model inside one process, with a fake link in place of a real network. A
 * command sent by an item goes out through its device to linked peers, to registered devices on
 * the same channel if the sender is that channel's master, and through the network stub to the
 * slaves. Incoming packets take the reverse way and end in an item's apply(), which the recording
 * items turn into a list to count. SyncNetwork and SyncController are reached through instance(),
 * so the tests share them, and the fake network must be installed before devices that depend on it
 * are set up.
 */
#include "model/AreaSource.h"
#include "model/sync/DefaultSyncItem.h"
#include "model/sync/NetworkStubSyncDevice.h"
#include "model/sync/SyncController.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"
#include "model/sync/SyncNetwork.h"
#include "tests/support/TestMain.h"

#include <QtEndian>

namespace {

// An item that records what it is given.
class RecordingItem : public SyncItemBase
{
public:
    // Tests create these with new and mostly leave them to their device, which deletes its items
    // when it goes.
    RecordingItem(SyncDeviceBase *device, int subItem, double rate = 0.0)
        : SyncItemBase(device)
        , rate(rate)
    {
        setSubItem(subItem);
    }
    // Records without acting, so the list size is the number of packets delivered to this item.
    void apply(const SyncPacket &packet) override { applied.append(packet); }
    double frameRate() const override { return rate; }
    double rate;
    QList<SyncPacket> applied;
};

// A device with the deck device's master rules: it may take the master role
// while the network is off or this machine is the network master.
class DeckLikeDevice : public SyncDeviceBase
{
public:
    bool mayTakeMaster() const override
    {
        return !SyncNetwork::instance()->isEnabled() || SyncNetwork::instance()->isMaster();
    }
    bool yieldsMaster() const override { return true; }
    bool mayLoseMaster() const override { return true; }
};

// A network controller as seen through the link: its state and what it sent.
struct FakeNetwork
{
    // The defaults describe a slave: network on, not master, attached to a master with a random
    // id.
    bool enabled = true;
    bool master = false;
    QUuid attachedMaster = QUuid::createUuid();
    QList<QPair<QByteArray, bool>> sent;

    void install()
    {
        // The callbacks read the fields at call time, so a test can change the role later without
        // installing again.
        SyncNetwork::Link link;
        link.enabled = [this] { return enabled; };
        link.isMaster = [this] { return master; };
        link.attachedMasterId = [this] { return attachedMaster; };
        link.sendToSlaves = [this](const QByteArray &payload, bool acknowledged) {
            sent.append({payload, acknowledged});
        };
        SyncNetwork::instance()->install(link);
    }
    // The callbacks hold this object's address, so they must be removed before it dies. Tests
    // declare the network first, which destroys the devices before it.
    ~FakeNetwork() { SyncNetwork::instance()->uninstall(); }
};

class PlainSource : public AreaSource
{
public:
    PlainSource()
        : AreaSource(nullptr, QStringLiteral("p"), QStringLiteral("p"))
    {
    }
    QString caption() const override { return QStringLiteral("Plain"); }
    QString typeName() const override { return QStringLiteral("Plain"); }
    // Playing means that the time line is running, which lets a test see a repeated start being
    // ignored.
    bool isPlaying() const override { return timeLineRuns(); }
    bool timeLineRuns() const { return const_cast<PlainSource *>(this)->timeLine()->state() == QTimeLine::Running; }
};

// Least significant byte first: le(7, 4) gives 07 00 00 00. Keep bytes at 8 or less, as a shift by
// 64 is undefined.
QByteArray le(quint64 v, int bytes)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Position -1 is what the tests also pass when a command carries no position. The device id is
// left unset, so delivery in these tests cannot depend on it.
SyncPacket packetFor(int command, int channel, int subItem)
{
    SyncPacket p;
    p.command = command;
    p.channel = qint16(channel);
    p.subItem = qint16(subItem);
    p.position = -1;
    return p;
}

} // namespace

class TestSyncModel : public QObject
{
    Q_OBJECT
private slots:
    void packetBytes();
    void itemsApplyTheirSubItemOnly();
    void channelMasterPublishes_data();
    void channelMasterPublishes();
    void takeMasterFollowsTheNetworkRole();
    void stubSendsToSlavesOnTheMaster();
    void stubOnASlave_data();
    void stubOnASlave();
    void readyCountsItemsAtTheMasterRate();
    void defaultItemFollowsStartStopToBegin();
    void sourceLetsGoOfAnItemItsDeviceDeletes();
};

void TestSyncModel::packetBytes()
{
    // Distinct bytes in each field make a swapped or shifted field visible in the comparison.
    const QUuid id(0x11223344, 0x5566, 0x7788, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01);
    SyncPacket p;
    p.setDevice(id);
    p.position = 0x0102030405060708LL;
    p.command = SyncCommand::Seek;
    p.value = -2;
    p.channel = 3;
    p.subItem = -1;

    QByteArray expected;
    // The first three id fields are little-endian and the last eight bytes keep their order.
    expected += QByteArray::fromHex("44332211" "6655" "8877" "99AABBCCDDEEF001");
    expected += le(0x0102030405060708ULL, 8);
    // The 4-byte command is followed by 4 zero bytes, so that the 8-byte value starts at offset
    // 32.
    expected += le(7, 4) + QByteArray(4, 0);
    expected += QByteArray::fromHex("FEFFFFFFFFFFFFFF");
    expected += QByteArray::fromHex("0300") + QByteArray::fromHex("FFFF");
    // The sum is 16 id + 8 position + 8 command and padding + 8 value + 4 channel and sub item +
    // 12 zero bytes = 56.
    expected += QByteArray(12, 0);
    QCOMPARE(expected.size(), 56);
    QCOMPARE(p.toBytes().toHex(), expected.toHex());

    SyncPacket back;
    QVERIFY(back.fromBytes(expected));
    QCOMPARE(back.device(), id);
    QCOMPARE(back.subItem, qint16(-1));
    QCOMPARE(back.value, qint64(-2));
    // Sizes just below and above 56 must be refused. The 7F filling would show up in command if
    // anything were copied before the size check.
    for (int size : {0, 55, 57}) {
        SyncPacket untouched;
        QVERIFY(!untouched.fromBytes(QByteArray(size, '\x7F')));
        QCOMPARE(untouched.command, 0);
    }
}

void TestSyncModel::itemsApplyTheirSubItemOnly()
{
    SyncDeviceBase device;
    auto *deckItem = new RecordingItem(&device, -1);
    auto *child = new RecordingItem(&device, 0);
    // An item's packet carries its device and sub item; START's value is the sub item.
    deckItem->sendCommand(SyncCommand::Start, deckItem->subItem(), -1);
    QCOMPARE(deckItem->packet().device(), device.id());
    QCOMPARE(deckItem->packet().subItem, qint16(-1));

    SyncPacket p = packetFor(SyncCommand::Stop, 0, 0);
    QByteArray bytes = p.toBytes();
    // Bytes 42 and 43 hold the sub item, so FF FF turns the 0 into -1 in the raw form.
    bytes[42] = char(0xFF);
    bytes[43] = char(0xFF);
    QVERIFY(p.fromBytes(bytes));
    device.input(p);
    // One packet, not two: the item's own START above did not come back to it. The child with sub
    // item 0 gets nothing, so -1 is matched as a value and not as a wildcard.
    QCOMPARE(deckItem->applied.size(), 1);
    QCOMPARE(child->applied.size(), 0);
}

void TestSyncModel::channelMasterPublishes_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("master");
    QTest::addColumn<bool>("receiverEnabled");
    QTest::addColumn<bool>("received");
    // The first row meets all three conditions: a channel other than 0, a sender that is master
    // and a receiver that is enabled. The others break one apiece.
    QTest::newRow("channel 1 master") << 1 << true << true << true;
    QTest::newRow("channel 0 never publishes") << 0 << true << true << false;
    QTest::newRow("not master") << 1 << false << true << false;
    QTest::newRow("receiver disabled") << 1 << true << false << false;
}

void TestSyncModel::channelMasterPublishes()
{
    QFETCH(int, channel);
    QFETCH(bool, master);
    QFETCH(bool, receiverEnabled);
    QFETCH(bool, received);
    SyncDeviceBase sender;
    SyncDeviceBase receiver;
    SyncDeviceBase peer;
    // The peer is left unregistered, so it can hear the sender through the link alone.
    sender.registerDevice();
    receiver.registerDevice();
    sender.setChannel(channel);
    receiver.setChannel(channel);
    sender.setEnabled(true);
    sender.setMaster(master);
    receiver.setEnabled(receiverEnabled);
    SyncDeviceBase::linkDevices(&sender, &peer);
    // All three items use sub item 2, so a missing packet can be blamed on the channel rules and
    // not on sub item matching.
    auto *out = new RecordingItem(&sender, 2);
    auto *in = new RecordingItem(&receiver, 2);
    auto *peerItem = new RecordingItem(&peer, 2);

    out->sendCommand(SyncCommand::ToBegin, 0, -1);
    // Peers always hear what a device outputs, unstamped.
    QCOMPARE(peerItem->applied.size(), 1);
    // The channel number is put on the copy that goes to the channel, so the peer still sees 0
    // even when the sender is on channel 1.
    QCOMPARE(peerItem->applied.first().channel, qint16(0));
    QCOMPARE(in->applied.size(), received ? 1 : 0);
    if (received) {
        QCOMPARE(in->applied.first().channel, qint16(channel));
        QCOMPARE(in->applied.first().command, int(SyncCommand::ToBegin));
    }
    // The sender must not receive its own command back.
    QCOMPARE(out->applied.size(), 0);
}

void TestSyncModel::takeMasterFollowsTheNetworkRole()
{
    FakeNetwork network;
    for (bool thisIsMaster : {true, false}) {
        network.master = thisIsMaster;
        // Installed before the deck and stub exist, so they are set up under the role of this
        // pass.
        network.install();
        DeckLikeDevice deck;
        deck.registerDevice();
        auto *stub = new NetworkStubSyncDevice(&deck);
        stub->registerDevice();
        // On the master machine the stub is not master and the deck may take
        // the role; on a slave the stub holds it and refuses to yield.
        QCOMPARE(stub->isMaster(), !thisIsMaster);
        // Nothing here calls setEnabled(), so both devices must become enabled by being created
        // and registered with a stub.
        QCOMPARE(stub->isEnabled(), true);
        QCOMPARE(deck.isEnabled(), true);
        QCOMPARE(SyncController::instance()->takeMaster(&deck), thisIsMaster);
        QCOMPARE(deck.isMaster(), thisIsMaster);
    }
    // An unregistered device never becomes master.
    network.enabled = false;
    network.install();
    // With the network off, mayTakeMaster() returns true, so the refusal can come only from the
    // missing registration.
    DeckLikeDevice loose;
    QVERIFY(!SyncController::instance()->takeMaster(&loose));
}

void TestSyncModel::stubSendsToSlavesOnTheMaster()
{
    FakeNetwork network;
    network.master = true;
    network.install();
    DeckLikeDevice deck;
    deck.registerDevice();
    auto *stub = new NetworkStubSyncDevice(&deck);
    stub->registerDevice();
    auto *item = new RecordingItem(&deck, 1);

    // The item belongs to the deck, and the stub made for the deck passes its output on to the
    // fake link.
    item->sendCommand(SyncCommand::Start, 1, -1);
    item->sendCommand(SyncCommand::Timestamp, 0, 1234);
    QCOMPARE(network.sent.size(), 2);
    SyncPacket sent;
    // The payload is decoded again to show that the stub sent the full packet, with the deck's id
    // and the item's sub item.
    QVERIFY(sent.fromBytes(network.sent[0].first));
    QCOMPARE(sent.command, int(SyncCommand::Start));
    QCOMPARE(sent.subItem, qint16(1));
    QCOMPARE(sent.device(), deck.id());
    QCOMPARE(network.sent[0].second, true);  // acknowledged
    QCOMPARE(network.sent[1].second, false); // time stamps go as plain datagrams
    QVERIFY(sent.fromBytes(network.sent[1].first));
    QCOMPARE(sent.position, qint64(1234));

    // A slave sends nothing back.
    network.master = false;
    // The link reads the changed role directly, so the count staying at 2 shows that the role is
    // checked when sending and not just at setup.
    item->sendCommand(SyncCommand::Stop, 1, -1);
    QCOMPARE(network.sent.size(), 2);
}

void TestSyncModel::stubOnASlave_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fromMaster");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("applied");
    QTest::newRow("packet of the master") << 56 << true << 0 << true;
    QTest::newRow("55 bytes") << 55 << true << 0 << false;
    QTest::newRow("57 bytes") << 57 << true << 0 << false;
    QTest::newRow("another sender") << 56 << false << 0 << false;
    // The deck is never given a channel and accepts packets with channel 0, so 2 does not match.
    QTest::newRow("another channel") << 56 << true << 2 << false;
}

void TestSyncModel::stubOnASlave()
{
    QFETCH(int, size);
    QFETCH(bool, fromMaster);
    QFETCH(int, channel);
    QFETCH(bool, applied);
    FakeNetwork network;
    network.install();
    DeckLikeDevice deck;
    deck.registerDevice();
    auto *stub = new NetworkStubSyncDevice(&deck);
    stub->registerDevice();
    auto *item = new RecordingItem(&deck, 4);

    QByteArray data = packetFor(SyncCommand::Start, channel, 4).toBytes();
    // Growing to 57 leaves the added byte undefined, so the row may rest on the length alone.
    data.resize(size);
    // Must be announced before delivery. A wrong size from the attached master is expected to log
    // this warning.
    if (size != 56 && fromMaster)
        QTest::ignoreMessage(QtWarningMsg, "Wrong sync data size");
    const QUuid sender = fromMaster ? network.attachedMaster : QUuid::createUuid();
    // Delivered on this thread the call is direct; from the network thread
    // it would arrive queued.
    SyncNetwork::instance()->deliverPacket(sender, data);
    // Handles a queued delivery as well, so the rows that expect nothing would also catch a packet
    // arriving late.
    QCoreApplication::processEvents();
    QCOMPARE(item->applied.size(), applied ? 1 : 0);
}

void TestSyncModel::readyCountsItemsAtTheMasterRate()
{
    SyncDeviceBase master;
    SyncDeviceBase other;
    master.registerDevice();
    other.registerDevice();
    master.setChannel(2);
    other.setChannel(2);
    master.setEnabled(true);
    master.setMaster(true);
    // Alone at the master's 25.0 it has nobody to wait for and is ready at once.
    auto *a = new RecordingItem(&master, 5, 25.0);
    QVERIFY(a->ready());
    // A rate of 30.0 differs from the master item's, so this item is not counted and holds nobody
    // up.
    auto *b = new RecordingItem(&other, 5, 30.0);
    QVERIFY(a->ready());
    QVERIFY(b->ready());
    auto *c = new RecordingItem(&other, 5, 25.0);
    SyncController::instance()->refresh();
    // Channel 2, sub item 5: a and c run at 25.0 and count, b does not, which gives 2. With two
    // matching items neither is ready yet.
    QCOMPARE(SyncController::instance()->countEntry(2, 5).matching, 2);
    QVERIFY(!a->ready());
    QVERIFY(!c->ready());
    delete c;
    // Ready again without a refresh() here, so a deleted item must drop out of the count by
    // itself.
    QVERIFY(a->ready());
    // Outside channels 1..4 an item is always ready.
    other.setChannel(7);
    // Same sub item and rate as a, so the channel is the one thing that exempts it from waiting.
    auto *d = new RecordingItem(&other, 5, 25.0);
    QVERIFY(d->ready());
    delete b;
}

void TestSyncModel::defaultItemFollowsStartStopToBegin()
{
    SyncDeviceBase device;
    PlainSource source;
    SyncItemBase *item = source.recreateSyncItem(&device);
    QVERIFY(qobject_cast<DefaultSyncItem *>(item));
    QCOMPARE(source.syncItem(), item);
    QSignalSpy started(&source, &AreaSource::started);
    QSignalSpy stopped(&source, &AreaSource::stopped);

    // A start of the source's own is reported with the item's sub item.
    SyncDeviceBase listener;
    SyncDeviceBase::linkDevices(&device, &listener);
    // Sub item 0 matches the source's item, so this listener hears what that item sends.
    auto *heard = new RecordingItem(&listener, 0);
    source.start(ActionReason::Operator);
    QCOMPARE(heard->applied.size(), 1);
    QCOMPARE(heard->applied.first().command, int(SyncCommand::Start));
    QCOMPARE(heard->applied.first().value, qint64(0));
    QCOMPARE(heard->applied.first().position, qint64(-1));
    source.stop(ActionReason::Internal); // not echoed
    QCOMPARE(heard->applied.size(), 1);
    // The source's own start and stop were recorded too; clearing them makes the counts below
    // cover network commands alone.
    started.clear();
    stopped.clear();

    device.input(packetFor(SyncCommand::Start, 0, 0));
    QCOMPARE(started.size(), 1);
    // The first argument of the first emission is the reason. Network tells a remote command from
    // an operator's.
    QCOMPARE(started.first().first().value<ActionReason::Type>(), ActionReason::Network);
    device.input(packetFor(SyncCommand::Start, 0, 0)); // already playing: nothing
    QCOMPARE(started.size(), 1);
    // Moved away from 0 first, otherwise the check after ToBegin would pass without any reset.
    source.timeLine()->setCurrentTime(900);
    device.input(packetFor(SyncCommand::ToBegin, 0, 0));
    QCOMPARE(source.timeLine()->currentTime(), 0);
    device.input(packetFor(SyncCommand::Stop, 0, 0));
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.first().first().value<ActionReason::Type>(), ActionReason::Network);
    device.input(packetFor(SyncCommand::Pause, 0, 0)); // not a default item's command
    // One start and one stop since the clearing; Pause must add neither.
    QCOMPARE(started.size() + stopped.size(), 2);
}

void TestSyncModel::sourceLetsGoOfAnItemItsDeviceDeletes()
{
    PlainSource source;
    // On the heap so that the test can delete it while the source lives on.
    auto *device = new SyncDeviceBase;
    QVERIFY(source.recreateSyncItem(device));
    delete device; // the item goes with its device
    QCOMPARE(source.syncItem(), nullptr);
    // The frame hand-off no longer reaches it.
    source.publishFrame(0);
    // Both calls are made with no item left; a kept pointer would be used here after its deletion.
    source.beginMasterRender();

    // Replacing the item deletes the old one.
    SyncDeviceBase second;
    // A QPointer turns null when its object dies. Comparing addresses would prove little, as the
    // new item could reuse the old memory.
    QPointer<SyncItemBase> first = source.recreateSyncItem(&second);
    SyncItemBase *next = source.recreateSyncItem(&second);
    // No event loop runs in between, so the old item must be deleted at once and not through
    // deleteLater().
    QVERIFY(first.isNull());
    QCOMPARE(source.syncItem(), next);
    // The device's list must lose the old item as well, or it would hold two.
    QCOMPARE(second.items().size(), 1);
}

KORBO_TEST_GUI_MAIN(TestSyncModel)
#include "tst_syncmodel.moc"
