#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "sources/AgentBindSource.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourcesFactory.h"
#include "sources/StartProject.h"

#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A registered kind that plays no media.
class StillSource : public AreaSource
{
public:
    StillSource(SourceHost *host, const QString &path, const QString &id) : AreaSource(host, path, id) {}
    int sourceType() const override { return 3; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Still"); }
    bool isPlaying() const override { return false; }
    bool isLoaded() const override { return m_loaded; }
    void load() override
    {
        m_loaded = true;
        AreaSource::load();
    }

private:
    bool m_loaded = false;
};

// A kind that goes at once when its last holder lets it go (as generated
// colours do), where a still stays a while as a ghost.
class SolidSource : public StillSource
{
public:
    SolidSource(SourceHost *host, const QString &path, const QString &id) : StillSource(host, path, id)
    {
        m_ghostable = false;
    }
    int sourceType() const override { return 8; }
};

// A source that stays loading for ever.
class StuckSource : public AreaSource
{
public:
    explicit StuckSource(SourceHost *host)
        : AreaSource(host, QStringLiteral("stuck"), QStringLiteral("stuck"))
    {
    }
    int sourceType() const override { return 3; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Stuck"); }
    bool isPlaying() const override { return false; }
    bool isLoading() const override { return true; }
};

// One editor's worth of objects: context, factory and project, wired.
struct Editor
{
    WorkContext context;
    SourcesFactory factory;
    std::unique_ptr<Project> project;

    Editor()
    {
        factory.registerKind(3, [](SourceHost *h, const QString &p, const QString &i,
                                   const SourcesFactory::Options &) -> AreaSource * {
            return new StillSource(h, p, i);
        });
        factory.registerKind(8, [](SourceHost *h, const QString &p, const QString &i,
                                   const SourcesFactory::Options &) -> AreaSource * {
            return new SolidSource(h, p, i);
        });
        SourceHost::install(&context, &factory);
        context.setSourcesFactory(&factory);
        project = std::make_unique<Project>(&context);
        ProjectFileSources::attach(project.get(), &factory);
        project->newDefault();
    }
    ~Editor()
    {
        project.reset();
        SourceHost::uninstall(&context, &factory);
    }
    Area *slice(int i) { return project->areas(false).value(i); }
    bool save(const QString &file)
    {
        QSaveFile out(file);
        return project->saveToDevice(&out, false);
    }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestProjectFileSources : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectSnapshots::install();
    }
    void init()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        m_dir.reset();
        m_xdg.reset();
    }

    void sourcesTravelWithTheFile()
    {
        const QString first = m_dir->filePath("a.kbo");
        const QString second = m_dir->filePath("b.kbo");
        {
            Editor editor;
            AreaSource *still = editor.factory.createSource(3, "/media/still.png", "still");
            editor.slice(0)->setSource(still);
            QVERIFY(editor.save(first));
        }
        Editor editor;
        QVERIFY(editor.project->loadFromFile(first, false));
        AreaSource *still = editor.factory.sourceById("still");
        QVERIFY(still);
        QCOMPARE(still->path(), QStringLiteral("/media/still.png"));
        QVERIFY(still->isLoaded());
        QCOMPARE(editor.slice(0)->source(), still);
        QVERIFY(editor.save(second));
        QCOMPARE(readFile(second).toHex(), readFile(first).toHex());
    }

    // A source that only a snapshot other than the current one shows stays
    // with the project through a save and a reopen in a new program, and
    // through a second save made without switching: selecting that snapshot
    // shows it again. "Base" shows "red"; "other", current when saved, shows
    // "blue". Sources that ghost and sources that go at once alike.
    void sourcesOfSnapshotsNotCurrentSurviveReopen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("still") << 3;
        QTest::newRow("solid") << 8;
    }
    void sourcesOfSnapshotsNotCurrentSurviveReopen()
    {
        QFETCH(int, kind);
        const QString first = m_dir->filePath("a.kbo");
        const QString second = m_dir->filePath("b.kbo");
        const QUuid other = QUuid::createUuid();
        {
            Editor editor;
            editor.slice(0)->setSource(editor.factory.createSource(kind, "/media/red.png", "red"));
            ProjectSnapshots *snapshots = ProjectSnapshots::of(editor.project.get());
            QVERIFY(snapshots);
            snapshots->addSnapshot(QStringLiteral("other"), other, QUuid());
            editor.slice(0)->setSource(editor.factory.createSource(kind, "/media/blue.png", "blue"));
            QCOMPARE(editor.project->currentSnapshotId(), other);
            QVERIFY(editor.save(first));
        }
        for (const QString &file : {first, second}) {
            Editor editor;
            QVERIFY(editor.project->loadFromFile(file, false));
            QCOMPARE(editor.project->currentSnapshotId(), other);
            QVERIFY(editor.slice(0)->source());
            QCOMPARE(editor.slice(0)->source()->id(), QStringLiteral("blue"));
            if (file == first) {
                // Saved again as it was opened, before any switch.
                QVERIFY(editor.save(second));
            }
            ProjectSnapshots::of(editor.project.get())->selectSnapshot(QUuid());
            QVERIFY2(editor.factory.sourceById("red"), qPrintable(file));
            QCOMPARE(editor.slice(0)->source(), editor.factory.sourceById("red"));
            QCOMPARE(editor.slice(0)->source()->path(), QStringLiteral("/media/red.png"));
            // ... and back: the other snapshot's source is still there too.
            ProjectSnapshots::of(editor.project.get())->selectSnapshot(other);
            QVERIFY(editor.slice(0)->source());
            QCOMPARE(editor.slice(0)->source()->id(), QStringLiteral("blue"));
        }
    }

    // The program's first project is made after the agent key is known: in
    // agent mode its slice shows the agent-bind source and the project is
    // the agent's instance.
    void startProjectFollowsTheAgentKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        QTest::newRow("editor") << QString() << QStringLiteral("new");
        QTest::newRow("agent") << QStringLiteral("show1") << QStringLiteral("instance_show1");
    }

    void startProjectFollowsTheAgentKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, caption);
        WorkContext context;
        SourcesFactory factory(&context);
        context.setSourcesFactory(&factory);
        std::unique_ptr<Project> project(createStartProject(&context, &factory, key));
        QCOMPARE(context.project(), project.get());
        QCOMPARE(context.agentKey(), key);
        QCOMPARE(project->instanceName(), key);
        QCOMPARE(project->caption(), caption);
        Area *slice = project->areas(false).value(0);
        QVERIFY(slice);
        QCOMPARE(qobject_cast<AgentBindSource *>(slice->source()) != nullptr, !key.isEmpty());
        project.reset();
        context.setSourcesFactory(nullptr);
    }

    // A project read from a file replaces what was still waiting to load:
    // a source of the old project that never finishes loading does not keep
    // the factory loading.
    void loadedProjectEmptiesTheLoadingList()
    {
        const QString file = m_dir->filePath("plain.kbo");
        Editor editor;
        QVERIFY(editor.save(file));
        StuckSource stuck(&editor.factory);
        editor.factory.loadSources({&stuck});
        QVERIFY(editor.factory.isLoading());
        QVERIFY(editor.project->loadFromFile(file, false));
        QTRY_VERIFY(!editor.factory.isLoading());
    }

    // Giving the selected slices a source tells the factory that the set of
    // slices using sources changed.
    void sourceOfSelectedIsAnnounced()
    {
        Editor editor;
        AreaSource *still = editor.factory.createSource(3, "/media/still.png", "still");
        QSignalSpy attached(&editor.factory, &SourcesFactory::attachedChanged);
        editor.context.setSourceOfSelected(still);
        QCOMPARE(editor.slice(0)->source(), still);
        QCOMPARE(attached.count(), 1);
    }

    // The sources block is taken before the items: a file refused in its
    // items must not leave its sources behind or change the open ones.
    void refusedFileLeavesTheFactoryAsItWas()
    {
        const QString file = m_dir->filePath("damaged.kbo");
        {
            Editor other;
            AreaSource *movie = other.factory.createSource(3, "/media/new.png", "new");
            other.slice(0)->setSource(movie);
            AreaSource *shared = other.factory.createSource(3, "/media/changed.png", "mine");
            other.project->addPrimitive(other.project->newQuadArea());
            other.slice(1)->setSource(shared);
            shared->setReservedText(QStringLiteral("from the damaged file"));
            QVERIFY(other.save(file));
            QByteArray bytes = readFile(file);
            bytes.chop(bytes.size() / 4); // cut inside the items
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }

        Editor editor;
        AreaSource *mine = editor.factory.createSource(3, "/media/changed.png", "mine");
        editor.slice(0)->setSource(mine);
        const int sourcesBefore = editor.factory.sources().size();
        const int refsBefore = mine->refCount();

        MessageBoxAnswerer boxes;
        QVERIFY(!editor.project->loadFromFile(file, false));
        QCOMPARE(editor.factory.sources().size(), sourcesBefore);
        QVERIFY(!editor.factory.sourceById("new"));
        QCOMPARE(mine->reservedText(), QString());
        QCOMPARE(mine->refCount(), refsBefore);
        QCOMPARE(editor.slice(0)->source(), mine);
    }
};

KORBO_TEST_GUI_MAIN(TestProjectFileSources)
#include "tst_projectfilesources.moc"
