/*
 * Exercises the element model against small in-memory owners: identity and copying, the binary
 * record, the group tree, and the notices a project's context sends. Elements built with a null
 * context draw their id from the TestHost that init() installs, so it has to be in place before
 * the first of them is constructed. Expected records are assembled byte by byte and compared with
 * what storeOf() returns, so a mistake made alike in store and restore cannot cancel itself out.
 * Group membership is held as ids on both sides, which is why the tests set linked ids and parent
 * ids separately.
 */
#include "app/ProjectAccess.h"
#include "app/WorkContext.h"
#include "model/Element.h"
#include "model/ElementHost.h"
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QDataStream>
#include <QHash>
#include <QSignalSpy>

#include <cstring>
#include <memory>

namespace {

// Holds raw pointers and owns none of the items. An id that was not added resolves to null, which
// the tests use for dangling members.
class TestHost : public ElementHost
{
public:
    // Tests set this just before constructing an element to choose the id it gets.
    int counter = 1;
    QHash<int, MapPrimitive *> items;

    int nextElementId() override { return counter++; }
    MapPrimitive *primitiveById(int id) const override { return items.value(id); }
    // Items leave the table when they go, as they leave a project.
    void add(MapPrimitive *item)
    {
        items.insert(item->id(), item);
        const int id = item->id();
        // The id is captured by value, so the slot does not have to query an item that is being
        // destroyed. The connection has no receiver to end it, so the host must outlive each added
        // item; test locals go before cleanup() resets the host.
        QObject::connect(item, &Element::deleting, [this, id] { items.remove(id); });
    }
};

// Shifts the unsigned value, so negative numbers come out as two's complement: -5 is 0xfffffffb
// and gives fb ff ff ff.
void appendLE32(QByteArray &out, qint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((quint32(v) >> (8 * i)) & 0xff));
}

// The order QDataStream uses by default: 32 becomes 00 00 00 20, where the function above gives 20
// 00 00 00.
void appendBE32(QByteArray &out, qint32 v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((quint32(v) >> (8 * i)) & 0xff));
}

// The element record as it must appear on the stream, built byte by byte.
QByteArray handBuiltRecord(qint32 id, qint32 order, quint32 flags, qint32 type, qint32 parent,
                           const QByteArray &stateBytes, const QString &name, const QList<int> &linked)
{
    QByteArray out;
    // The same length stands twice: first as the stream's big-endian byte count, then as the
    // block's own little-endian first field. The block is 4 (length) + 4 (id) + 8 (state) + 4 × 4
    // (order, flags, type, parent) = 32 bytes, so stateBytes must be exactly 8 long.
    appendBE32(out, 32);
    appendLE32(out, 32);
    appendLE32(out, id);
    out.append(stateBytes);
    appendLE32(out, order);
    appendLE32(out, qint32(flags));
    appendLE32(out, type);
    appendLE32(out, parent);
    // Strings are prefixed with their size in bytes, not characters, followed by big-endian UTF-16
    // units: "Gé" gives a count of 4, then 00 47 00 e9.
    appendBE32(out, name.size() * 2);
    for (QChar ch : name) {
        out.append(char(ch.unicode() >> 8));
        out.append(char(ch.unicode() & 0xff));
    }
    appendBE32(out, linked.size());
    for (int v : linked)
        appendBE32(out, v);
    return out;
}

// The element part alone, as the base class writes it.
QByteArray storeOf(Element &e)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_9);
    // The qualified call bypasses virtual dispatch, so a subclass's own data does not follow the
    // element part and the result can be compared with handBuiltRecord().
    e.Element::store(s);
    return bytes;
}

// Serves elements that are created with a WorkContext. Unlike TestHost it does not notice when an
// item goes, so a test has to empty the table itself.
class FakeProject : public ProjectAccess
{
public:
    int counter = 20;
    QHash<int, Element *> items;

    Element *elementById(int id) const override { return items.value(id); }
    int takeNextElementId() override { return counter++; }
    bool hasSelectedSlices() const override { return false; }
    void setSourceOfSelectedSlices(AreaSource *) override {}
};

} // namespace

class TstElement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newItemAndCopyIdentity();
    void recordBytesMatchHandBuilt();
    void restoreWithAndWithoutIdentity();
    void shortBlockIsReadWithWarning();
    void truncatedRecordChangesNothing();
    void hasFlagsMasks();
    void setNameTrims();
    void deletingGroupReleasesMembers();
    void hiddenThroughGroupChain();
    void groupTreeChecks_data();
    void groupTreeChecks();
    void cyclicTreeDoesNotHang();
    void workContextProjectServesItems();

private:
    std::unique_ptr<TestHost> m_host;
};

void TstElement::init()
{
    m_host.reset(new TestHost);
    // The null key matches the null context the tests pass to their elements.
    ElementHost::install(nullptr, m_host.get());
}

void TstElement::cleanup()
{
    // Uninstalled before it is destroyed, so the registration never points at a deleted host.
    ElementHost::uninstall(nullptr, m_host.get());
    m_host.reset();
}

void TstElement::newItemAndCopyIdentity()
{
    m_host->counter = 7;
    MapPrimitive item(nullptr, 4);
    QCOMPARE(item.id(), 7);
    QCOMPARE(item.order(), 70);
    QCOMPARE(item.parentId(), -1);
    QVERIFY(item.geometryDirty() && item.appearanceDirty());
    MapPrimitive copy(item);
    QCOMPARE(copy.id(), 8);
    // A copy draws a fresh id but takes its order from the source: 70 + 1 = 71, not ten times its
    // own id, which would be 80.
    QCOMPARE(copy.order(), 71);
    QCOMPARE(copy.flags(), item.flags());
}

void TstElement::recordBytesMatchHandBuilt()
{
    // Values such as 0x1234 and 0x01020304 have differing bytes, so a field written in the wrong
    // byte order shows up in the comparison.
    m_host->counter = 0x1234;
    GroupPrimitives group(nullptr);
    group.setLocked(true);
    group.setEditableOnOutput(false);
    group.setHideInRender(true);
    group.setOrder(-5);
    group.setParentId(77);
    group.setLinkedIds({3, 0x01020304});
    group.setName(QStringLiteral("Gé"));
    // locked, removable, editable in, editable out, collapsed, hide editor, hide render, reserved
    const QByteArray state("\x01\x01\x01\x00\x00\x00\x01\x00", 8);
    const QByteArray expected = handBuiltRecord(0x1234, -5, 0x11, 6, 77, state, QStringLiteral("Gé"),
                                                {3, 0x01020304});
    QCOMPARE(storeOf(group).toHex(), expected.toHex());

    // Reading the hand-built bytes (with a non-zero reserved byte) takes them all.
    QByteArray input = expected;
    // The first 4 bytes are the stream's count, so this is offset 15 of the block, the last of the
    // 8 state bytes that start at offset 8.
    input[4 + 15] = char(0x5a);
    QDataStream in(input);
    in.setVersion(QDataStream::Qt_5_9);
    // Deliberately a plain primitive: with identity requested, the record's type 6 and flags 0x11
    // replace the ones it was constructed with.
    MapPrimitive target(nullptr, 4);
    QVERIFY(target.Element::restore(in, 0x20300, true));
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(target.id(), 0x1234);
    QCOMPARE(target.order(), -5);
    QCOMPARE(target.flags(), 0x11u);
    QCOMPARE(target.objectType(), 6);
    QCOMPARE(target.parentId(), 77);
    QCOMPARE(target.linkedIds(), QList<int>({3, 0x01020304}));
    QCOMPARE(target.name(), QStringLiteral("Gé"));
    QVERIFY(target.isLocked() && target.isRemovable() && target.editableOnInput());
    QVERIFY(!target.editableOnOutput() && target.hideInRender() && !target.hideInEditor());
    // Written back, the reserved byte is 0 again.
    QCOMPARE(storeOf(target).toHex(), expected.toHex());
}

void TstElement::restoreWithAndWithoutIdentity()
{
    GroupPrimitives stored(nullptr);
    stored.setParentId(40);
    stored.setLinkedIds({41, 42});
    stored.setCollapsed(true);
    stored.setHideInEditor(true);
    stored.setOrder(555);
    stored.setName(QStringLiteral("Stored"));
    const QByteArray bytes = storeOf(stored);

    MapPrimitive item(nullptr, 4);
    item.setParentId(9);
    item.setLinkedIds({10});
    item.setName(QStringLiteral("Mine"));
    const int ownId = item.id();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // Without identity the item keeps its id, parent, members, name and flags, and takes only
    // order and state from the record. The name and member list must still be read from the
    // stream, or whatever follows the element would be read from the wrong position; the atEnd()
    // check covers this.
    QVERIFY(item.Element::restore(in, 0x20300, false));
    QVERIFY(in.atEnd());
    QCOMPARE(item.id(), ownId);
    QCOMPARE(item.parentId(), 9);
    QCOMPARE(item.linkedIds(), QList<int>({10}));
    QCOMPARE(item.name(), QStringLiteral("Mine"));
    QCOMPARE(item.flags(), quint32(Element::MapPrimitiveFlag));
    QCOMPARE(item.order(), 555);
    QVERIFY(item.isCollapsed() && item.hideInEditor());
    QVERIFY(item.geometryDirty() && item.appearanceDirty());
}

void TstElement::shortBlockIsReadWithWarning()
{
    QByteArray bytes;
    appendBE32(bytes, 8);
    // Both lengths say 8, which leaves room for just the length field and the id.
    appendLE32(bytes, 8);
    appendLE32(bytes, 99); // id; the block ends here
    appendBE32(bytes, 0);  // empty name
    appendBE32(bytes, 0);  // no members
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    MapPrimitive item(nullptr, 4);
    item.setOrder(12);
    // Has to be announced before restore() runs; the test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "ElementDataHeader::ElementDataHeader - len != sizeof(ElementDataHeader)");
    QVERIFY(item.Element::restore(in, 0x20300, true));
    QCOMPARE(item.id(), 99);
    QCOMPARE(item.order(), 12); // not in the short block: kept
    QVERIFY(in.atEnd());
}

void TstElement::truncatedRecordChangesNothing()
{
    GroupPrimitives stored(nullptr);
    stored.setLinkedIds({1, 2, 3});
    stored.setOrder(999);
    QByteArray bytes = storeOf(stored);
    MapPrimitive item(nullptr, 4);
    item.setOrder(5);
    // The cuts fall inside the leading count, inside the 32-byte block (which ends at byte 36) and
    // inside the last member id. In the third case order and name are already readable, so
    // restore() must read the whole record before it applies anything.
    for (int cut : {2, 20, int(bytes.size()) - 2}) {
        QDataStream in(bytes.left(cut));
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(!item.Element::restore(in, 0x20300, true));
        QCOMPARE(item.order(), 5);
        QVERIFY(item.linkedIds().isEmpty());
    }
    // A count far beyond the data allocates nothing and fails cleanly.
    QByteArray huge;
    appendBE32(huge, 0x7ffffff0);
    QDataStream in(huge);
    QVERIFY(!item.Element::restore(in, 0x20300, true));
}

void TstElement::hasFlagsMasks()
{
    GroupPrimitives group(nullptr);
    MapPrimitive plain(nullptr, 4);
    QVERIFY(group.hasFlags(0) && plain.hasFlags(0));
    QVERIFY(group.hasFlags(0x11));
    // Every bit of the mask must be set: the group's 0x11 contains 0x10 but not 0x02, so 0x12
    // fails. An empty mask is met by any element.
    QVERIFY(!group.hasFlags(0x12));
    QVERIFY(plain.hasFlags(0x01) && !plain.hasFlags(0x03));
}

void TstElement::setNameTrims()
{
    MapPrimitive item(nullptr, 4);
    QSignalSpy spy(&item, &Element::objectNameChanged);
    item.setName(QStringLiteral("  Front wall "));
    QCOMPARE(item.name(), QStringLiteral("Front wall"));
    QCOMPARE(spy.count(), 1);
    // A name that is blank after trimming is ignored, and setting the current name again is no
    // change, so neither emits the signal and the count stays at 1.
    item.setName(QStringLiteral("   "));
    item.setName(QStringLiteral("Front wall"));
    QCOMPARE(item.name(), QStringLiteral("Front wall"));
    QCOMPARE(spy.count(), 1);
}

void TstElement::deletingGroupReleasesMembers()
{
    auto *group = new GroupPrimitives(nullptr);
    MapPrimitive a(nullptr, 4), b(nullptr, 3);
    m_host->add(group);
    m_host->add(&a);
    m_host->add(&b);
    // 999 is in no table, so its lookup gives null and the group's destructor has to get past it.
    group->setLinkedIds({a.id(), b.id(), 999});
    a.setParentId(group->id());
    b.setParentId(group->id());
    QSignalSpy spy(group, &Element::deleting);
    bool membersFreeWhenAnnounced = false;
    // Runs inside the delete, while the signal is being emitted. Checking the members afterwards
    // would show that they were released, but not that it happened before the announcement.
    connect(group, &Element::deleting, this,
            [&] { membersFreeWhenAnnounced = a.parentId() == -1 && b.parentId() == -1; });
    // The destructor then runs with the group already out of the table, so releasing the members
    // cannot depend on looking the group up by its id.
    m_host->items.remove(group->id());
    delete group;
    QCOMPARE(spy.count(), 1);
    QVERIFY(membersFreeWhenAnnounced);
}

void TstElement::hiddenThroughGroupChain()
{
    GroupPrimitives outer(nullptr), inner(nullptr);
    MapPrimitive leaf(nullptr, 4);
    for (MapPrimitive *p : {static_cast<MapPrimitive *>(&outer), static_cast<MapPrimitive *>(&inner), &leaf})
        m_host->add(p);
    outer.setLinkedIds({inner.id()});
    inner.setParentId(outer.id());
    inner.setLinkedIds({leaf.id()});
    leaf.setParentId(inner.id());
    QVERIFY(!leaf.isHiddenInEditor() && !leaf.isHiddenInRender());
    outer.setHideInRender(true);
    QVERIFY(leaf.isHiddenInRender() && !leaf.isHiddenInEditor());
    inner.setHideInEditor(true);
    // Hiding works downwards only: the leaf is hidden by its parent, while the outer group stays
    // visible although its member is hidden.
    QVERIFY(leaf.isHiddenInEditor() && !outer.isHiddenInEditor());

    leaf.setLocked(false);
    outer.setLockedWithLinked(true);
    QVERIFY(outer.isLocked() && inner.isLocked() && leaf.isLocked());

    // A geometry change of the group reaches the whole subtree.
    GroupPrimitives *groups[] = {&outer, &inner};
    // New items start with dirty geometry, so they are updated first; otherwise the check after
    // invalidateGeometry() would pass without anything having been propagated.
    for (GroupPrimitives *g : groups)
        g->updateGeometry();
    leaf.updateGeometry();
    QVERIFY(!leaf.geometryDirty());
    outer.invalidateGeometry();
    QVERIFY(inner.geometryDirty() && leaf.geometryDirty());
}

void TstElement::groupTreeChecks_data()
{
    // The three lists run in parallel: entry i of each describes one item's id, parent id and
    // member ids.
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("parents");
    QTest::addColumn<QList<QList<int>>>("members");
    QTest::addColumn<bool>("sound");

    QTest::newRow("nested") << QList<int>{1, 2, 3} << QList<int>{-1, 1, 2}
                            << QList<QList<int>>{{2}, {3}, {}} << true;
    QTest::newRow("duplicate id") << QList<int>{1, 1} << QList<int>{-1, -1}
                                  << QList<QList<int>>{{}, {}} << false;
    // Items 1 and 2 both claim 3. Its parent id agrees with 1, so only the second claim makes the
    // tree unsound.
    QTest::newRow("member twice") << QList<int>{1, 2, 3} << QList<int>{-1, -1, 1}
                                  << QList<QList<int>>{{3}, {3}, {}} << false;
    // Each parent and member link agrees with its opposite here, so comparing the links pair by
    // pair is not enough to reject it.
    QTest::newRow("cycle") << QList<int>{1, 2} << QList<int>{2, 1} << QList<QList<int>>{{2}, {1}} << false;
    QTest::newRow("self member") << QList<int>{1} << QList<int>{1} << QList<QList<int>>{{1}} << false;
    QTest::newRow("wrong parent") << QList<int>{1, 2} << QList<int>{-1, -1}
                                  << QList<QList<int>>{{2}, {}} << false;
}

void TstElement::groupTreeChecks()
{
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, parents);
    QFETCH(QList<QList<int>>, members);
    QFETCH(bool, sound);
    std::vector<std::unique_ptr<MapPrimitive>> items;
    QList<Element *> list;
    for (int i = 0; i < ids.size(); ++i) {
        // The constructor takes this as the item's id. Setting it for each row allows the
        // duplicate ids that a running counter would not produce.
        m_host->counter = ids[i];
        items.emplace_back(new MapPrimitive(nullptr, 4));
        items.back()->setParentId(parents[i]);
        items.back()->setLinkedIds(members[i]);
        list.append(items.back().get());
    }
    QString reason;
    QCOMPARE(Element::isSoundGroupTree(list, &reason), sound);
    // The reason is filled in exactly when the tree is rejected.
    QCOMPARE(reason.isEmpty(), sound);
}

void TstElement::cyclicTreeDoesNotHang()
{
    // A damaged file can describe a cycle; walks over it must still end.
    GroupPrimitives a(nullptr), b(nullptr);
    m_host->add(&a);
    m_host->add(&b);
    a.setLinkedIds({b.id()});
    a.setParentId(b.id());
    b.setLinkedIds({a.id()});
    b.setParentId(a.id());
    // Each of these calls has to return although a and b are both parent and member of each other.
    // The lock must still reach b before the walk stops.
    a.invalidateGeometry();
    a.setLockedWithLinked(true);
    a.setIconValid(false);
    QVERIFY(!a.isHiddenInEditor());
    QCOMPARE(a.absoluteOutputPolygon().size(), 4);
    QVERIFY(b.isLocked());
}

// Without an installed host, items reach the project through the
// WorkContext: ids from its counter, lookups in its hash, change notices.
void TstElement::workContextProjectServesItems()
{
    TempXdg xdg;
    WorkContext context;
    FakeProject project;
    // Set before the elements are constructed, since they take their ids from the project's
    // counter at that moment: 20, then 21.
    context.setProject(nullptr, &project);
    GroupPrimitives group(&context);
    MapPrimitive member(&context, 4);
    QCOMPARE(group.id(), 20);
    QCOMPARE(member.id(), 21);
    project.items.insert(group.id(), &group);
    project.items.insert(member.id(), &member);
    group.setLinkedIds({member.id()});
    member.setParentId(group.id());
    QCOMPARE(member.parentGroup(), &group);
    QCOMPARE(group.linkedPrimitives(), QList<MapPrimitive *>({&member}));

    // The spy on elementsChanged can record its argument only if this type is known to the
    // meta-object system.
    qRegisterMetaType<QVector<Element *>>();
    QSignalSpy icons(&context, &WorkContext::refreshIcons);
    QSignalSpy changed(&context, &WorkContext::elementsChanged);
    member.changed(false);
    QCOMPARE(icons.count(), 1);
    // The icon notice has arrived by the time changed() returns, but elementsChanged may come
    // later, so the test waits up to two seconds for it.
    QVERIFY(ProgressWait::waitFor([&] { return !changed.isEmpty(); }, 2000));
    QCOMPARE(changed.first().first().value<QVector<Element *>>(), QVector<Element *>({&member}));
    // The table holds raw pointers to locals that are destroyed before the project. Emptying it
    // keeps lookups made during their destruction from returning an item that is already gone.
    project.items.clear();
}

KORBO_TEST_GUILESS_MAIN(TstElement)
#include "tst_element.moc"
