// Whole program nodes keeping their projects in step over a network of
// namespaces made by the test (tests/support/NetLab.h). Each node is this
// executable run again in "node" mode inside its namespace: a project with its
// snapshots, a source factory, the network controller and the project sync
// wired as the editor wires them, driven through stdin and reporting on
// stdout. The test reads the payloads it checks (element counts) from the
// bytes, not through the program's readers.
#include "app/AskUser.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProjectHistory.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "network/NetworkStartup.h"
#include "network/ProjectSync.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "tests/support/EditorNode.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/NetLab.h"
#include "tests/support/NodeChild.h"
#include "tests/support/NodeProgram.h"
#include "tests/support/SavedProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <unistd.h>

using namespace NetworkWire;

namespace {

using NodeProgram::idText;
using NodeProgram::say;

const QString LevelAddress = QStringLiteral("/synctest/level");

// One operated item whose value the node keeps and reports when it is set.
class LevelModule : public OperateModule
{
public:
    explicit LevelModule(WorkContext *context) : OperateModule(context)
    {
        item = addOperatedItem(
            LevelAddress, {ControlArgKind::Double},
            [this](const QVariantList &args) {
                level = args.value(0).toDouble();
                say(QStringLiteral("level %1").arg(level));
            },
            QStringLiteral("test level"));
        item->setGetter([this](const QString &) { return QVariant(level); });
    }
    OperatedItem *item = nullptr;
    double level = 0;
};

// The first slice in the project's order.
MapPrimitive *firstSlice(Project &project)
{
    const QList<MapPrimitive *> items = project.orderedPrimitives(false);
    return items.isEmpty() ? nullptr : items.first();
}

QString stateLine(Project &project, SourcesFactory &factory)
{
    QStringList ids;
    for (AreaSource *source : factory.sources()) {
        const QString id = source->id();
        if (id.endsWith(QLatin1String("-src")))
            ids << id;
    }
    std::sort(ids.begin(), ids.end());
    MapPrimitive *slice = firstSlice(project);
    const double x = slice ? slice->outputCornerParameters().value(0)->toDouble() : -1;
    const QList<MapPrimitive *> slices = project.orderedPrimitives(false);
    MapPrimitive *second = slices.value(1);
    const double x2 = second ? second->outputCornerParameters().value(0)->toDouble() : -1;
    auto *area = qobject_cast<Area *>(slice);
    AreaSource *shown = area ? area->source() : nullptr;
    return QStringLiteral("state project=%1 group=%2 slices=%3 sources=%4 corner=%5 shown=%6 loaded=%7 corner2=%8")
        .arg(idText(project.projectId()), idText(project.properties().currentGroup().id))
        .arg(project.primitiveCount())
        .arg(ids.isEmpty() ? QStringLiteral("-") : ids.join(QLatin1Char(',')))
        .arg(x, 0, 'f', 4)
        .arg(shown ? shown->id() : QStringLiteral("-"))
        .arg(int(shown && shown->isLoaded()))
        .arg(x2, 0, 'f', 4);
}

// Loses datagrams of one chunked transfer on their way into a node, as a
// busy network loses them: armed for a command code, it takes the next
// chunked transfer of that code and drops either its first wave (each chunk
// the first time it comes; the sender's repeats get through) or every
// datagram of it. Says "lost <transfer id>" at the first loss and, for a
// first wave, "whole <transfer id>" once every chunk has got through. Armed
// for any message, a single datagram of that code is taken as well, and is
// simply gone ("lost single"): nothing repeats it. The header fields are read
// from the bytes at their offsets.
class TransferLoser
{
public:
    explicit TransferLoser(QObject *sayer) : m_sayer(sayer) {}

    void arm(quint16 code, bool all, bool anyMessage = false)
    {
        QMutexLocker lock(&m_mutex);
        m_code = code;
        m_all = all;
        m_anyMessage = anyMessage;
        m_victim = 0;
        m_seen.clear();
        m_passed.clear();
    }

    // Network thread: false to drop the datagram.
    bool keep(const QByteArray &d)
    {
        if (d.size() < 44 || qFromLittleEndian<quint32>(d.constData()) != 0xD6FF344Cu)
            return true;
        const quint16 code = qFromLittleEndian<quint16>(d.constData() + 24);
        const quint32 transfer = qFromLittleEndian<quint32>(d.constData() + 28);
        const quint32 total = qFromLittleEndian<quint32>(d.constData() + 32);
        const quint16 chunk = qFromLittleEndian<quint16>(d.constData() + 36);
        const quint32 index = qFromLittleEndian<quint32>(d.constData() + 40);
        QMutexLocker lock(&m_mutex);
        if (m_anyMessage && m_victim == 0 && transfer == 0 && code == m_code) {
            tell(QStringLiteral("lost single"));
            m_code = 0;
            return false;
        }
        if (m_code == 0 || transfer == 0 || chunk == 0)
            return true;
        if (m_victim == 0 && code == m_code) {
            m_victim = transfer;
            tell(QStringLiteral("lost %1").arg(transfer));
        }
        if (transfer != m_victim)
            return true;
        if (m_all || !m_seen.contains(index)) {
            m_seen.insert(index);
            return false;
        }
        m_passed.insert(index);
        if (quint32(m_passed.size()) == (total + chunk - 1) / chunk) {
            tell(QStringLiteral("whole %1").arg(transfer));
            m_code = 0;
        }
        return true;
    }

private:
    void tell(const QString &line)
    {
        QMetaObject::invokeMethod(m_sayer, [line] { NodeProgram::say(line); }, Qt::QueuedConnection);
    }

    QObject *m_sayer;
    QMutex m_mutex;
    quint16 m_code = 0;
    bool m_all = false;
    bool m_anyMessage = false;
    quint32 m_victim = 0;
    QSet<quint32> m_seen, m_passed;
};

// --- the child: one program node -------------------------------------------

int runNode(int argc, char *argv[])
{
    if (argc < 6)
        return 2;
    QApplication app(argc, argv);
    const NodeProgram::Setup setup(argv);
    const QString name = setup.name;
    const bool master = setup.role == "master";
    const bool output = QByteArray(argv[5]) == "1";

    registerProcessorPrototypes();
    registerWarpOperations();
    MapPrimitive::initMeshIndexBuffers(nullptr);
    ProjectSnapshots::install();

    WorkContext context;
    context.setGuiSuspended(false);
    NetworkStartup::install(&context);
    KorboNetworkController *network = KorboNetworkController::instance();
    TransferLoser loser(&app);
    network->setReceiveFilter([&loser](const QByteArray &datagram) { return loser.keep(datagram); });

    SourcesFactory factory(&context);
    registerSourceKinds(factory);
    context.setSourcesFactory(&factory);
    Project project(&context);
    context.setProject(&project);
    ProjectFileSources::attach(&project, &factory);
    project.newDefault();

    VSyncBasedClockController *loop = nullptr;
    if (output) {
        context.setGlReady(true);
        loop = ensureClockController(&context);
        loop->createWindow(QGuiApplication::primaryScreen(), nullptr);
    }

    LevelModule levels(&context);

    for (quint16 code : commandCodes()) {
        QObject::connect(network->command(code), &NetworkCommand::doit, &app, [code](QUuid sender, QByteArray data) {
            QString extra = QStringLiteral("-");
            // An element update: i32 version, 16-byte project id, i32 count.
            if (code == CMD_ELEMENTS && data.size() >= 24)
                extra = QString::number(qFromBigEndian<qint32>(data.constData() + 20));
            say(QStringLiteral("doit %1 %2 %3 %4").arg(code).arg(idText(sender)).arg(data.size()).arg(extra));
        });
    }
    QObject::connect(network, &KorboNetworkController::slaveAttached, &app,
                     [](QUuid slave) { say(QStringLiteral("attached %1").arg(idText(slave))); });
    QObject::connect(&project, &Project::newProjectLoaded, &app,
                     [&project] { say(QStringLiteral("loaded %1").arg(idText(project.projectId()))); });

    if (master) {
        // Two slices, each showing its own colour source.
        project.addPrimitive(project.newQuadArea());
        const QList<MapPrimitive *> slices = project.orderedPrimitives(false);
        const QStringList sourceIds{QStringLiteral("keep-src"), QStringLiteral("skip-src")};
        for (int i = 0; i < 2 && i < slices.size(); ++i) {
            AreaSource *source = factory.createAndLoadSource(SourceKinds::Color, QString(), sourceIds[i], {});
            if (auto *area = qobject_cast<Area *>(slices[i]))
                area->setSource(source);
        }
    }

    ProjectSync *sync = ProjectSync::createAndWire(&context, network, &app);
    context.setProjectSync(sync);

    NodeProgram::PeerReporter reporter(network);
    auto quit = [&] {
        if (loop)
            destroyClockController();
        network->stop();
        app.quit();
    };
    NodeProgram::Commands commands(
        [&](const QStringList &w) {
            if (NodeProgram::masterCommand(w, network, &project))
                return;
            const QString verb = w.value(0);
            const QUuid target = w.size() > 1 ? QUuid(w[1]) : QUuid();
            if (verb == QLatin1String("skip")) {
                // The node's "SKIP_SAVE_SET": u32 count, then the ids.
                QByteArray set;
                QDataStream out(&set, QIODevice::WriteOnly);
                out.setVersion(QDataStream::Qt_5_9);
                out << quint32(1) << w.value(2);
                project.properties().group(target).datas.insert(QStringLiteral("SKIP_SAVE_SET"), set);
                say(QStringLiteral("skipped"));
            } else if (verb == QLatin1String("move")) {
                // move <times> [slice index]: one slice (the first unless
                // told) moved, announced as an edit announces it, again and
                // again.
                MapPrimitive *slice = project.orderedPrimitives(false).value(w.value(2).toInt());
                Parameter *x = slice->outputCornerParameters().value(0);
                const int times = w.value(1).toInt();
                for (int i = 0; i < times; ++i) {
                    x->setDoubleValue(x->toDouble() + 0.01);
                    context.doElementChanging(slice);
                    context.doElementChanged(slice);
                }
                say(QStringLiteral("moved %1").arg(x->toDouble(), 0, 'f', 4));
            } else if (verb == QLatin1String("newsrc")) {
                // A new medium given to the first slice, as the Source menu
                // gives one: a solid colour, or the movie file named.
                AreaSource *source = w.size() > 2
                    ? factory.createAndLoadSource(SourceKinds::FFmpegMovie, w.value(2), w.value(1), {})
                    : factory.createAndLoadSource(SourceKinds::Color, QString(), w.value(1), {});
                MapPrimitive *slice = firstSlice(project);
                if (auto *area = qobject_cast<Area *>(slice))
                    area->setSource(source);
                context.doElementChanging(slice);
                context.doElementChanged(slice);
                say(QStringLiteral("newsrc done"));
            } else if (verb == QLatin1String("newsrcrefused")) {
                // A new medium given to the first slice, which moves too,
                // then, before the next tick sends them, a damaged project
                // file opened: the load is refused, its notice answered as
                // nobody is there to. Says the slice's corner.
                AreaSource *source = factory.createAndLoadSource(SourceKinds::Color, QString(), w.value(1), {});
                MapPrimitive *slice = firstSlice(project);
                if (auto *area = qobject_cast<Area *>(slice))
                    area->setSource(source);
                Parameter *x = slice->outputCornerParameters().value(0);
                x->setDoubleValue(x->toDouble() + 0.01);
                context.doElementChanging(slice);
                context.doElementChanged(slice);
                QTemporaryDir dir;
                const QString broken = dir.filePath(QStringLiteral("broken.kbo"));
                QFile file(broken);
                if (file.open(QIODevice::WriteOnly))
                    file.write("no project at all");
                file.close();
                const AskUser::Handler previous = AskUser::setHandler(
                    [](const AskUser::Request &request) { return AskUser::unattendedAnswer(request); });
                const bool loaded = project.loadFromFile(broken, false);
                AskUser::setHandler(previous);
                say(QStringLiteral("refused %1 %2").arg(int(!loaded)).arg(x->toDouble(), 0, 'f', 4));
            } else if (verb == QLatin1String("osc")) {
                levels.level = w.value(1).toDouble();
                emit levels.item->changing();
                say(QStringLiteral("osc sent"));
            } else if (verb == QLatin1String("levelq")) {
                say(QStringLiteral("levelnow %1").arg(levels.level));
            } else if (verb == QLatin1String("overlay")) {
                // overlay <x>: one mark from (x, x) to (x + 1, x + 1), as a
                // tool puts it over the outputs.
                const double x = w.value(1).toDouble();
                project.overlayItems() = {OverlayGfxItem{1, QPointF(x, x), QPointF(x + 1, x + 1), Qt::red}};
                emit project.overlayGfxChanged();
                say(QStringLiteral("overlay set"));
            } else if (verb == QLatin1String("overlayq")) {
                const QList<OverlayGfxItem> &marks = project.overlayItems();
                say(QStringLiteral("overlaynow %1 %2")
                        .arg(marks.size())
                        .arg(marks.isEmpty() ? -1.0 : marks.first().a.x()));
            } else if (verb == QLatin1String("refresh")) {
                // The network panel's "Refresh": the project to that node.
                sync->sendProjectData(target);
                say(QStringLiteral("refreshed"));
            } else if (verb == QLatin1String("newid")) {
                project.properties().setValue(QStringLiteral("UUID"), QUuid::createUuid());
                say(QStringLiteral("newid %1").arg(idText(project.projectId())));
            } else if (verb == QLatin1String("send")) {
                // send <target> <code> [missing file]
                QByteArray payload;
                if (w.size() > 3) {
                    QDataStream out(&payload, QIODevice::WriteOnly);
                    out.setVersion(QDataStream::Qt_5_9);
                    out << QStringList{w[3]};
                }
                network->send(target, network->command(quint16(w.value(2).toUInt())), payload);
                say(QStringLiteral("sent"));
            } else if (verb == QLatin1String("badupdate")) {
                // An element update of this project holding an element of a
                // type no program writes (77).
                QByteArray payload;
                QDataStream out(&payload, QIODevice::WriteOnly);
                out.setVersion(QDataStream::Qt_5_9);
                out << qint32(131840) << project.projectId() << qint32(1) << qint16(77) << qint32(1)
                    << QByteArray(64, '\x01');
                network->send(target, network->command(CMD_ELEMENTS), payload);
                say(QStringLiteral("sent"));
            } else if (verb == QLatin1String("lose")) {
                // lose <code> first|all|next: the next chunked transfer of
                // that code loses its first wave, or everything; "next" takes
                // the next message of that code however it travels (a first
                // wave, or a single datagram).
                loser.arm(quint16(w.value(1).toUInt()), w.value(2) == QLatin1String("all"),
                          w.value(2) == QLatin1String("next"));
                say(QStringLiteral("armed"));
            } else if (verb == QLatin1String("pauseloop")) {
                if (loop)
                    loop->pause();
                say(QStringLiteral("paused"));
            } else if (verb == QLatin1String("flashq")) {
                const bool pendingFlash = loop && loop->window() && loop->window()->isFlashPending();
                say(QStringLiteral("flash %1").arg(int(pendingFlash)));
            } else if (verb == QLatin1String("state")) {
                say(stateLine(project, factory));
            } else if (verb == QLatin1String("quit")) {
                quit();
            }
        },
        quit);

    project.setNetworkName(name);
    project.setNetworkMaster(master);
    project.setNetworkEnabled(true);
    say(QStringLiteral("ready %1 %2").arg(idText(network->entityId()), idText(project.projectId())));
    return app.exec();
}

// --- the parent's side ------------------------------------------------------

QUuid nodeId(int n)
{
    return NodeChild::nodeId(n);
}

// A colour as "#rrggbb" close to the expected one (the output filters the
// source's texture).
bool near(const QString &name, const QColor &expected)
{
    const QColor c(name);
    return c.isValid() && qAbs(c.red() - expected.red()) < 40 && qAbs(c.green() - expected.green()) < 40
        && qAbs(c.blue() - expected.blue()) < 40;
}

// "key=value" out of a state line.
QString field(const QString &line, const QString &key)
{
    for (const QString &part : line.split(QLatin1Char(' '))) {
        if (part.startsWith(key + QLatin1Char('=')))
            return part.mid(key.size() + 1);
    }
    return QString();
}

// What a project file the program saved holds, read with the project's own
// reader: "sources=<ids of its media, sorted> shown=<the first slice's
// source>", or "unreadable".
QString fileMedia(const QString &path)
{
    const auto reader = SavedProject::read(path);
    if (!reader)
        return QStringLiteral("unreadable");
    QStringList ids;
    for (AreaSource *source : reader->factory->sources()) {
        if (source->id().endsWith(QLatin1String("-src")))
            ids << source->id();
    }
    std::sort(ids.begin(), ids.end());
    const QList<Area *> slices = reader->project->areas();
    AreaSource *shown = slices.isEmpty() || slices.first()->showsDefaultSource() ? nullptr : slices.first()->source();
    return QStringLiteral("sources=%1 shown=%2")
        .arg(ids.isEmpty() ? QStringLiteral("-") : ids.join(QLatin1Char(',')),
             shown ? shown->id() : QStringLiteral("-"));
}

} // namespace

class TestProjectSyncNodes : public QObject
{
    Q_OBJECT

    void startNode(NetLab &lab, NodeChild &child, int n, const char *role, bool output)
    {
        child.startIn(lab, n,
                      {"node", nodeId(n).toString(), QStringLiteral("node%1").arg(n), role, output ? "1" : "0"});
    }

    // Asks an editor node to look at its output until the answer satisfies
    // ok (the project and its sources load while the loop runs on), for as
    // long as the node works towards it, and returns the last answer.
    template <typename Ok>
    QString lookUntil(NodeChild &node, Ok ok)
    {
        return node.askUntil(QStringLiteral("look"), QStringLiteral("look "), ok, 250);
    }

    // Waits until the master keeps a snapshot for each of the slaves (made
    // when its slave table changes, which it announces a little later);
    // returns its last list.
    QString waitForSnapshots(NodeChild &master, const QStringList &slaves)
    {
        return master.askUntil(QStringLiteral("snapshots"), QStringLiteral("snapshots "),
                               [&](const QString &snapshots) {
                                   for (const QString &slave : slaves) {
                                       if (!snapshots.contains(slave))
                                           return false;
                                   }
                                   return true;
                               });
    }

    // What both editors said, printed should a step of the test fail (the
    // pixel lines left out). nodes gives the master and the slave as they
    // are then: a test may start a node anew.
    template <typename Nodes>
    static auto reportWhenFailed(Nodes nodes)
    {
        return qScopeGuard([nodes] {
            if (!QTest::currentTestFailed())
                return;
            const auto pair = nodes();
            for (NodeChild *node : {pair.first, pair.second}) {
                QStringList said;
                for (const QString &line : node->lines()) {
                    if (!line.startsWith(QLatin1String("pixels ")))
                        said << line;
                }
                qWarning().noquote() << (node == pair.first ? "master said:" : "slave said:") << said;
            }
        });
    }

    // Waits until the master and the slave (node 2), editors or plain nodes,
    // are up and the master hears the slave; returns the master's project
    // id, empty when one of them did not come.
    static QString waitForEditors(NodeChild &master, NodeChild &slave)
    {
        const QString ready = master.waitFor(QStringLiteral("ready"));
        if (ready.isEmpty() || slave.waitFor(QStringLiteral("ready")).isEmpty()
            || master.waitForAnywhere(QStringLiteral("peer ") + idText(nodeId(2))).isEmpty())
            return QString();
        return ready.section(QLatin1Char(' '), 2, 2);
    }

    // Starts a plain master on node 1 and a slave on node 2 and attaches the
    // slave; true once the slave has loaded the master's project.
    bool startAttached(NetLab &lab, NodeChild &m, NodeChild &s)
    {
        startNode(lab, m, 1, "master", false);
        startNode(lab, s, 2, "slave", false);
        const QString projectId = waitForEditors(m, s);
        if (projectId.isEmpty())
            return false;
        m.command(QStringLiteral("attach ") + idText(nodeId(2)));
        return s.waitFor(QStringLiteral("loaded ")) == QStringLiteral("loaded ") + projectId;
    }

    QTemporaryDir m_media;
    QString m_movie;

private slots:
    void initTestCase()
    {
        // A short movie both nodes find at one path, as media on a show's
        // shared drive.
        MediaGenerator::Options options;
        options.frames = 10;
        options.audio = false;
        m_movie = m_media.filePath(QStringLiteral("clip.mkv"));
        QString error;
        QVERIFY2(MediaGenerator::write(m_movie, options, &error), qPrintable(error));
    }

    // A slave's projector as an operator sees it: the whole editor on both
    // machines, each with its output window open. The slave keeps its output
    // open and shows the master's project from the attach on, follows the
    // master's edits and new media without a refresh, and still shows it
    // after a refresh. Colours are those of a solid source of full
    // saturation and half lightness: hue 0 is red, hue 1/3 green.
    void slaveProjectorShowsAndFollowsTheMaster()
    {
        NetLab lab(QStringLiteral("e"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        m.startIn(lab, 1, {"editor", nodeId(1).toString(), "stage-master", "master"});
        s.startIn(lab, 2, {"editor", nodeId(2).toString(), "stage-left", "slave"});
        const QString S = idText(nodeId(2));
        // What both said, should a step fail (the pixel lines left out).
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        const QString projectId = waitForEditors(m, s);
        QVERIFY(!projectId.isEmpty());
        const QColor red(255, 0, 0), green(0, 255, 0), black(0, 0, 0);

        // The slave's operator has opened its output.
        QString look = lookUntil(s, [](const QString &) { return true; });
        QCOMPARE(field(look, QStringLiteral("visible")), QStringLiteral("1"));
        QCOMPARE(field(look, QStringLiteral("current")), QStringLiteral("display"));

        // The master's slice shows red; the attach brings the project over.
        m.command(QStringLiteral("colour 0 red-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        m.command(QStringLiteral("attach ") + S);
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookUntil(s, [&](const QString &l) { return near(field(l, QStringLiteral("centre")), red); });
        QCOMPARE(field(look, QStringLiteral("visible")), QStringLiteral("1"));
        QCOMPARE(field(look, QStringLiteral("current")), QStringLiteral("display"));
        QVERIFY2(near(field(look, QStringLiteral("centre")), red), qPrintable(look));
        QVERIFY2(near(field(look, QStringLiteral("corner")), red), qPrintable(look));

        // The master edits the slave's mapping: a new medium shows on the
        // slave without a refresh ...
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);
        m.command(QStringLiteral("colour 0.333333 green-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        look = lookUntil(s, [&](const QString &l) { return near(field(l, QStringLiteral("centre")), green); });
        QCOMPARE(field(look, QStringLiteral("visible")), QStringLiteral("1"));
        QVERIFY2(near(field(look, QStringLiteral("centre")), green), qPrintable(look));

        // ... and a corner moved in uncovers the output's top-left.
        m.command(QStringLiteral("corner 0.3 0.2"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        look = lookUntil(s, [&](const QString &l) { return near(field(l, QStringLiteral("corner")), black); });
        QCOMPARE(field(look, QStringLiteral("visible")), QStringLiteral("1"));
        QVERIFY2(near(field(look, QStringLiteral("corner")), black), qPrintable(look));
        QVERIFY2(near(field(look, QStringLiteral("centre")), green), qPrintable(look));

        // "Refresh" sends the whole project again: still shown, still green.
        m.command(QStringLiteral("refresh ") + S);
        QVERIFY(!m.waitFor(QStringLiteral("refreshed")).isEmpty());
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookUntil(s, [&](const QString &l) {
            return near(field(l, QStringLiteral("centre")), green) && near(field(l, QStringLiteral("corner")), black);
        });
        QCOMPARE(field(look, QStringLiteral("visible")), QStringLiteral("1"));
        QCOMPARE(field(look, QStringLiteral("current")), QStringLiteral("display"));
        QVERIFY2(near(field(look, QStringLiteral("centre")), green), qPrintable(look));
        QVERIFY2(near(field(look, QStringLiteral("corner")), black), qPrintable(look));
    }

    // The operator detaches a slave in the network panel and attaches it
    // again: the slave's mapping, edited on the master with a medium only
    // that mapping shows, comes back with it, on the slave's output and in
    // the file it saves, and in the master's file. While the slave is away
    // the master's file holds no trace of it. Colours as above.
    void aDetachedSlaveComesBackWithItsMapping()
    {
        NetLab lab(QStringLiteral("d"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        QTemporaryDir files;
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        m.startIn(lab, 1, {"editor", nodeId(1).toString(), "stage-master", "master"});
        s.startIn(lab, 2, {"editor", nodeId(2).toString(), "stage-left", "slave"});
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        const QString projectId = waitForEditors(m, s);
        QVERIFY(!projectId.isEmpty());
        const QColor red(255, 0, 0), green(0, 255, 0);
        auto saved = [&](NodeChild &node, const QString &name) {
            const QString path = files.filePath(name);
            node.command(QStringLiteral("save ") + path);
            return node.waitFor(QStringLiteral("saved ")) == QLatin1String("saved 1") ? fileMedia(path)
                                                                                        : QStringLiteral("not saved");
        };

        // The master's own mapping red; the slave's, edited on the master,
        // green.
        m.command(QStringLiteral("colour 0 red-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        m.command(QStringLiteral("press %1 Attach").arg(NetLab::address(2)));
        QCOMPARE(m.waitFor(QStringLiteral("pressed ")), QStringLiteral("pressed Attach"));
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);
        m.command(QStringLiteral("colour 0.333333 green-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        QString look = lookUntil(s, [&](const QString &l) { return near(field(l, QStringLiteral("centre")), green); });
        QVERIFY2(near(field(look, QStringLiteral("centre")), green), qPrintable(look));
        m.command(QStringLiteral("select local"));
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected none"));

        // Detach: the slave follows no master, and the master's file keeps
        // nothing of its mapping.
        m.command(QStringLiteral("press %1 Detach").arg(NetLab::address(2)));
        QCOMPARE(m.waitFor(QStringLiteral("pressed ")), QStringLiteral("pressed Detach"));
        QCOMPARE(s.waitFor(QStringLiteral("master none")), QStringLiteral("master none"));
        const QString left = m.askUntil(QStringLiteral("snapshots"), QStringLiteral("snapshots "),
                                        [](const QString &l) { return l == QLatin1String("snapshots none"); });
        QCOMPARE(left, QStringLiteral("snapshots none"));
        QCOMPARE(saved(m, QStringLiteral("away.kbo")), QStringLiteral("sources=red-src shown=red-src"));

        // Attach again: the slave shows its own mapping, with its medium.
        m.command(QStringLiteral("press %1 Attach").arg(NetLab::address(2)));
        QCOMPARE(m.waitFor(QStringLiteral("pressed ")), QStringLiteral("pressed Attach"));
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookUntil(s, [&](const QString &l) {
            return near(field(l, QStringLiteral("centre")), green) && field(l, QStringLiteral("loaded")) == "1";
        });
        QVERIFY2(near(field(look, QStringLiteral("centre")), green), qPrintable(look));
        QCOMPARE(field(look, QStringLiteral("source")), QStringLiteral("green-src"));
        QCOMPARE(saved(s, QStringLiteral("slave.kbo")), QStringLiteral("sources=green-src,red-src shown=green-src"));
        m.command(QStringLiteral("select local"));
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected none"));
        QCOMPARE(saved(m, QStringLiteral("back.kbo")), QStringLiteral("sources=green-src,red-src shown=red-src"));
        look = lookUntil(m, [&](const QString &l) { return near(field(l, QStringLiteral("centre")), red); });
        QVERIFY2(near(field(look, QStringLiteral("centre")), red), qPrintable(look));
    }

    // A slave always shows its own mapping (the master's snapshot for it),
    // whatever the master has current: after a "Refresh" while the master
    // shows its own, through ten network off/on cycles of the slave (each
    // with the slave's GUI thread busy a moment after switching on, as a
    // long canvas pass keeps it), and after both restart with the files they
    // saved. Each restarted node takes up its own role, name and OSC port
    // again; the master, saved while the slave's snapshot was current, shows
    // its own mapping again and takes its slave back. Colours as above, hue
    // 2/3 blue; the master's own mapping is red over the whole output, the
    // slave's has its top-left corner moved in.
    void slavesKeepTheirOwnMappingThroughRefreshSwitchesAndRestarts()
    {
        NetLab lab(QStringLiteral("r"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        QTemporaryDir files;
        const QString masterFile = files.filePath(QStringLiteral("master.kbo"));
        const QString slaveFile = files.filePath(QStringLiteral("slave.kbo"));
        auto m = std::make_unique<NodeChild>(QStringLiteral("master"));
        auto s = std::make_unique<NodeChild>(QStringLiteral("slave"));
        auto start = [&](NodeChild &node, int n, const char *name, const char *role, const QString &file) {
            QStringList args{"editor", nodeId(n).toString(), name, role};
            if (!file.isEmpty())
                args << file;
            node.startIn(lab, n, args);
        };
        start(*m, 1, "stage-master", "master", QString());
        start(*s, 2, "stage-left", "slave", QString());
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(m.get(), s.get()); });
        const QString projectId = waitForEditors(*m, *s);
        QVERIFY(!projectId.isEmpty());
        const QColor red(255, 0, 0), blue(0, 0, 255), black(0, 0, 0);
        auto shows = [](const QString &look, const QColor &centre, const QColor &corner) {
            return near(field(look, QStringLiteral("centre")), centre)
                && near(field(look, QStringLiteral("corner")), corner);
        };
        auto lookFor = [&](NodeChild &node, const QColor &centre, const QColor &corner) {
            return lookUntil(node, [&](const QString &l) { return shows(l, centre, corner); });
        };
        // No frame of the master's own mapping on the slave since mark().
        auto neverShowedRed = [&](NodeChild &node) {
            for (const QString &line : node.linesSinceMark(QStringLiteral("pixels "))) {
                if (near(line.section(QLatin1Char(' '), 1, 1), red))
                    return line;
            }
            return QString();
        };

        // The master's own mapping: red. Its OSC port is not the slave's.
        m->command(QStringLiteral("oscport 7600"));
        QCOMPARE(m->waitFor(QStringLiteral("oscport ")), QStringLiteral("oscport 7600"));
        m->command(QStringLiteral("colour 0 red-src"));
        QVERIFY(!m->waitFor(QStringLiteral("did ")).isEmpty());
        m->command(QStringLiteral("attach ") + S);
        QCOMPARE(s->waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        // The slave's mapping, edited on the master: blue, a corner moved in.
        QCOMPARE(waitForSnapshots(*m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m->command(QStringLiteral("select ") + S);
        QCOMPARE(m->waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);
        m->command(QStringLiteral("colour 0.666667 blue-src"));
        QVERIFY(!m->waitFor(QStringLiteral("did ")).isEmpty());
        m->command(QStringLiteral("corner 0.3 0.2"));
        QVERIFY(!m->waitFor(QStringLiteral("did ")).isEmpty());
        QString look = lookFor(*s, blue, black);
        QVERIFY2(shows(look, blue, black), qPrintable(look));
        m->command(QStringLiteral("select local"));
        QCOMPARE(m->waitFor(QStringLiteral("selected ")), QStringLiteral("selected none"));
        look = lookFor(*m, red, red);
        QVERIFY2(shows(look, red, red), qPrintable(look));

        // "Refresh" while the master shows its own mapping.
        s->mark();
        m->command(QStringLiteral("refresh ") + S);
        QVERIFY(!m->waitFor(QStringLiteral("refreshed")).isEmpty());
        QCOMPARE(s->waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookFor(*s, blue, black);
        QVERIFY2(shows(look, blue, black), qPrintable(look));
        QCOMPARE(neverShowedRed(*s), QString());

        // Ten off/on cycles of the slave's network: each time the master
        // attaches it again and its project arrives.
        for (int cycle = 0; cycle < 10; ++cycle) {
            s->command(QStringLiteral("net 0"));
            QCOMPARE(s->waitFor(QStringLiteral("net ")), QStringLiteral("net 0"));
            s->command(QStringLiteral("net 1 400"));
            QCOMPARE(s->waitFor(QStringLiteral("net ")), QStringLiteral("net 1"));
            QVERIFY2(s->waitFor(QStringLiteral("loaded ")) == QStringLiteral("loaded ") + projectId,
                     qPrintable(QStringLiteral("cycle %1").arg(cycle + 1)));
        }
        look = lookFor(*s, blue, black);
        QVERIFY2(shows(look, blue, black), qPrintable(look));
        QCOMPARE(neverShowedRed(*s), QString());
        // ... and its projector follows the master's edits of its mapping.
        m->command(QStringLiteral("select ") + S);
        QCOMPARE(m->waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);
        m->command(QStringLiteral("corner 0.05 0.05"));
        QVERIFY(!m->waitFor(QStringLiteral("did ")).isEmpty());
        look = lookFor(*s, blue, blue);
        QVERIFY2(shows(look, blue, blue), qPrintable(look));
        m->command(QStringLiteral("corner 0.3 0.2"));
        QVERIFY(!m->waitFor(QStringLiteral("did ")).isEmpty());
        look = lookFor(*s, blue, black);
        QVERIFY2(shows(look, blue, black), qPrintable(look));

        // Both save, the master with the slave's snapshot current.
        m->command(QStringLiteral("save ") + masterFile);
        QCOMPARE(m->waitFor(QStringLiteral("saved ")), QStringLiteral("saved 1"));
        s->command(QStringLiteral("save ") + slaveFile);
        QCOMPARE(s->waitFor(QStringLiteral("saved ")), QStringLiteral("saved 1"));

        // The slave started again with its file is a slave, with its own
        // name and port, and is taken back by the master.
        s = std::make_unique<NodeChild>(QStringLiteral("slave"));
        start(*s, 2, "unused", "unused", slaveFile);
        QVERIFY(!s->waitFor(QStringLiteral("ready")).isEmpty());
        s->command(QStringLiteral("whoami"));
        QString who = s->waitFor(QStringLiteral("whoami "));
        QCOMPARE(field(who, QStringLiteral("role")), QStringLiteral("slave"));
        QCOMPARE(field(who, QStringLiteral("osc")), QStringLiteral("7555"));
        QVERIFY2(field(who, QStringLiteral("name")) != QLatin1String("stage-master"), qPrintable(who));
        // (Its project may arrive before the node reports loads: it starts
        // with its network on.)
        if (field(who, QStringLiteral("master")) != idText(nodeId(1)))
            who = s->askUntil(QStringLiteral("whoami"), QStringLiteral("whoami "), [](const QString &line) {
                return field(line, QStringLiteral("master")) == idText(nodeId(1));
            });
        QCOMPARE(field(who, QStringLiteral("master")), idText(nodeId(1)));
        look = lookFor(*s, blue, black);
        QVERIFY2(shows(look, blue, black), qPrintable(look));

        // The master started again with its file is the master with its own
        // name and port, shows its own mapping, and takes the slave back;
        // the slave still shows its own.
        m = std::make_unique<NodeChild>(QStringLiteral("master"));
        s->mark();
        start(*m, 1, "unused", "unused", masterFile);
        QVERIFY(!m->waitFor(QStringLiteral("ready")).isEmpty());
        m->command(QStringLiteral("whoami"));
        who = m->waitFor(QStringLiteral("whoami "));
        QCOMPARE(field(who, QStringLiteral("role")), QStringLiteral("master"));
        QCOMPARE(field(who, QStringLiteral("osc")), QStringLiteral("7600"));
        QCOMPARE(field(who, QStringLiteral("name")), QStringLiteral("stage-master"));
        // Its own mapping again: its red source read back from the file
        // over the whole output (the source only the local snapshot showed
        // when the file was saved).
        auto ownMapping = [&](const QString &l) {
            return field(l, QStringLiteral("snapshot")) == QLatin1String("none") && shows(l, red, red)
                && field(l, QStringLiteral("source")) == QLatin1String("red-src");
        };
        look = lookUntil(*m, ownMapping);
        QVERIFY2(ownMapping(look), qPrintable(look));
        QCOMPARE(waitForSnapshots(*m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        QCOMPARE(s->waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookFor(*s, blue, black);
        QVERIFY2(shows(look, blue, black), qPrintable(look));
        QCOMPARE(neverShowedRed(*s), QString());
    }

    // An unattended slave keeps showing what its master sends whatever
    // window is open on it: the Project menu, the About window, the
    // Performance tuning window or a movie's loading-failure notice. Behind
    // each, the slave's output follows a new medium and a moved corner (the
    // master editing the slave's mapping) and a "Refresh" (the whole
    // project), and the window is still open afterwards. Colours as above,
    // hue 1/6 yellow.
    void aSlaveFollowsItsMasterBehindAnyOtherWindow()
    {
        NetLab lab(QStringLiteral("w"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        m.startIn(lab, 1, {"editor", nodeId(1).toString(), "stage-master", "master"});
        s.startIn(lab, 2, {"editor", nodeId(2).toString(), "stage-left", "slave"});
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        const QString projectId = waitForEditors(m, s);
        QVERIFY(!projectId.isEmpty());
        const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0), black(0, 0, 0);
        m.command(QStringLiteral("colour 0 red-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        m.command(QStringLiteral("attach ") + S);
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);

        struct Row
        {
            const char *window;
            const char *hue;
            QColor colour;
        };
        const Row rows[] = {{"menu", "0.333333", green},
                            {"about", "0.666667", blue},
                            {"performance", "0.166667", yellow},
                            {"failure", "0", red}};
        int step = 0;
        for (const Row &row : rows) {
            const QString what = QString::fromLatin1(row.window);
            const QByteArray where = what.toLatin1();
            s.command(QStringLiteral("open ") + what);
            const QString opened = s.waitFor(QStringLiteral("opened "));
            QVERIFY2(!opened.isEmpty(), where.constData());
            const QString title = opened.mid(7);
            auto stillOpen = [&](const QString &look) { return field(look, QStringLiteral("window")) == title; };
            auto shows = [&](const QString &look, const QColor &centre, const QColor &corner) {
                return stillOpen(look) && near(field(look, QStringLiteral("centre")), centre)
                    && near(field(look, QStringLiteral("corner")), corner);
            };
            // A new medium and a moved corner, the corner in and out by
            // turns.
            const bool cornerIn = ++step % 2 == 1;
            const QColor cornerColour = cornerIn ? black : row.colour;
            m.command(QStringLiteral("colour %1 %2-src").arg(QLatin1String(row.hue), what));
            QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
            m.command(cornerIn ? QStringLiteral("corner 0.3 0.2") : QStringLiteral("corner 0.05 0.05"));
            QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
            QString look = lookUntil(s, [&](const QString &l) { return shows(l, row.colour, cornerColour); });
            QVERIFY2(shows(look, row.colour, cornerColour), qPrintable(what + QLatin1String(": ") + look));

            // The whole project, loaded behind the window.
            s.mark();
            m.command(QStringLiteral("refresh ") + S);
            QVERIFY(!m.waitFor(QStringLiteral("refreshed")).isEmpty());
            QVERIFY2(s.waitFor(QStringLiteral("loaded ")) == QStringLiteral("loaded ") + projectId,
                     where.constData());
            look = lookUntil(s, [&](const QString &l) { return shows(l, row.colour, cornerColour); });
            QVERIFY2(shows(look, row.colour, cornerColour), qPrintable(what + QLatin1String(": ") + look));

            s.command(QStringLiteral("answer"));
            QVERIFY(!s.waitFor(QStringLiteral("answered")).isEmpty());
            look = lookUntil(s, [&](const QString &l) { return field(l, QStringLiteral("window")) == QLatin1String("-"); });
            QVERIFY2(field(look, QStringLiteral("window")) == QLatin1String("-"), qPrintable(what + QLatin1String(": ") + look));
        }
    }

    // What arrives on a slave while a question is open there (a sound file
    // dropped on its canvas, which the drop refuses with a warning) waits and
    // is applied right after the answer, in order of arrival: the body sent at the attach,
    // new media, moved corners, a "Refresh" and a rename with the last corner
    // moved after them, and the body sent at a re-attach. Colours as above.
    void aSlaveAppliesWhatArrivedWhileAQuestionWasOpen()
    {
        NetLab lab(QStringLiteral("q"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        m.startIn(lab, 1, {"editor", nodeId(1).toString(), "stage-master", "master"});
        s.startIn(lab, 2, {"editor", nodeId(2).toString(), "stage-left", "slave"});
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        const QString projectId = waitForEditors(m, s);
        QVERIFY(!projectId.isEmpty());
        const QColor red(255, 0, 0), green(0, 255, 0), black(0, 0, 0);
        auto shows = [](const QString &look, const QColor &centre, const QColor &corner) {
            return near(field(look, QStringLiteral("centre")), centre)
                && near(field(look, QStringLiteral("corner")), corner);
        };
        auto ask = [&] {
            s.command(QStringLiteral("ask"));
            return s.waitFor(QStringLiteral("asked "));
        };
        const QString asked = QStringLiteral("asked Warning");

        // The body sent at the attach.
        m.command(QStringLiteral("colour 0 red-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        QCOMPARE(ask(), asked);
        s.mark();
        m.command(QStringLiteral("attach ") + S);
        QVERIFY(!s.waitFor(QStringLiteral("doit 257")).isEmpty());
        QCOMPARE(s.linesSinceMark(QStringLiteral("loaded ")), QStringList());
        s.command(QStringLiteral("answer"));
        QVERIFY(!s.waitFor(QStringLiteral("answered")).isEmpty());
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        QString look = lookUntil(s, [&](const QString &l) { return shows(l, red, red); });
        QVERIFY2(shows(look, red, red), qPrintable(look));

        // Updates, two bodies and an update after them, all while asking.
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);
        QCOMPARE(ask(), asked);
        s.mark();
        m.command(QStringLiteral("colour 0.333333 green-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 259")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 258")).isEmpty());
        m.command(QStringLiteral("refresh ") + S);
        QVERIFY(!m.waitFor(QStringLiteral("refreshed")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 257")).isEmpty());
        m.command(QStringLiteral("rename %1 stage-right").arg(S));
        QVERIFY(!m.waitFor(QStringLiteral("renamed")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 257")).isEmpty());
        m.command(QStringLiteral("corner 0.3 0.2"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 258")).isEmpty());
        QCOMPARE(s.linesSinceMark(QStringLiteral("loaded ")), QStringList());
        look = lookUntil(s, [](const QString &) { return true; });
        QVERIFY2(shows(look, red, red), qPrintable(look));
        s.command(QStringLiteral("answer"));
        QVERIFY(!s.waitFor(QStringLiteral("answered")).isEmpty());
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookUntil(s, [&](const QString &l) { return shows(l, green, black); });
        QVERIFY2(shows(look, green, black), qPrintable(look));
        s.command(QStringLiteral("whoami"));
        QCOMPARE(field(s.waitFor(QStringLiteral("whoami ")), QStringLiteral("name")), QStringLiteral("stage-right"));

        // The body sent at a re-attach (the slave's network off and on).
        QCOMPARE(ask(), asked);
        s.mark();
        s.command(QStringLiteral("net 0"));
        QCOMPARE(s.waitFor(QStringLiteral("net ")), QStringLiteral("net 0"));
        s.command(QStringLiteral("net 1"));
        QCOMPARE(s.waitFor(QStringLiteral("net ")), QStringLiteral("net 1"));
        QVERIFY(!s.waitFor(QStringLiteral("doit 257")).isEmpty());
        QCOMPARE(s.linesSinceMark(QStringLiteral("loaded ")), QStringList());
        s.command(QStringLiteral("answer"));
        QVERIFY(!s.waitFor(QStringLiteral("answered")).isEmpty());
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        look = lookUntil(s, [&](const QString &l) { return shows(l, green, black); });
        QVERIFY2(shows(look, green, black), qPrintable(look));
    }

    // A slave keeps the order of arrival behind a question asked in the
    // middle of an edit: with the question open, the master's relayed
    // brightness 0.2 arrives, then the slave's own desk sends 0.9 to the
    // same control over UDP; once the question is answered the slave holds
    // 0.9, the later of the two.
    void aSlaveKeepsTheOrderOfArrivalBehindAQuestion()
    {
        NetLab lab(QStringLiteral("o"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        m.startIn(lab, 1, {"editor", nodeId(1).toString(), "stage-master", "master"});
        s.startIn(lab, 2, {"editor", nodeId(2).toString(), "stage-left", "slave"});
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        const QString projectId = waitForEditors(m, s);
        QVERIFY(!projectId.isEmpty());
        m.command(QStringLiteral("colour 0 red-src"));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        m.command(QStringLiteral("attach ") + S);
        QCOMPARE(s.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        m.command(QStringLiteral("sourceosc Brightness"));
        const QString address = m.waitFor(QStringLiteral("sourceosc ")).mid(10);
        QVERIFY2(address.startsWith(QLatin1String("/korbo/sources/")), qPrintable(address));
        auto valueIs = [](double wanted) {
            return [wanted](const QString &line) {
                bool ok = false;
                const double v = line.section(QLatin1Char(' '), 2, 2).toDouble(&ok);
                return ok && qAbs(v - wanted) < 1e-6;
            };
        };
        auto heldField = [](const QString &line, int n) { return line.section(QLatin1Char(' '), n, n).toInt(); };
        // The slave has the source and its address.
        QString value = s.askUntil(QStringLiteral("value ") + address, QStringLiteral("value "), valueIs(0.5));
        QVERIFY2(valueIs(0.5)(value), qPrintable(value));

        s.command(QStringLiteral("ask"));
        QCOMPARE(s.waitFor(QStringLiteral("asked ")), QStringLiteral("asked Warning"));
        m.command(QStringLiteral("osc %1 0.2").arg(address));
        QVERIFY(!m.waitFor(QStringLiteral("did ")).isEmpty());
        // The master's value waits on the slave.
        QString held = s.askUntil(QStringLiteral("held"), QStringLiteral("held "),
                                  [&](const QString &l) { return heldField(l, 1) >= 1; });
        QVERIFY2(heldField(held, 1) >= 1, qPrintable(held));
        const int heldBefore = heldField(held, 2);
        s.command(QStringLiteral("desk %1 0.9").arg(address));
        QVERIFY(!s.waitFor(QStringLiteral("desk sent")).isEmpty());
        // The desk's value waits behind the question too.
        held = s.askUntil(QStringLiteral("held"), QStringLiteral("held "),
                          [&](const QString &l) { return heldField(l, 2) > heldBefore; });
        QVERIFY2(heldField(held, 2) > heldBefore, qPrintable(held));
        s.command(QStringLiteral("answer"));
        QVERIFY(!s.waitFor(QStringLiteral("answered")).isEmpty());
        held = s.askUntil(QStringLiteral("held"), QStringLiteral("held "),
                          [&](const QString &l) { return heldField(l, 1) == 0 && heldField(l, 2) == 0; });
        QVERIFY2(heldField(held, 1) == 0 && heldField(held, 2) == 0, qPrintable(held));
        s.command(QStringLiteral("value ") + address);
        value = s.waitFor(QStringLiteral("value "));
        QVERIFY2(valueIs(0.9)(value), qPrintable(value));
    }

    // A slave saved with its project and started again under another id
    // (the panel's "Instance's ID", "Generate new", OK; or the id of a
    // replacement machine) finds no settings of its own in the file: it
    // stays a slave under its own name and OSC port, announced as such to
    // the master, and its log and network panel say what it did.
    void aSlaveUnderAnotherIdTakesNoneOfTheMastersSettings()
    {
        NetLab lab(QStringLiteral("i"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        QTemporaryDir files;
        const QString slaveFile = files.filePath(QStringLiteral("slave2.kbo"));
        NodeChild m(QStringLiteral("master"));
        auto s = std::make_unique<NodeChild>(QStringLiteral("slave"));
        m.startIn(lab, 1, {"editor", nodeId(1).toString(), "stage-master", "master"});
        s->startIn(lab, 2, {"editor", nodeId(2).toString(), "stage-left", "slave"});
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, s.get()); });
        const QString projectId = waitForEditors(m, *s);
        QVERIFY(!projectId.isEmpty());
        m.command(QStringLiteral("oscport 7600"));
        QCOMPARE(m.waitFor(QStringLiteral("oscport ")), QStringLiteral("oscport 7600"));
        m.command(QStringLiteral("attach ") + S);
        QCOMPARE(s->waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        s->command(QStringLiteral("save ") + slaveFile);
        QCOMPARE(s->waitFor(QStringLiteral("saved ")), QStringLiteral("saved 1"));
        s->command(QStringLiteral("newid"));
        const QString newId = s->waitFor(QStringLiteral("newid ")).mid(6);
        QVERIFY2(!QUuid(newId).isNull() && newId != S, qPrintable(newId));

        for (const QString &id : {newId, QStringLiteral("machine")}) {
            s = std::make_unique<NodeChild>(QStringLiteral("slave"));
            s->startIn(lab, 2, {"editor", id, "unused", "unused", slaveFile});
            const QString again = s->waitFor(QStringLiteral("ready"));
            QVERIFY2(!again.isEmpty(), qPrintable(id));
            const QString self = again.section(QLatin1Char(' '), 1, 1);
            QVERIFY2(self != S && (id == QLatin1String("machine") || self == newId), qPrintable(again));

            s->command(QStringLiteral("whoami"));
            const QString who = s->waitFor(QStringLiteral("whoami "));
            QCOMPARE(field(who, QStringLiteral("role")), QStringLiteral("slave"));
            QCOMPARE(field(who, QStringLiteral("osc")), QStringLiteral("7555"));
            QCOMPARE(field(who, QStringLiteral("master")), QStringLiteral("none"));
            QVERIFY2(field(who, QStringLiteral("name")) != QLatin1String("stage-master"), qPrintable(who));
            const QString logged = s->waitForAnywhere(QStringLiteral("log This project was saved by another network node"));
            QVERIFY2(logged.contains(S) && logged.contains(self), qPrintable(logged));
            s->command(QStringLiteral("note"));
            const QString note = s->waitFor(QStringLiteral("note "));
            QVERIFY2(note.startsWith(QLatin1String("note 1 ")) && note.contains(S), qPrintable(note));

            // The master hears it as a slave, not under its own name.
            QVERIFY(!m.waitForAnywhere(QStringLiteral("peer ") + self).isEmpty());
            const QString peer =
                m.askUntil(QStringLiteral("peer? ") + self, QStringLiteral("peer? "), [](const QString &line) {
                    return field(line, QStringLiteral("role")) == QLatin1String("slave")
                        && field(line, QStringLiteral("name")) != QLatin1String("stage-master");
                });
            QCOMPARE(field(peer, QStringLiteral("role")), QStringLiteral("slave"));
            QVERIFY2(field(peer, QStringLiteral("name")) != QLatin1String("stage-master"), qPrintable(peer));
        }
    }

    // A slave applies each chunked transfer as soon as it is whole, so an
    // update held up by a lost datagram must not be overtaken: a slave that
    // loses the first wave of an element update (repeated by the master only
    // seconds later) while a newer medium and a move follow ends with the
    // newest of both, not with the held-up update's medium, nor the grey of
    // a medium it no longer has. An update of which nothing gets through
    // fails, and what it carried (another medium for the first slice)
    // reaches the slave with the next update (a move of the second slice).
    // A whole project asked for meanwhile goes after the held-up update.
    void aHeldUpUpdateNeverTakesTheSlaveBack()
    {
        NetLab lab(QStringLiteral("h"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        QVERIFY(startAttached(lab, m, s));
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);

        // The first wave of the next element update is lost; a newer medium
        // and a move of the same slice follow at once.
        s.command(QStringLiteral("lose %1 first").arg(int(CMD_ELEMENTS)));
        QVERIFY(!s.waitFor(QStringLiteral("armed")).isEmpty());
        m.command(QStringLiteral("newsrc late-src"));
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("lost ")).isEmpty());
        m.command(QStringLiteral("newsrc new-src"));
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        m.command(QStringLiteral("move 1"));
        const QString moved = m.waitFor(QStringLiteral("moved ")).mid(6);
        QVERIFY(!moved.isEmpty());
        // Once the held-up update is in (its delivery said after the last of
        // its chunks got through), the slave ends with the newest.
        QVERIFY(!s.waitFor(QStringLiteral("whole ")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 258 ")).isEmpty());
        auto newest = [&](const QString &line) {
            return field(line, QStringLiteral("shown")) == QLatin1String("new-src")
                && field(line, QStringLiteral("corner")) == moved;
        };
        QString state = s.askUntil(QStringLiteral("state"), QStringLiteral("state "), newest);
        QVERIFY2(newest(state), qPrintable(state));

        // Nothing of the next element update gets through: it fails, and the
        // first slice's new medium goes with the second slice's move.
        s.command(QStringLiteral("lose %1 all").arg(int(CMD_ELEMENTS)));
        QVERIFY(!s.waitFor(QStringLiteral("armed")).isEmpty());
        m.command(QStringLiteral("newsrc failed-src"));
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("lost ")).isEmpty());
        m.command(QStringLiteral("move 1 1"));
        const QString moved2 = m.waitFor(QStringLiteral("moved ")).mid(6);
        QVERIFY(!moved2.isEmpty());
        auto both = [&](const QString &line) {
            return field(line, QStringLiteral("shown")) == QLatin1String("failed-src")
                && field(line, QStringLiteral("corner2")) == moved2;
        };
        state = s.askUntil(QStringLiteral("state"), QStringLiteral("state "), both);
        QVERIFY2(both(state), qPrintable(state));
        QCOMPARE(field(state, QStringLiteral("corner")), moved);

        // A "Refresh" while an update is held up: the master has left the
        // slave's mapping (its own is current, so no update follows), and the
        // body holds the slave's mapping with the medium given after the
        // held-up update. The body goes after it.
        s.command(QStringLiteral("lose %1 first").arg(int(CMD_ELEMENTS)));
        QVERIFY(!s.waitFor(QStringLiteral("armed")).isEmpty());
        m.command(QStringLiteral("newsrc early-src"));
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("lost ")).isEmpty());
        m.command(QStringLiteral("newsrc body-src"));
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        m.command(QStringLiteral("select local"));
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected none"));
        m.command(QStringLiteral("refresh ") + S);
        QVERIFY(!m.waitFor(QStringLiteral("refreshed")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("whole ")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 258 ")).isEmpty());
        auto fromBody = [](const QString &line) {
            return field(line, QStringLiteral("shown")) == QLatin1String("body-src");
        };
        state = s.askUntil(QStringLiteral("state"), QStringLiteral("state "), fromBody);
        QVERIFY2(fromBody(state), qPrintable(state));
    }

    // A master's load that is refused (a damaged file) leaves its project as
    // it was, and so what waits to go to the slave: a medium given just
    // before it still reaches the slave, and the slave shows it.
    void aRefusedLoadKeepsWhatWaitsForTheSlave()
    {
        NetLab lab(QStringLiteral("k"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        QVERIFY(startAttached(lab, m, s));
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);

        m.command(QStringLiteral("newsrcrefused kept-src"));
        const QStringList refused = m.waitFor(QStringLiteral("refused ")).split(QLatin1Char(' '));
        QCOMPARE(refused.value(1), QStringLiteral("1"));
        const QString moved = refused.value(2);
        // The move comes with the slice's update, which goes after the
        // sources the master gathered before it.
        auto updated = [&](const QString &line) { return field(line, QStringLiteral("corner")) == moved; };
        const QString state = s.askUntil(QStringLiteral("state"), QStringLiteral("state "), updated);
        QVERIFY2(updated(state), qPrintable(state));
        QVERIFY2(field(state, QStringLiteral("sources")).split(QLatin1Char(',')).contains(QLatin1String("kept-src")),
                 qPrintable(state));
        QCOMPARE(field(state, QStringLiteral("shown")), QStringLiteral("kept-src"));
    }

    // Relayed values and overlay marks are applied by the slave as each
    // chunked transfer is whole too: a value whose first wave is lost (sent
    // again by the master only seconds later) must not land after a newer
    // value of the same control, nor overlay marks after newer marks.
    void aHeldUpValueNeverTakesTheSlaveBack()
    {
        NetLab lab(QStringLiteral("v"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s(QStringLiteral("slave"));
        const QString S = idText(nodeId(2));
        const auto report = reportWhenFailed([&] { return std::make_pair(&m, &s); });
        QVERIFY(startAttached(lab, m, s));

        // The first value's first wave is lost; a newer one follows at once.
        s.command(QStringLiteral("lose %1 first").arg(int(CMD_OSC)));
        QVERIFY(!s.waitFor(QStringLiteral("armed")).isEmpty());
        m.command(QStringLiteral("osc 0.25"));
        QVERIFY(!m.waitFor(QStringLiteral("osc sent")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("lost ")).isEmpty());
        m.command(QStringLiteral("osc 0.5"));
        QVERIFY(!m.waitFor(QStringLiteral("osc sent")).isEmpty());
        // Once the held-up value is in, the slave ends on the newer one.
        QVERIFY(!s.waitFor(QStringLiteral("whole ")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 64 ")).isEmpty());
        auto newest = [](const QString &line) { return line == QLatin1String("levelnow 0.5"); };
        QString level = s.askUntil(QStringLiteral("levelq"), QStringLiteral("levelnow "), newest);
        QVERIFY2(newest(level), qPrintable(level));

        // Overlay marks go to the slave whose mapping is edited.
        QCOMPARE(waitForSnapshots(m, {S}), QStringLiteral("snapshots %1,none").arg(S));
        m.command(QStringLiteral("select ") + S);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S);
        s.command(QStringLiteral("lose %1 first").arg(int(CMD_OVERLAY_GFX)));
        QVERIFY(!s.waitFor(QStringLiteral("armed")).isEmpty());
        m.command(QStringLiteral("overlay 1"));
        QVERIFY(!m.waitFor(QStringLiteral("overlay set")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("lost ")).isEmpty());
        m.command(QStringLiteral("overlay 2"));
        QVERIFY(!m.waitFor(QStringLiteral("overlay set")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("whole ")).isEmpty());
        QVERIFY(!s.waitFor(QStringLiteral("doit 33 ")).isEmpty());
        auto newestMarks = [](const QString &line) { return line == QLatin1String("overlaynow 1 2"); };
        const QString marks = s.askUntil(QStringLiteral("overlayq"), QStringLiteral("overlaynow "), newestMarks);
        QVERIFY2(newestMarks(marks), qPrintable(marks));
    }

    void masterAndSlavesStayInStep()
    {
        NetLab lab(QStringLiteral("s"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2, 3, 4})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild m(QStringLiteral("master")), s1(QStringLiteral("slave1")), s2(QStringLiteral("slave2")),
            x(QStringLiteral("stranger"));
        startNode(lab, m, 1, "master", false);
        startNode(lab, s1, 2, "slave", true);
        startNode(lab, s2, 3, "slave", false);
        startNode(lab, x, 4, "master", false);
        const QString M = idText(nodeId(1)), S1 = idText(nodeId(2)), S2 = idText(nodeId(3)), X = idText(nodeId(4));
        const QString ready = m.waitFor(QStringLiteral("ready"));
        QVERIFY(!ready.isEmpty());
        const QString projectId = ready.section(QLatin1Char(' '), 2, 2);
        for (NodeChild *child : {&s1, &s2, &x})
            QVERIFY(!child->waitFor(QStringLiteral("ready")).isEmpty());
        QVERIFY(!m.waitForAnywhere(QStringLiteral("peer ") + S1).isEmpty());
        QVERIFY(!m.waitForAnywhere(QStringLiteral("peer ") + S2).isEmpty());

        // The first slave's group leaves one source out.
        m.command(QStringLiteral("skip %1 skip-src").arg(S1));
        QVERIFY(!m.waitFor(QStringLiteral("skipped")).isEmpty());

        // On attach each slave gets the project written for its own group,
        // and works with that group from then on.
        m.command(QStringLiteral("attach ") + S1);
        QCOMPARE(s1.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        s1.command(QStringLiteral("state"));
        QString state = s1.waitFor(QStringLiteral("state "));
        QCOMPARE(field(state, QStringLiteral("project")), projectId);
        QCOMPARE(field(state, QStringLiteral("group")), S1);
        QCOMPARE(field(state, QStringLiteral("slices")), QStringLiteral("2"));
        QCOMPARE(field(state, QStringLiteral("sources")), QStringLiteral("keep-src"));
        m.command(QStringLiteral("attach ") + S2);
        QCOMPARE(s2.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);
        s2.command(QStringLiteral("state"));
        state = s2.waitFor(QStringLiteral("state "));
        QCOMPARE(field(state, QStringLiteral("group")), S2);
        QCOMPARE(field(state, QStringLiteral("sources")), QStringLiteral("keep-src,skip-src"));

        // The master keeps a snapshot for each slave (made when its table
        // changes, which it announces a little later).
        QCOMPARE(waitForSnapshots(m, {S1, S2}), QStringLiteral("snapshots %1,%2,none").arg(S1, S2));

        // With the local snapshot current a moved slice goes nowhere.
        m.command(QStringLiteral("select local"));
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected none"));
        s1.mark();
        s2.mark();
        m.command(QStringLiteral("move 3"));
        QVERIFY(!m.waitFor(QStringLiteral("moved ")).isEmpty());
        s1.idle(800); // eight ticks of the event timer
        QCOMPARE(s1.linesSinceMark(QStringLiteral("doit 258")), QStringList());

        // With the first slave's snapshot current, it gets the moved slice,
        // once per update however often it changed; the other slave gets
        // nothing.
        m.command(QStringLiteral("select ") + S1);
        QCOMPARE(m.waitFor(QStringLiteral("selected ")), QStringLiteral("selected ") + S1);
        // What changed while no slave was the target goes with the first
        // tick that has one.
        s1.idle(500);
        s1.mark();
        m.command(QStringLiteral("move 5"));
        const QString moved = m.waitFor(QStringLiteral("moved "));
        QVERIFY(!moved.isEmpty());
        QVERIFY(!s1.waitFor(QStringLiteral("doit 258 ") + M).isEmpty());
        s1.idle(500);
        // Five changes in one go (each also announced once more a moment
        // later by the slice itself): updates per tick, not per change, each
        // holding the slice once.
        const QStringList updates = s1.linesSinceMark(QStringLiteral("doit 258"));
        QVERIFY2(!updates.isEmpty() && updates.size() < 5, qPrintable(updates.join(QLatin1String("; "))));
        for (const QString &update : updates)
            QVERIFY2(update.endsWith(QLatin1String(" 1")), qPrintable(update));
        s1.command(QStringLiteral("state"));
        QCOMPARE(field(s1.waitFor(QStringLiteral("state ")), QStringLiteral("corner")), moved.mid(6));
        QCOMPARE(s2.linesSinceMark(QStringLiteral("doit 258")), QStringList());

        // A new medium on the master reaches the slave ahead of the slice
        // that shows it, without a refresh, even when the network loses the
        // first datagrams that carry it (the slice update waits for it).
        s1.command(QStringLiteral("lose %1 next").arg(int(CMD_SOURCES)));
        QVERIFY(!s1.waitFor(QStringLiteral("armed")).isEmpty());
        s1.mark();
        m.command(QStringLiteral("newsrc new-src"));
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        QVERIFY(!s1.waitFor(QStringLiteral("doit 259 ") + M).isEmpty());
        QVERIFY(!s1.waitFor(QStringLiteral("doit 258 ") + M).isEmpty());
        // The slice update seen may still be the moved slice's late second
        // announcement, with the one that shows the new medium behind it:
        // asked again while the slave works.
        state = s1.askUntil(QStringLiteral("state"), QStringLiteral("state "), [](const QString &line) {
            return field(line, QStringLiteral("shown")) == QLatin1String("new-src");
        });
        QVERIFY2(field(state, QStringLiteral("sources")).split(QLatin1Char(',')).contains(QStringLiteral("new-src")),
                 qPrintable(state));
        QCOMPARE(field(state, QStringLiteral("shown")), QStringLiteral("new-src"));
        QCOMPARE(s2.linesSinceMark(QStringLiteral("doit 259")), QStringList());
        // A movie arrives the same way and is loaded on the slave as a
        // loaded project's movies are.
        m.command(QStringLiteral("newsrc movie-src ") + m_movie);
        QVERIFY(!m.waitFor(QStringLiteral("newsrc done")).isEmpty());
        state = s1.askUntil(QStringLiteral("state"), QStringLiteral("state "), [](const QString &line) {
            return field(line, QStringLiteral("shown")) == QLatin1String("movie-src")
                && field(line, QStringLiteral("loaded")) == QLatin1String("1");
        });
        QCOMPARE(field(state, QStringLiteral("shown")), QStringLiteral("movie-src"));
        QCOMPARE(field(state, QStringLiteral("loaded")), QStringLiteral("1"));

        // An operated item reaches every saved slave.
        m.command(QStringLiteral("osc 0.75"));
        QCOMPARE(s1.waitFor(QStringLiteral("level ")), QStringLiteral("level 0.75"));
        QCOMPARE(s2.waitFor(QStringLiteral("level ")), QStringLiteral("level 0.75"));

        // A flash reaches the first slave's output window (its loop parked,
        // so that no frame takes the flash away before it is looked at).
        s1.command(QStringLiteral("pauseloop"));
        QVERIFY(!s1.waitFor(QStringLiteral("paused")).isEmpty());
        s1.command(QStringLiteral("flashq"));
        QCOMPARE(s1.waitFor(QStringLiteral("flash ")), QStringLiteral("flash 0"));
        m.command(QStringLiteral("send %1 %2").arg(S1).arg(int(CMD_FLASH)));
        QVERIFY(!s1.waitFor(QStringLiteral("doit 289 ") + M).isEmpty());
        // The flash reaches the window a little after the command ran: asked
        // again while the slave works.
        const QString flash = s1.askUntil(QStringLiteral("flashq"), QStringLiteral("flash "),
                                          [](const QString &line) { return line == QLatin1String("flash 1"); });
        QCOMPARE(flash, QStringLiteral("flash 1"));

        // An update the slave cannot read makes it ask for the whole project.
        m.command(QStringLiteral("badupdate ") + S1);
        QVERIFY(!m.waitFor(QStringLiteral("doit 263 ") + S1).isEmpty());
        QCOMPARE(s1.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + projectId);

        // A node that is no saved slave asks for the project and for media
        // in vain.
        QVERIFY(!x.waitForAnywhere(QStringLiteral("peer ") + M).isEmpty());
        m.mark();
        x.command(QStringLiteral("send %1 %2").arg(M).arg(int(CMD_REQUEST_PROJECT)));
        x.command(QStringLiteral("send %1 %2 /media/missing.png").arg(M).arg(int(CMD_MEDIA_REPLACE)));

        // An element update of another project makes the slave ask for the
        // project, which the master answers (after the stranger's requests,
        // so that they had their time).
        m.command(QStringLiteral("newid"));
        const QString newId = m.waitFor(QStringLiteral("newid ")).mid(6);
        QVERIFY(!newId.isEmpty());
        m.command(QStringLiteral("move 1"));
        QVERIFY(!m.waitFor(QStringLiteral("doit 263 ") + S1).isEmpty());
        QCOMPARE(s1.waitFor(QStringLiteral("loaded ")), QStringLiteral("loaded ") + newId);
        for (const QString &line : m.linesSinceMark(QStringLiteral("doit "))) {
            QVERIFY2(!line.startsWith(QStringLiteral("doit 263 ") + X), qPrintable(line));
            QVERIFY2(!line.startsWith(QStringLiteral("doit 265 ") + X), qPrintable(line));
        }
        for (const QString &line : x.lines())
            QVERIFY2(!line.startsWith(QLatin1String("doit 257 ")), qPrintable(line));
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    if (argc > 1 && QByteArray(argv[1]) == "node")
        return runNode(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "editor")
        return EditorNode::run(argc, argv);
    ProgressWait::allowLongTestFunctions();
    // A GUI application: the test reads the files the nodes save with the
    // project's own reader.
    QApplication app(argc, argv);
    registerProcessorPrototypes();
    registerWarpOperations();
    ProjectHistory::install();
    ProjectSnapshots::install();
    MapPrimitive::initMeshIndexBuffers(nullptr);
    TestProjectSyncNodes tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_projectsyncnodes.moc"
