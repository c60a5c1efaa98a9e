#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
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
    void initTestCase() { registerProcessorPrototypes(); }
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
