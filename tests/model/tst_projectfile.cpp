/*
 * Checks how a project is written to and read from its file, byte by byte and through whole save
 * and load cycles. Small builders assemble expected or malformed bytes, files are written to a
 * temporary folder, and Project is then made to load or save them. Tests of refused loads take a
 * ProjectState snapshot before the load and compare it afterwards, so a half-applied load shows up
 * as a difference. The damaging tests patch a good file at fixed offsets into its tag, version and
 * header. Those offsets and the hand-built layouts must therefore change together with the format.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BlendProcessor.h"
#include "model/GroupPrimitives.h"
#include "model/PointWarpOperation.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProcessorTypeIds.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperationFactory.h"
#include "model/WarpProcessor.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// --- byte builders written out by hand, independent of QDataStream
void be16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}

// Appends the high byte first, the order in which QDataStream writes integers by default: 131840
// (0x00020300) becomes 00 02 03 00.
void be32(QByteArray &out, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// Appends the low byte first, as the fields inside the 28-byte header are stored: 1024 (0x400)
// becomes 00 04 00 00. The byte count in front of that header is big-endian, so the two orders
// meet in one file.
void le32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void beDouble(QByteArray &out, double v)
{
    quint64 bits;
    // Copying the bits avoids reading a double through an integer pointer, which C++ does not
    // allow. 1.0 comes out as 3F F0 and six zero bytes.
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 7; i >= 0; --i)
        out.append(char((bits >> (8 * i)) & 0xff));
}

void utf16(QByteArray &out, const QString &text)
{
    // The prefix counts bytes, not characters: "SKRB2" gives 10, then ten bytes. A null QString
    // also gives 0 here, whereas QDataStream would write 0xFFFFFFFF for it.
    be32(out, quint32(2 * text.size()));
    for (QChar c : text)
        be16(out, c.unicode());
}

void uuid(QByteArray &out, const QUuid &id)
{
    // The first three parts are big-endian numbers and the last eight bytes go out as they stand,
    // 16 bytes with no length in front, as QDataStream writes a QUuid.
    be32(out, id.data1);
    be16(out, id.data2);
    be16(out, id.data3);
    for (unsigned char b : id.data4)
        out.append(char(b));
}

// Overwrites four bytes in place, so the size and the later offsets stay as they were. It serves
// the header fields; setBe32 serves the version and the header's byte count. The range from at to
// at + 3 must lie inside the array.
void setLe32(QByteArray &bytes, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xff);
}

void setBe32(QByteArray &bytes, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * (3 - i))) & 0xff);
}

// The file begins with the tag (4 + 10 bytes) and the version (4 bytes);
// the header's byte count follows, then its 28 bytes.
constexpr int headerCountAt = 18;
// Header fields are addressed from here as 4-byte steps: +4 next element id, +8 item count, +16
// options, +20 width, +24 height. The item list's preamble begins 28 bytes further on, at 50.
constexpr int headerAt = 22;

// Keys in the order the properties block writes them: the reverse of key
// order, as Qt writes a QMap (whatever the process's hash order).
QStringList blockOrder(QStringList keys)
{
    // Sorting first makes the result independent of the order in the argument: the keys UUID,
    // GVOL, GOPCTY and CRNT_SS come back in just that order.
    std::sort(keys.begin(), keys.end());
    std::reverse(keys.begin(), keys.end());
    return keys;
}

// A file that cannot be opened and an empty one both give an empty array, so callers check the
// save or write that made the file before they read it.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's former content. The QFile closes as the function returns, so the bytes are
// on file before the caller loads them.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an item's record without the 16-bit type word that precedes it in a file; callers add that
// word themselves. The stream version is pinned because the encoding of some Qt types depends on
// it.
QByteArray recordOf(MapPrimitive *item)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    item->store(out);
    return bytes;
}

// Everything a refused load must leave as it was.
struct ProjectState
{
    QByteArray body;
    QString caption;
    QString storedName;
    int counter = 0;
    bool untitled = false;
    QSize target;
    quint32 options = 0;

    // Stores the whole project into memory and adds the names, the flags and the header values
    // beside it. Saving a project changes its caption and stored name, so a snapshot has to be
    // taken after the last wanted save. The current primitive is not part of the comparison; a
    // test that cares compares the pointer itself.
    static ProjectState of(Project &p)
    {
        ProjectState s;
        QDataStream out(&s.body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        p.store(out, Project::StoreFull);
        s.caption = p.caption();
        s.storedName = p.storedFileName();
        s.counter = p.elementIdCounter();
        s.untitled = p.untitled();
        s.target = p.targetSize();
        s.options = p.options();
        return s;
    }
    bool operator==(const ProjectState &o) const
    {
        // Comparing the stored bodies byte by byte covers items, masks, processors and properties
        // without a comparison operator for each of them.
        return body == o.body && caption == o.caption && storedName == o.storedName && counter == o.counter
            && untitled == o.untitled && target == o.target && options == o.options;
    }
};

} // namespace

// Each test runs on a fresh folder and a fresh project, so file names such as "h.kbo" or
// "other.kbo" can be reused between tests and between data rows.
class TestProjectFile : public QObject
{
    Q_OBJECT

private:
    // Both are replaced in init() and dropped in cleanup(), so pointers from project() and paths
    // from path() must not be kept beyond one test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProjectFixture> m_fixture;

    Project *project() { return m_fixture->project.get(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Hands over a QSaveFile that is neither opened nor committed here; saveToDevice() does both.
    // The target file appears under its name just when that commit succeeds.
    bool save(Project &p, const QString &file)
    {
        QSaveFile out(file);
        return p.saveToDevice(&out, false);
    }

    // Slices with masks and a warp operation, a group with a member, and
    // properties of the common group and of a node's group.
    void fillProject()
    {
        Project &p = *project();
        // The fixture's project already holds a current slice, which gets the mask and the warp
        // processor. Together with the group, its member and the quad added below, the project
        // ends up with four primitives.
        Area *first = qobject_cast<Area *>(p.currentPrimitive());
        auto *mask = new VectorMask(first, VectorMask::OutputSide);
        for (const QPointF &pt : {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.9)}) {
            VectorFigureNode node;
            node.point = pt;
            mask->appendNode(node);
        }
        first->addMask(mask);
        auto *warp = new WarpProcessor;
        auto *op = new PointWarpOperation;
        op->setBounds(QRectF(0, 0, 1, 1));
        warp->matrix()->operations() << op;
        first->processors().addProcessor(warp);

        auto *group = new GroupPrimitives(&m_fixture->context);
        Area *member = p.newTriangleArea();
        // The member names the group's id as its parent, and both are added in one call with the
        // group ahead of it.
        member->setParentId(group->id());
        p.addPrimitives({group, member});
        p.addPrimitive(p.newQuadArea());

        p.properties().setValue(QStringLiteral("OSCINPUTPORT"), 7600);
        p.properties().setData(QStringLiteral("KEYSMAP"), QByteArray("\x01\x02\x03", 3));
        // A random id makes a second property group beside the common one, which is why the loaded
        // project is expected to report two groups.
        p.properties().group(QUuid::createUuid()).values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("Stage2"));
        p.setVolume(0.5f);
        p.setBackgroundImagePath(QStringLiteral("/shows/back.png"));
        p.setOption(Project::ShowGrid, true);
        p.setTargetSize(QSize(1920, 1080));
    }

private slots:
    void initTestCase()
    {
        // The registrations are made once for the whole run, before the first init(); the projects
        // and folders are made anew for each test.
        registerProcessorPrototypes();
        registerWarpOperations();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_fixture = std::make_unique<ProjectFixture>();
    }
    void cleanup()
    {
        // The project goes before the folder its files lie in is removed.
        m_fixture.reset();
        m_dir.reset();
    }

    // Builds the whole file by hand and compares it with what a save writes, so a changed field,
    // order or width shows up at its offset. The slice record is the exception: it comes from
    // recordOf(), so its inner layout is not checked here.
    void defaultProjectBytes()
    {
        const QString file = path("default.kbo");
        QVERIFY(save(*project(), file));
        MapPrimitive *slice = project()->currentPrimitive();

        QByteArray expected;
        utf16(expected, QStringLiteral("SKRB2"));
        be32(expected, 131840);
        // The first 28 is the big-endian byte count in front of the block; the second,
        // little-endian, is the block's own first field.
        be32(expected, 28);
        le32(expected, 28);
        le32(expected, quint32(project()->elementIdCounter()));
        le32(expected, 1);      // one item
        le32(expected, 0);      // reserved
        le32(expected, 0xB582); // on the air off, overlay, info, content, labels, vertices, mouse, on top
        le32(expected, 1024);
        le32(expected, 768);
        be32(expected, 0); // empty background path
        be32(expected, 0); // no source
        be16(expected, 1); // a slice
        expected += recordOf(slice);

        // The snapshot list is a byte string nested in the properties, with its own count. Here it
        // takes 72 bytes: 4 for the count, 32 for two ids, 12 for "Base", 16 for a third id, 4 for
        // the version and 4 for the missing state.
        QByteArray snapshots;
        be32(snapshots, 1);
        uuid(snapshots, QUuid());
        uuid(snapshots, QUuid());
        utf16(snapshots, QStringLiteral("Base"));
        uuid(snapshots, QUuid());
        be32(snapshots, 131840);
        // QDataStream writes this count for a null QByteArray; an empty one would be written as 0.
        be32(snapshots, 0xFFFFFFFF); // no state yet

        // Collected apart from the file because its length has to be written ahead of it. With the
        // 72 bytes of snapshots it comes to 268 bytes.
        QByteArray body;
        be32(body, 1); // the common group only
        uuid(body, QUuid());
        uuid(body, QUuid());
        const QStringList values = blockOrder({"UUID", "GVOL", "GOPCTY", "CRNT_SS"});
        be32(body, quint32(values.size()));
        for (const QString &key : values) {
            utf16(body, key);
            if (key == "GVOL" || key == "GOPCTY") {
                // Each value is a QVariant: the type number, a null flag of one byte, then the
                // data. The stream's default floating-point precision is double, so a float takes
                // 8 bytes.
                be32(body, 38); // float, written as a double inside a block
                body.append('\0');
                beDouble(body, 1.0);
            } else {
                be32(body, 30); // QUuid
                body.append('\0');
                uuid(body, key == "UUID" ? project()->projectId() : QUuid());
            }
        }
        be32(body, 1);
        utf16(body, QStringLiteral("SNAPSHOTS"));
        be32(body, quint32(snapshots.size()));
        body += snapshots;

        // This word opens the properties block, followed by the block's length. A file whose
        // version lies below 0x20003 has a bare map in this place instead.
        be32(expected, 0xBDEAFFFF);
        be32(expected, quint32(body.size()));
        expected += body;

        const QByteArray written = readFile(file);
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(written.toHex(), expected.toHex());
    }

    // Two saves with a load between them must give the same bytes. That catches values which are
    // read but changed, and orders that depend on the process, which the individual checks in the
    // middle could miss.
    void saveLoadSaveIsIdentical()
    {
        fillProject();
        const QString first = path("show.kbo");
        QVERIFY(save(*project(), first));
        QCOMPARE(project()->caption(), QStringLiteral("show"));
        QVERIFY(!project()->untitled());
        QVERIFY(project()->saved());

        WorkContext context;
        Project loaded(&context);
        // The target project has content of its own before the load, so the count of 4 further
        // down also shows that the old slice was replaced and not added to. The signal spies are
        // attached after this call and see just the load.
        loaded.newDefault();
        QSignalSpy changed(&loaded, &Project::projectChanged);
        QSignalSpy newLoaded(&loaded, &Project::newProjectLoaded);
        QSignalSpy target(&loaded, &Project::targetSizeChanged);
        QVERIFY(loaded.loadFromFile(first, false));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(newLoaded.count(), 1);
        QCOMPARE(target.count(), 1);
        // The fixture's slice, the group, its member and the quad.
        QCOMPARE(loaded.primitiveCount(), 4);
        QCOMPARE(loaded.targetSize(), QSize(1920, 1080));
        QVERIFY(loaded.option(Project::ShowGrid));
        QCOMPARE(loaded.volume(), 0.5f);
        QCOMPARE(loaded.backgroundImagePath(), QStringLiteral("/shows/back.png"));
        QCOMPARE(loaded.properties().intValue(QStringLiteral("OSCINPUTPORT")), 7600);
        QCOMPARE(loaded.properties().groups().size(), 2);
        QCOMPARE(loaded.caption(), QStringLiteral("show"));
        QCOMPARE(loaded.loadedFileName(), first);
        QVERIFY(loaded.saved());
        QVERIFY(!loaded.untitled());
        QCOMPARE(loaded.currentPrimitive(), loaded.orderedPrimitives(true).first());
        auto *slice = qobject_cast<Area *>(loaded.orderedPrimitives(true).first());
        QVERIFY(slice);
        QCOMPARE(slice->outputMasks().size(), 1);
        auto *warp = qobject_cast<WarpProcessor *>(slice->processors().processor(QString::fromLatin1(ProcessorTypeIds::warp)));
        QVERIFY(warp);
        QCOMPARE(warp->matrix()->operations().size(), 1);

        const QString second = path("again.kbo");
        QVERIFY(save(loaded, second));
        QCOMPARE(readFile(second).toHex(), readFile(first).toHex());
    }

    // The file is the tag, the version and the full body exactly as a data
    // stream writes them, for a project large enough to be written in many
    // pieces, into a save file and into a plain file alike.
    void savedFileIsTheStreamedBody()
    {
        fillProject();
        for (int i = 0; i < 300; ++i) {
            Area *slice = i % 2 ? project()->newTriangleArea() : project()->newQuadArea();
            auto *mask = new VectorMask(slice, VectorMask::InputSide);
            VectorFigureNode node;
            // The x value runs from 0 to 0.299, so no two masks are alike and a piece that is
            // lost, repeated or swapped changes the bytes.
            node.point = QPointF(0.001 * i, 0.5);
            mask->appendNode(node);
            slice->addMask(mask);
            project()->addPrimitive(slice);
        }
        QByteArray expected;
        {
            QDataStream out(&expected, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            out << QStringLiteral("SKRB2") << qint32(Project::FormatVersion);
            project()->store(out, Project::StoreFull);
        }
        // Guards the purpose of the test: a small project could pass without having been written
        // in several pieces.
        QVERIFY2(expected.size() > 100000, qPrintable(QString::number(expected.size())));

        const QString viaSaveFile = path("big.kbo");
        QVERIFY(save(*project(), viaSaveFile));
        QCOMPARE(readFile(viaSaveFile), expected);
        // Passed unopened, like the save file; saveToDevice() opens the device it is given.
        QFile plain(path("plain.kbo"));
        QVERIFY(project()->saveToDevice(&plain, false));
        QCOMPARE(readFile(path("plain.kbo")), expected);
    }

    void chosenBackupKeepsTheFileName()
    {
        const QString file = path("show.kbo");
        QVERIFY(save(*project(), file));
        const QString backup = path("backup.kbo.autosave");
        QVERIFY(QFile::copy(file, backup));
        // The hook answers with the backup whatever file is asked about, as if the user had chosen
        // to restore it. The load of show.kbo then reads the backup's bytes.
        project()->hooks().checkAutosaveForFile = [backup](const QString &) { return backup; };
        QVERIFY(project()->loadFromFile(file, false));
        QCOMPARE(project()->storedFileName(), backup);
        // The loaded name is the backup's path without ".autosave", and the caption follows from
        // it; the stored name keeps the full path.
        QCOMPARE(project()->loadedFileName(), path("backup.kbo"));
        QCOMPARE(project()->caption(), QStringLiteral("backup"));
        // The restored work is in no project file yet: it counts as unsaved.
        QVERIFY(!project()->saved());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("patch"); // what to do to a good file
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        const QString corrupted =
            "The project loading is failed, the project file is corrupted or unknown file format.";
        const QString newer = "The project loading is failed, is saved in a newer version of KORBO 2.";
        QTest::newRow("version 131841") << QByteArray("version") << 131841 << newer;
        // As a signed number this version would be negative and pass for an old one. The expected
        // message requires an unsigned comparison.
        QTest::newRow("version with the top bit") << QByteArray("version") << int(0x80000000) << newer;
        QTest::newRow("wrong tag") << QByteArray("tag") << 0 << corrupted;
        QTest::newRow("header longer than the file") << QByteArray("headerCount") << 0x7FFFFFF0 << corrupted;
        QTest::newRow("empty file") << QByteArray("cut") << 0 << corrupted;
        // The header begins at 22, so 8 of its 28 bytes remain. The cut at 200 falls 140 bytes
        // into the first item's record, which begins at 60.
        QTest::newRow("cut in the header") << QByteArray("cut") << 30 << corrupted;
        QTest::newRow("cut in an item") << QByteArray("cut") << 200 << corrupted;
        // The properties block is the last thing in the file, so chopping the end leaves the
        // header and the items whole.
        QTest::newRow("cut in the properties") << QByteArray("cutEnd") << 10 << corrupted;
        QTest::newRow("impossible item count") << QByteArray("count") << 0x7FFFFFFF << corrupted;
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, patch);
        QFETCH(int, value);
        QFETCH(QString, text);

        // A good file of another project, then damaged.
        {
            WorkContext context;
            Project other(&context);
            other.newDefault();
            other.addPrimitive(other.newQuadArea());
            QVERIFY(save(other, path("other.kbo")));
        }
        QByteArray bytes = readFile(path("other.kbo"));
        // Offsets come from the fixed start of the file: the version follows 4 + 10 bytes at 14,
        // and byte 13 is the low half of the tag's last character, so '1' there turns "SKRB2" into
        // "SKRB1". Cuts change the length, while the other patches keep it.
        if (patch == "version")
            setBe32(bytes, 14, quint32(value));
        else if (patch == "tag")
            bytes[13] = '1';
        else if (patch == "headerCount")
            setBe32(bytes, headerCountAt, quint32(value));
        else if (patch == "cut")
            bytes.truncate(value);
        else if (patch == "cutEnd")
            bytes.chop(value);
        else if (patch == "count")
            setLe32(bytes, headerAt + 8, quint32(value));
        const QString file = path("damaged.kbo");
        QVERIFY(writeFile(file, bytes));

        fillProject();
        QVERIFY(save(*project(), path("mine.kbo")));
        // The save has just marked the project as saved. Clearing the flag lets the check at the
        // end notice a refused load that sets it again.
        project()->setSaved(false);
        const ProjectState before = ProjectState::of(*project());
        MapPrimitive *current = project()->currentPrimitive();

        MessageBoxAnswerer boxes;
        QVERIFY(!project()->loadFromFile(file, true));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QStringLiteral("Oopps..."));
        QCOMPARE(boxes.last().text, text);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);

        QVERIFY(ProjectState::of(*project()) == before);
        // Pointer equality shows that the items are the same objects, not equal ones rebuilt after
        // the failure.
        QCOMPARE(project()->currentPrimitive(), current);
        QCOMPARE(project()->loadedFileName(), path("mine.kbo"));
        QVERIFY(!project()->saved());
        QVERIFY(!project()->busy());
        // A refused file must not make its folder the remembered project folder.
        QVERIFY(m_fixture->context.startParameters().value(QStringLiteral("projectfolder")) != m_dir->path());
    }

    // Values that crashed the reader once (an allocation of the stored count,
    // a stack overflow, a time-spec that the next save trips over): each
    // fails its record and the file is refused with its message; the open
    // project stays as it was and still saves. The load runs in a copy of the
    // process, so that a crash fails this test and not the runner.
    void craftedValuesAreRefused_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QByteArray>("value");
        // Starts a QVariant as QDataStream stores it: a 4-byte type number and a null flag of 0.
        // The data of the type has to follow.
        auto head = [](quint32 type) {
            QByteArray b;
            be32(b, type);
            b.append('\0');
            return b;
        };
        QByteArray hugeList = head(QMetaType::QVariantList);
        // The count promises elements that are not there, so a reader which reserves room for the
        // stored count fails before it notices the end of the data.
        be32(hugeList, 0x7FFFFFF0);
        QByteArray deep;
        // Each level is a list whose single element is the next list, 9 bytes a level and about
        // 900,000 bytes in total. A reader that recurses without a limit uses stack for each of
        // the 100,000 levels.
        for (int i = 0; i < 100000; ++i) {
            deep += head(QMetaType::QVariantList);
            be32(deep, 1);
        }
        deep += head(QMetaType::Double);
        beDouble(deep, 0.5);
        // A date-time takes 8 bytes for the day, 4 for the milliseconds since midnight and 1 for
        // the time spec. Qt::TimeSpec runs from 0 to 3, so 7 names none of its values.
        QByteArray oddSpec = head(QMetaType::QDateTime);
        be32(oddSpec, 0);
        be32(oddSpec, 2458851); // 2020-01-02 as a Julian day, in 64 bits
        be32(oddSpec, 0);
        oddSpec.append(char(7));
        QByteArray hugeNames = head(QMetaType::QStringList);
        be32(hugeNames, 0x7FFFFFFF);
        QTest::newRow("list of 0x7FFFFFF0 in a slice value") << "slice" << hugeList;
        QTest::newRow("lists 100000 deep in a processor value") << "processor" << deep;
        QTest::newRow("date-time of spec 7 in a slice value") << "slice" << oddSpec;
        QTest::newRow("date-time of spec 7 in the properties") << "properties" << oddSpec;
        QTest::newRow("string list of 0x7FFFFFFF in a slice value") << "slice" << hugeNames;
    }
    void craftedValuesAreRefused()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, value);
        // A good file with a marker value where the crafted one goes. In the
        // properties block (framed by its length) the marker is the same
        // date-time in UTC (time spec 1), so that only the time-spec byte changes.
        const double marker = 0.3141592653;
        // The marker is the full encoding of the value, with type number and null flag, so the
        // replacement swaps a whole QVariant and not just its data.
        QByteArray markerBytes;
        if (where == "properties") {
            markerBytes = value;
            markerBytes[markerBytes.size() - 1] = char(Qt::UTC);
        } else {
            be32(markerBytes, QMetaType::Double);
            markerBytes.append('\0');
            beDouble(markerBytes, marker);
        }
        {
            WorkContext context;
            Project other(&context);
            other.newDefault();
            auto *slice = qobject_cast<Area *>(other.currentPrimitive());
            if (where == "slice") {
                slice->opacityParameter()->setValue(marker);
            } else if (where == "processor") {
                auto *blend = new BlendProcessor;
                blend->parameters().first()->setValue(marker);
                slice->processors().addProcessor(blend);
            } else {
                other.properties().setValue(QStringLiteral("MARK"),
                                            QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC));
            }
            QVERIFY(save(other, path("other.kbo")));
        }
        QByteArray bytes = readFile(path("other.kbo"));
        // Exactly one match proves that the value was stored in the expected form and that
        // replace() touches nothing else. Without this check a marker that is absent would leave a
        // good file, and the load would succeed for the wrong reason.
        QCOMPARE(bytes.count(markerBytes), 1);
        bytes.replace(markerBytes, value);
        QVERIFY(writeFile(path("crafted.kbo"), bytes));

        fillProject();
        QVERIFY(save(*project(), path("mine.kbo")));
        const ProjectState before = ProjectState::of(*project());
        // The return value tells what failed: 1 the file was accepted, 2 the message was missing
        // or different, 3 the open project changed, 4 it could not be saved afterwards. Changes
        // made in the child do not reach this process's project.
        const QString outcome = runInChild([&] {
            MessageBoxAnswerer boxes;
            if (project()->loadFromFile(path("crafted.kbo"), false))
                return 1;
            if (boxes.count() != 1 || !boxes.last().text.contains(QLatin1String("corrupted")))
                return 2;
            if (!(ProjectState::of(*project()) == before))
                return 3;
            return save(*project(), path("again.kbo")) ? 0 : 4;
        });
        QCOMPARE(outcome, QStringLiteral("exit 0"));
    }

    void fileThatCannotBeOpened()
    {
        const ProjectState before = ProjectState::of(*project());
        MessageBoxAnswerer boxes;
        // QTest fails the test if an expected message does not arrive, so this line also asserts
        // that the warning is logged.
        QTest::ignoreMessage(QtWarningMsg, "Reading the project file is failed.");
        QVERIFY(!project()->loadFromFile(path("missing.kbo"), false));
        QCOMPARE(boxes.last().title, QStringLiteral("Loading..."));
        QCOMPARE(boxes.last().text, QStringLiteral("Reading the project file is failed. Access deny."));
        QVERIFY(ProjectState::of(*project()) == before);
    }

    // Bodies put together by hand from item records, for trees a project
    // never writes itself.
    void unsoundGroupTrees_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::newRow("duplicate id") << "duplicate";
        QTest::newRow("missing group") << "orphan";
        QTest::newRow("group that does not list its member") << "unlisted";
        QTest::newRow("cycle") << "cycle";
    }
    void unsoundGroupTrees()
    {
        QFETCH(QString, tree);
        WorkContext context;
        Project scratch(&context);
        auto *a = new GroupPrimitives(&context);
        auto *b = new GroupPrimitives(&context);
        Area *slice = scratch.newQuadArea();
        QList<MapPrimitive *> records;
        if (tree == "duplicate") {
            // One slice written twice gives two records with the same id.
            records = {slice, slice};
        } else if (tree == "orphan") {
            slice->setParentId(999);
            records = {slice};
        } else if (tree == "unlisted") {
            slice->setParentId(a->id());
            records = {a, slice};
        } else {
            // Each group lists the other and names it as parent, so the links agree in both
            // directions and the loop alone is what makes the tree unsound.
            a->setLinkedIds({b->id()});
            a->setParentId(b->id());
            b->setLinkedIds({a->id()});
            b->setParentId(a->id());
            records = {a, b};
        }

        QByteArray bytes;
        utf16(bytes, QStringLiteral("SKRB2"));
        be32(bytes, 131840);
        be32(bytes, 28);
        le32(bytes, 28);
        le32(bytes, 100);
        le32(bytes, quint32(records.size()));
        le32(bytes, 0);
        le32(bytes, Project::DefaultOptions);
        le32(bytes, 800);
        le32(bytes, 600);
        be32(bytes, 0);
        be32(bytes, 0);
        for (MapPrimitive *item : records) {
            be16(bytes, quint16(item->objectType()));
            bytes += recordOf(item);
        }
        {
            ProjectProperties properties;
            // Append keeps the bytes gathered so far; WriteOnly on its own would empty the array
            // first.
            QDataStream out(&bytes, QIODevice::Append);
            out.setVersion(QDataStream::Qt_5_9);
            properties.store(out);
        }
        // The links are cleared so that neither group still names the other when it is deleted.
        // The objects are deleted by name and not through records, which holds the slice twice in
        // the duplicate case and leaves some objects out in the others.
        a->setLinkedIds({});
        b->setLinkedIds({});
        delete a;
        delete b;
        delete slice;
        QVERIFY(writeFile(path("tree.kbo"), bytes));

        const ProjectState before = ProjectState::of(*project());
        MessageBoxAnswerer boxes;
        QVERIFY(!project()->loadFromFile(path("tree.kbo"), false));
        QVERIFY(ProjectState::of(*project()) == before);
    }

    // Bodies older than 0x20003 carry no type words: every record is a slice,
    // and the slices take their ids from the header's counter. The properties
    // of such files are a flat map (empty here).
    void oldBodiesHoldOnlySlices()
    {
        auto leFields = [](QByteArray &out, std::initializer_list<qint32> fields) {
            for (qint32 f : fields)
                le32(out, quint32(f));
        };
        auto leDoubles = [](QByteArray &out, std::initializer_list<double> values) {
            for (double v : values) {
                quint64 bits;
                std::memcpy(&bits, &v, sizeof bits);
                for (int i = 0; i < 8; ++i)
                    out.append(char((bits >> (8 * i)) & 0xff));
            }
        };
        // A three-corner slice record of the oldest layout.
        QByteArray slice;
        QByteArray raw;
        // The block's first field is its own length: 16 bytes here, 128 for the sixteen doubles
        // and 24 for the six closing fields make 168. Its numbers are little-endian, unlike the
        // stream values around it.
        leFields(raw, {168, 0, 0, 0x19});
        // Three corners and a fourth pair, 9 and 9, which a three-corner slice has no use for; the
        // next line repeats the pattern. The corner count of 3 is checked after the load.
        leDoubles(raw, {0, 1, 1, 1, 0.5, 0, 9, 9});
        leDoubles(raw, {0.2, 0.8, 0.8, 0.8, 0.5, 0.2, 9, 9});
        leFields(raw, {0, 0, 0, 0, 0, 0});
        be32(slice, quint32(raw.size()));
        slice += raw;
        be32(slice, 640);
        be32(slice, 480);
        be32(slice, 8); // an empty processor chain
        leFields(slice, {8, 0});
        // Ten values told apart by position alone, 13 bytes each. The order is part of the old
        // layout.
        for (double v : {0.5, 1.5, 0.5, 1.0, 1.0, 2.0, 0.5, 0.5, 1.0, 0.0}) {
            be32(slice, 6); // QVariant double
            slice.append('\0');
            beDouble(slice, v);
        }

        QByteArray bytes;
        utf16(bytes, QStringLiteral("SKRB2"));
        be32(bytes, 0x20002);
        be32(bytes, 28);
        // The counter is 7 and the item count 2, so the slices are expected to get ids 7 and 8 and
        // the counter to move on to 9.
        leFields(bytes, {28, 7, 2, 0, int(Project::DefaultOptions), 800, 600});
        be32(bytes, 0);
        be32(bytes, 0); // no source
        bytes += slice;
        bytes += slice;
        be32(bytes, 0); // the flat property map, empty
        QVERIFY(writeFile(path("old.kbo"), bytes));

        QVERIFY(project()->loadFromFile(path("old.kbo"), false));
        QCOMPARE(project()->primitiveCount(), 2);
        QCOMPARE(project()->loadedVersion(), quint32(0x20002));
        const QList<Area *> slices = project()->areas(false);
        QCOMPARE(slices.size(), 2);
        // Compared as a set, so the test does not depend on the order in which areas() returns the
        // slices.
        QCOMPARE(QSet<int>({slices[0]->id(), slices[1]->id()}), QSet<int>({7, 8}));
        QCOMPARE(slices[0]->cornerCount(), 3);
        QCOMPARE(project()->elementIdCounter(), 9);
        QCOMPARE(project()->targetSize(), QSize(800, 600));
    }

    // A header block of another length is logged and read as far as it
    // goes: fields it does not cover are zero, bytes beyond the 28 skipped.
    void headerOfAnotherLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QSize>("target");
        QTest::newRow("24: no target height") << 24 << QSize(1280, 1); // height 0, bounded to 1
        QTest::newRow("32: four bytes more") << 32 << QSize(1280, 720);
    }
    void headerOfAnotherLength()
    {
        QFETCH(int, length);
        QFETCH(QSize, target);
        // With a second item in the file, the count of 2 after the load shows that reading went on
        // at the right place behind the resized header.
        project()->addPrimitive(project()->newQuadArea());
        project()->setTargetSize(QSize(1280, 720));
        QVERIFY(save(*project(), path("h.kbo")));
        const int counter = project()->elementIdCounter();
        const QByteArray good = readFile(path("h.kbo"));
        QByteArray header = good.mid(headerAt, 28);
        // Just the block and the count in front of it change; the length field inside the block
        // still says 28. At 24 bytes the cut falls right after the width, and at 32 the extra
        // bytes are a filler that must not be taken for the background path.
        header = length < 28 ? header.left(length) : header + QByteArray(length - 28, '\xAA');
        QByteArray bytes = good.left(headerCountAt);
        be32(bytes, quint32(length));
        bytes += header + good.mid(headerAt + 28);
        QVERIFY(writeFile(path("h.kbo"), bytes));

        // Puts the project back to its default, so the values checked below have to come from the
        // file.
        project()->newDefault();
        QTest::ignoreMessage(QtWarningMsg, "Project::restore - len != sizeof(fileHeader)");
        QVERIFY(project()->loadFromFile(path("h.kbo"), false));
        QCOMPARE(project()->primitiveCount(), 2);
        QCOMPARE(project()->elementIdCounter(), counter);
        QCOMPARE(project()->targetSize(), target);
    }

    // An item of an unknown type (2) ends the item list; the items read
    // before it stay, and the project goes on without the properties that
    // cannot be found after it.
    void unknownItemTypeEndsTheList()
    {
        // Removes the default slice, so that "kept" is the first record and the offset below can
        // be worked out from it alone.
        project()->clear();
        Area *first = project()->newQuadArea();
        first->setName(QStringLiteral("kept"));
        project()->addPrimitive(first);
        Area *second = project()->newQuadArea();
        second->setName(QStringLiteral("after"));
        project()->addPrimitive(second);
        project()->properties().setValue(QStringLiteral("OSCINPUTPORT"), 7600);
        QVERIFY(save(*project(), path("u.kbo")));
        QByteArray bytes = readFile(path("u.kbo"));
        // header, empty background path, no source, then the first item.
        const int secondTypeAt = headerAt + 28 + 4 + 4 + 2 + recordOf(first).size();
        // Makes sure the computed offset, 60 plus the first record's size, lands on a slice's type
        // word before the next line alters its low byte.
        QCOMPARE(bytes.mid(secondTypeAt, 2), QByteArray("\x00\x01", 2));
        bytes[secondTypeAt + 1] = 2;
        QVERIFY(writeFile(path("u.kbo"), bytes));

        project()->newDefault();
        QVERIFY(project()->loadFromFile(path("u.kbo"), false));
        QCOMPARE(project()->primitiveCount(), 1);
        QCOMPARE(project()->areas(false).first()->name(), QStringLiteral("kept"));
        QVERIFY(!project()->properties().value(QStringLiteral("OSCINPUTPORT")).isValid());
    }

    // A property value of a kind that no owner stores drops the properties,
    // logged; the rest of the project loads.
    void propertyOfUnacceptedKindDropsTheProperties()
    {
        project()->addPrimitive(project()->newQuadArea());
        QVERIFY(save(*project(), path("p.kbo")));
        QByteArray bytes = readFile(path("p.kbo"));
        // Searched from the end because the properties come last. Everything from this point on is
        // cut off and replaced by a hand-built block.
        const int blockAt = bytes.lastIndexOf(QByteArray::fromHex("BDEAFFFF"));
        QVERIFY(blockAt > headerAt);
        QByteArray body;
        be32(body, 1); // the common group
        uuid(body, QUuid());
        uuid(body, QUuid());
        be32(body, 1);
        utf16(body, QStringLiteral("SHAPE"));
        be32(body, 13); // a QBitArray: no owner stores one
        body.append('\0');
        // A QBitArray is stored as its number of bits and then the packed bytes, so 8 bits need
        // one byte. Count and length are correct throughout the block, which leaves the kind as
        // the sole ground for dropping it.
        be32(body, 8);
        body.append('\x55');
        be32(body, 0); // no datas
        bytes.truncate(blockAt);
        be32(bytes, 0xBDEAFFFF);
        be32(bytes, quint32(body.size()));
        bytes += body;
        QVERIFY(writeFile(path("p.kbo"), bytes));

        project()->newDefault();
        // Both warnings must appear, the one from reading the value and the one from the project
        // that drops the block.
        QTest::ignoreMessage(QtWarningMsg, "A stored value of unaccepted kind 13 is refused");
        QTest::ignoreMessage(QtWarningMsg,
                             "Project properties hold a value of a kind that is not stored; the properties are dropped");
        QVERIFY(project()->loadFromFile(path("p.kbo"), false));
        QCOMPARE(project()->primitiveCount(), 2);
        QVERIFY(!project()->properties().value(QStringLiteral("SHAPE")).isValid());
    }

    void headerValuesAreBounded_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("zero") << 0 << 0 << QSize(1, 1);
        QTest::newRow("negative") << -5 << 300 << QSize(1, 300);
        // Each side is bounded on its own to between 1 and 16384: 100000 by 400 becomes 16384 by
        // 400.
        QTest::newRow("too large") << 100000 << 400 << QSize(16384, 400);
        QTest::newRow("plain") << 1280 << 720 << QSize(1280, 720);
    }
    void headerValuesAreBounded()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, expected);
        QVERIFY(save(*project(), path("h.kbo")));
        QByteArray bytes = readFile(path("h.kbo"));
        setLe32(bytes, headerAt + 4, 500);     // next element id
        // 0x0241 is 0x200 + 0x40 + 0x1. Four options are expected to be on after the load although
        // the stored word has three bits set.
        setLe32(bytes, headerAt + 16, 0x0241); // bits 0, 6 and 9; bit 15 clear
        setLe32(bytes, headerAt + 20, quint32(width));
        setLe32(bytes, headerAt + 24, quint32(height));
        QVERIFY(writeFile(path("h.kbo"), bytes));

        QVERIFY(project()->loadFromFile(path("h.kbo"), false));
        QCOMPARE(project()->targetSize(), expected);
        QCOMPARE(project()->elementIdCounter(), 500);
        QVERIFY(project()->option(Project::AllowOutside));
        QVERIFY(project()->option(Project::ReservedOption));
        QVERIFY(project()->option(Project::ShowGrid));
        QVERIFY(project()->option(Project::OutputOverlay));
        QVERIFY(!project()->option(Project::AlwaysOnTop));
    }

    // Takes a history state, changes the project and then restores the state. Options, id counter,
    // volume and properties keep their later values, while the target size goes back to 640 by
    // 480.
    void historyRestoreKeepsHeaderAndProperties()
    {
        project()->setTargetSize(QSize(640, 480));
        QByteArray state;
        {
            QDataStream out(&state, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            project()->store(out, Project::StoreHistory);
        }
        project()->setTargetSize(QSize(800, 600));
        project()->setOption(Project::ShowGrid, true);
        project()->setVolume(0.25f);
        project()->properties().setValue(QStringLiteral("OSCINPUTPORT"), 9000);
        const int counter = project()->elementIdCounter();
        const quint32 options = project()->options();

        project()->restoreFromBytes(state, Project::HistoryRestore);
        QCOMPARE(project()->targetSize(), QSize(640, 480));
        QCOMPARE(project()->options(), options);
        QCOMPARE(project()->elementIdCounter(), counter);
        QCOMPARE(project()->volume(), 0.25f);
        QCOMPARE(project()->properties().intValue(QStringLiteral("OSCINPUTPORT")), 9000);
        QCOMPARE(project()->primitiveCount(), 1);
    }

    void failedSaveKeepsTheOldFile()
    {
        const QString file = path("keep.kbo");
        QVERIFY(save(*project(), file));
        const QByteArray old = readFile(file);
        // The new file has to be larger than the old one, since the old size becomes the limit
        // below.
        for (int i = 0; i < 40; ++i)
            project()->addPrimitive(project()->newQuadArea());

        // A disk that fills up while the file is written.
        MessageBoxAnswerer boxes;
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // A write beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the save can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Lowering just the soft limit means it can be raised again without privileges.
        small.rlim_cur = rlim_t(old.size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = save(*project(), file);
        // Limit and handler are put back before the checks, because a failing QVERIFY returns from
        // the test at once and would leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(!ok);
        QCOMPARE(boxes.last().title, QStringLiteral("Saving..."));
        QCOMPARE(readFile(file), old);
        // The old file must be the sole entry: a failed save may not leave its temporary file
        // behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"keep.kbo"}));

        // A plain file is written through a save file all the same.
        QFile plain(file);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        const bool plainOk = project()->saveToDevice(&plain, false);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(!plainOk);
        QCOMPARE(readFile(file), old);

        // A device that fails on every write.
        QFile full(QStringLiteral("/dev/full"));
        // On Linux, writes to this special file fail for lack of space.
        QVERIFY(!project()->saveToDevice(&full, false));
    }

    void unwritableFolder()
    {
        const QString folder = path("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/show.kbo";
        QVERIFY(save(*project(), file));
        const QByteArray old = readFile(file);
        // Takes away the right to create files in the folder, which a save file needs for its
        // temporary file. The permissions of show.kbo itself are not changed.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (::geteuid() == 0) {
            // Restored before the skip as well, since QSKIP leaves the function and the temporary
            // folder still has to be removed.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("permissions do not bind the superuser");
        }
        MessageBoxAnswerer boxes;
        project()->addPrimitive(project()->newQuadArea());
        const bool ok = save(*project(), file);
        // Comes before the checks for the same reason: a failed one returns early, and cleanup()
        // could then not delete the folder's content.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!ok);
        QCOMPARE(boxes.last().text, QStringLiteral("The project file saving is failed. Access deny."));
        QCOMPARE(readFile(file), old);
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output included next has to
// follow its definition.
KORBO_TEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
