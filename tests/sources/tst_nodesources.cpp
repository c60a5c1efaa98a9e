// Sources seen from the network: a project body written for one node leaves
// out the sources that node's group skips, and the factory lists the sources
// whose parameters changed.
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "sources/DeckSource.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDataStream>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

const QUuid Node(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// Hand-written big-endian forms.
QByteArray u32(quint32 v)
{
    QByteArray b;
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s)
        b.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return b;
}

QByteArray qstring(const QString &s)
{
    return u32(quint32(2 * s.size())) + utf16(s);
}

// A project and its factory, wired as the editor wires them.
struct Editor
{
    TempXdg xdg;
    WorkContext context;
    SourcesFactory factory{&context};
    std::unique_ptr<Project> project;

    Editor()
    {
        context.setSourcesFactory(&factory);
        project = std::make_unique<Project>(&context);
        ProjectFileSources::attach(project.get(), &factory);
        project->newDefault();
    }
    ~Editor()
    {
        project.reset();
        context.setSourcesFactory(nullptr);
    }
    AreaSource *colour(const QString &name) { return factory.createSource(SourceKinds::Color, name, QString()); }
    void show(AreaSource *source)
    {
        Area *area = project->newQuadArea();
        project->addPrimitive(area);
        area->setSource(source);
    }
    QByteArray bodyFor(const QUuid &node)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        project->setStoreTargetId(node);
        project->store(out, Project::StoreFull);
        project->setStoreTargetId(QUuid());
        return bytes;
    }
};

Parameter *parameterNamed(AreaSource *source, const QString &name)
{
    for (Parameter *p : source->parameters()) {
        if (p->name().startsWith(name))
            return p;
    }
    return nullptr;
}

} // namespace

class TestNodeSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerProcessorPrototypes(); }

    void skipSetForm()
    {
        const QString id = QStringLiteral("{a}");
        const QByteArray hand = u32(1) + qstring(id);
        QCOMPARE(SourcesFactory::writeSkipSet({id}), hand);
        bool ok = false;
        QCOMPARE(SourcesFactory::readSkipSet(hand, &ok), QSet<QString>{id});
        QVERIFY(ok);
        QVERIFY(SourcesFactory::readSkipSet(QByteArray(), &ok).isEmpty());
        QVERIFY(ok);
        // Damaged sets read as empty: a cut string, a count beyond the
        // bytes, a cut count word.
        for (const QByteArray &bad : {hand.left(hand.size() - 1), u32(0x10000000) + qstring(id), hand.left(3),
                                      u32(2) + qstring(id)}) {
            QVERIFY(SourcesFactory::readSkipSet(bad, &ok).isEmpty());
            QVERIFY(!ok);
        }
    }

    // A slice shows each of two colours, a third shows a deck holding a third
    // colour. Written for the node, the body leaves out what the node's
    // "SKIP_SAVE_SET" lists (a deck with its items); otherwise all four go.
    void bodyForNodeLeavesOutSkippedSources_data()
    {
        QTest::addColumn<QString>("target");   // "none", "node", "stranger"
        QTest::addColumn<QString>("skipped");  // "", "a", "deck", "damaged"
        QTest::addColumn<QStringList>("written");
        const QStringList all = {"a", "b", "c", "deck"};
        QTest::newRow("written for this program") << "none" << "a" << all;
        QTest::newRow("node skips a colour") << "node" << "a" << QStringList{"b", "c", "deck"};
        QTest::newRow("node skips the deck") << "node" << "deck" << QStringList{"a", "b"};
        QTest::newRow("node skips nothing") << "node" << "" << all;
        QTest::newRow("damaged set") << "node" << "damaged" << all;
        QTest::newRow("node without a group") << "stranger" << "a" << all;
    }
    void bodyForNodeLeavesOutSkippedSources()
    {
        QFETCH(QString, target);
        QFETCH(QString, skipped);
        QFETCH(QStringList, written);

        Editor editor;
        QHash<QString, AreaSource *> sources;
        sources.insert("a", editor.colour("A"));
        sources.insert("b", editor.colour("B"));
        sources.insert("c", editor.colour("C"));
        auto *deck = qobject_cast<DeckSource *>(
            editor.factory.createSource(SourceKinds::Deck, QStringLiteral("DECK"), QString()));
        QVERIFY(deck);
        sources.insert("deck", deck);
        deck->addSource(sources.value("c"));
        editor.show(sources.value("a"));
        editor.show(sources.value("b"));
        editor.show(deck);

        if (!skipped.isEmpty()) {
            const QByteArray set = skipped == QLatin1String("damaged")
                ? u32(3) + qstring(sources.value("a")->id())
                : u32(1) + qstring(sources.value(skipped)->id());
            editor.project->properties().group(Node).datas.insert(QStringLiteral("SKIP_SAVE_SET"), set);
        }
        const QUuid stranger = QUuid::createUuid();
        const QUuid id = target == QLatin1String("node") ? Node
            : target == QLatin1String("stranger")         ? stranger
                                                           : QUuid();
        const QByteArray body = editor.bodyFor(id);

        // Header length word, 28 header bytes, the empty background path,
        // then the sources block's count.
        QCOMPARE(body.mid(36, 4), u32(quint32(written.size())));
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            const bool present = body.contains(qstring(it.value()->key()));
            QVERIFY2(present == written.contains(it.key()), qPrintable(it.key()));
        }
        QVERIFY(!editor.project->properties().findGroup(stranger)); // no group made for the body
        QVERIFY(editor.project->storeTargetId().isNull());
    }

    // Parameter changes of a burst make one list, each source once, in the
    // order of first change; what changes while the factory's signals are
    // blocked or goes before the list is sent is not listed.
    void changedSourcesAreListed()
    {
        Editor editor;
        AreaSource *a = editor.colour("A");
        AreaSource *b = editor.colour("B");
        QPointer<AreaSource> gone = editor.colour("gone");
        QSignalSpy lists(&editor.factory, &SourcesFactory::sourceParametersChanged);
        QCoreApplication::processEvents(); // the parameters are watched from the next turn on
        QVERIFY(lists.isEmpty());

        Parameter *hueA = parameterNamed(a, QStringLiteral("Hue"));
        Parameter *hueB = parameterNamed(b, QStringLiteral("Hue"));
        Parameter *alphaA = parameterNamed(a, QStringLiteral("Alpha"));
        QVERIFY(hueA && hueB && alphaA);
        hueB->setDoubleValue(0.25);
        hueA->setDoubleValue(0.5);
        alphaA->setDoubleValue(0.75);
        hueB->setDoubleValue(0.3);
        parameterNamed(gone, QStringLiteral("Hue"))->setDoubleValue(0.1);
        delete gone.data();
        QVERIFY(lists.isEmpty()); // sent when the event loop is back
        QTRY_COMPARE(lists.count(), 1);
        QCOMPARE(lists.at(0).at(0).value<QList<AreaSource *>>(), (QList<AreaSource *>{b, a}));

        hueA->setDoubleValue(0.5); // no change of value
        editor.factory.blockSignals(true);
        hueB->setDoubleValue(0.9);
        editor.factory.blockSignals(false);
        // A list would be sent once the event loop is back: deliver what is
        // posted.
        QCoreApplication::processEvents();
        QCOMPARE(lists.count(), 1);

        hueA->setDoubleValue(0.6);
        QTRY_COMPARE(lists.count(), 2);
        QCOMPARE(lists.at(1).at(0).value<QList<AreaSource *>>(), QList<AreaSource *>{a});
    }
};

KORBO_TEST_GUI_MAIN(TestNodeSources)
#include "tst_nodesources.moc"
