// A project is the same bytes whichever process saves it. A master's project
// (slices with every kind of processor, a source, snapshots, property groups
// for its nodes with values of every shape, its slave list) is saved here,
// under the hash seed every test pins; copies of this program, each under
// another hash seed, load it and save it again, one after the other; every
// file must be the same bytes as the first. A hash's iteration order
// follows its process's seed, so a writer that walks one shows here.
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Processor.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProcessorRegistry.h"
#include "model/ProcessorTypeIds.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cstdio>
#include <memory>

namespace {

constexpr char ResaveMode[] = "--resave";

QUuid numberedId(int kind, int n)
{
    return QUuid(QStringLiteral("{5e1a%1-0000-4000-8000-%2}")
                     .arg(kind, 4, 16, QLatin1Char('0'))
                     .arg(n, 12, 16, QLatin1Char('0')));
}

// A project with its source factory, snapshots and project sync, over a
// network controller that stays off the network.
struct SaveHost
{
    WorkContext context;
    SourcesFactory factory{&context};
    std::unique_ptr<Project> project;
    KorboNetworkController network;
    std::unique_ptr<ProjectSync> sync;

    SaveHost()
    {
        registerSourceKinds(factory);
        context.setSourcesFactory(&factory);
        project = std::make_unique<Project>(&context);
        context.setProject(project.get());
        ProjectFileSources::attach(project.get(), &factory);
        project->newDefault();
        sync.reset(ProjectSync::createAndWire(&context, &network));
    }
    ~SaveHost()
    {
        sync.reset();
        project.reset();
    }

    bool save(const QString &path)
    {
        QSaveFile out(path);
        return project->saveToDevice(&out, false);
    }
};

void installKinds()
{
    registerProcessorPrototypes();
    registerWarpOperations();
    MapPrimitive::initMeshIndexBuffers(nullptr);
    ProjectSnapshots::install();
}

// Enough entries in every table that two hash seeds order them apart.
void fill(SaveHost &host)
{
    Project &project = *host.project;
    QList<MapPrimitive *> slices;
    for (int i = 0; i < 24; ++i) {
        Area *slice = project.newQuadArea();
        for (const char *type : {ProcessorTypeIds::warp, ProcessorTypeIds::blend,
                                 ProcessorTypeIds::perspectiveCorrector, ProcessorTypeIds::splineEdges}) {
            Processor *prototype = processorRegistry().value(QString::fromLatin1(type));
            QVERIFY2(prototype, type);
            slice->processors().addProcessor(prototype->clone());
        }
        slices << slice;
    }
    project.addPrimitives(slices);
    AreaSource *colour = host.factory.createAndLoadSource(SourceKinds::Color, QString(), QString(), {});
    QVERIFY(colour);
    qobject_cast<Area *>(slices.first())->setSource(colour);

    ProjectProperties &properties = project.properties();
    PropertyGroup &common = properties.common();
    for (int i = 0; i < 40; ++i) {
        common.values.insert(QStringLiteral("VALUE_%1").arg(i), i * 0.25);
        common.datas.insert(QStringLiteral("DATA_%1").arg(i), QByteArray::number(i).repeated(3));
    }
    // A value holding maps and lists of values, nested.
    QVariantHash inner;
    QVariantMap ordered;
    for (int i = 0; i < 20; ++i) {
        inner.insert(QStringLiteral("option%1").arg(i), QStringLiteral("v%1").arg(i));
        ordered.insert(QStringLiteral("key%1").arg(i), QVariantList{i, QVariant(QVariantHash(inner))});
    }
    QVariantHash outer{{QStringLiteral("avformat"), inner}, {QStringLiteral("avcodec"), ordered}};
    for (int i = 0; i < 10; ++i)
        outer.insert(QStringLiteral("group%1").arg(i), QVariant(QVariantHash(inner)));
    common.values.insert(QStringLiteral("NESTED"), outer);
    common.values.insert(QStringLiteral("NETWORK_MASTER"), true);

    QList<NetworkSlave> slaves;
    for (int n = 1; n <= 16; ++n) {
        NetworkSlave slave;
        slave.name = QStringLiteral("node %1").arg(n);
        slave.id = numberedId(1, n);
        slave.macText = QStringLiteral("00:11:22:33:44:%1").arg(n, 2, 16, QLatin1Char('0'));
        slaves << slave;
        PropertyGroup &group = properties.group(slave.id);
        group.values.insert(QStringLiteral("NETWORK_NAME"), slave.name);
        for (int i = 0; i < 12; ++i) {
            group.values.insert(QStringLiteral("NODE_VALUE_%1").arg(i), n * 100 + i);
            group.datas.insert(QStringLiteral("NODE_DATA_%1").arg(i), QByteArray(i + 1, char('a' + n)));
        }
    }
    host.network.setSlaves(slaves);
    ProjectSnapshots *snapshots = ProjectSnapshots::of(&project);
    QVERIFY(snapshots);
    for (int n = 1; n <= 6; ++n)
        snapshots->addSnapshot(QStringLiteral("snapshot %1").arg(n), numberedId(2, n), QUuid());
}

// The child: loads `in`, saves it to `out`; prints the hash seed it ran
// under, so that the test knows the seeds really differed.
int resave(const QString &in, const QString &out)
{
    installKinds();
    TempXdg xdg;
    SaveHost host;
    if (!host.project->loadFromFile(in, false)) {
        std::fprintf(stderr, "loading %s failed\n", qPrintable(in));
        return 2;
    }
    if (!host.save(out)) {
        std::fprintf(stderr, "saving %s failed\n", qPrintable(out));
        return 3;
    }
    std::printf("seed %d\n", qGlobalQHashSeed());
    return 0;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSavedBytes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installKinds(); }

    void everyProcessSavesTheSameBytes()
    {
        TempXdg xdg;
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("show.kbo"));
        {
            SaveHost host;
            fill(host);
            QVERIFY(host.save(first));
        }
        const QByteArray bytes = readFile(first);
        QVERIFY(bytes.size() > 10000);
        const int ownSeed = qGlobalQHashSeed();

        // Each copy takes the file the one before saved.
        QString previous = first;
        for (const int seed : {1, 977, 123457}) {
            QVERIFY(seed != ownSeed);
            const QString next = dir.filePath(QStringLiteral("show-%1.kbo").arg(seed));
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_HASH_SEED"), QString::number(seed));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ResaveMode), previous, next});
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(),
                     QStringLiteral("seed %1").arg(seed));
            const QByteArray again = readFile(next);
            if (again != bytes) {
                int at = 0;
                while (at < bytes.size() && at < again.size() && bytes.at(at) == again.at(at))
                    ++at;
                QFAIL(qPrintable(QStringLiteral("saved under seed %1: %2 bytes, first difference at byte %3 of %4")
                                     .arg(seed)
                                     .arg(again.size())
                                     .arg(at)
                                     .arg(bytes.size())));
            }
            previous = next;
        }
    }
};

int main(int argc, char *argv[])
{
    // A copy that resaves runs under the seed its environment gives it.
    const bool child = argc == 4 && qstrcmp(argv[1], ResaveMode) == 0;
    if (!child)
        KORBO_PIN_HASH_SEED();
    QApplication app(argc, argv);
    if (child)
        return resave(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestSavedBytes tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_savedbytes.moc"
