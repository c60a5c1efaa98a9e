/*
 * Checks what a SourcesFactory passes on between the WorkContext it is built on, the project and
 * the sources. Two tests install a ProjectHost before they build the factory, so its fixed answers
 * must come back through the factory or decide where a source goes. In the others a registered
 * StubSource is the target of control addresses. Those addresses are built by a posted call, so a
 * test has to run the event loop before it looks for them.
 */
#include "app/WorkContext.h"
#include "control/OperateModule.h"
#include "control/OperatedItem.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "sources/SourcesFactory.h"
#include "tests/support/TestMain.h"

#include <QtTest>

namespace {

class StubSource : public AreaSource
{
public:
    StubSource(SourceHost *host, const QString &path) : AreaSource(host, path, QStringLiteral("abcd-1234")) {}
    int sourceType() const override { return 3; }
    QString caption() const override { return QStringLiteral("Stub"); }
    QString typeName() const override { return QStringLiteral("Stub"); }
    bool isPlaying() const override { return m_playing; }
    QList<Parameter *> parameters() override { return {durationParameter()}; }
    void start(ActionReason::Type reason) override
    {
        m_playing = true;
        lastReason = reason;
    }
    void stop(ActionReason::Type reason) override
    {
        m_playing = false;
        lastReason = reason;
    }
    // Starts as Internal, so the Control found after a run shows that the reason came in with the
    // call.
    ActionReason::Type lastReason = ActionReason::Internal;

private:
    bool m_playing = false;
};

// The project's answers as the sources ask for them.
class ProjectHost : public ElementHost
{
public:
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
    MapPrimitive *currentPrimitive() const override { return current; }
    QSize targetSize() const override { return QSize(1280, 720); }
    int historyPosition() const override { return 7; }
    int adjustmentPattern() const override { return 2; }
    // Not owned. A test points it at a slice of its own and must set it back to null before that
    // slice goes.
    MapPrimitive *current = nullptr;

private:
    int m_next = 1;
};

} // namespace

class TestSourcesWiring : public QObject
{
    Q_OBJECT
private slots:
    void hooksReachTheHub();
    void currentSliceTakesTheSource();
    void controlAddresses();
    void agentModeBuildsNoAddresses();
};

void TestSourcesWiring::hooksReachTheHub()
{
    WorkContext context;
    ProjectHost project;
    ElementHost::install(&context, &project);
    {
        SourcesFactory factory(&context);
        QCOMPARE(SourceHost::of(&context), &factory);
        QCOMPARE(factory.workContext(), &context);
        // One render lock for the loop, the slices and the sources.
        QCOMPARE(&factory.renderLock(), context.renderLock());
        QCOMPARE(factory.historyPosition(), 7);
        QCOMPARE(factory.adjustmentPattern(), 2);
        QCOMPARE(factory.targetSize(), QSize(1280, 720));
        // The factory reads the key from the context when asked: empty here, "stage" as soon as
        // the context has it, with no new factory needed.
        QVERIFY(factory.agentKey().isEmpty());
        context.setAgentKey(QStringLiteral("stage"));
        QCOMPARE(factory.agentKey(), QStringLiteral("stage"));
        QVERIFY(!factory.closing());
        // Without an output loop there is no frame hook to join.
        QVERIFY(!factory.addFrameHook(&factory));
        QCOMPARE(factory.patternTexture(QSize(8, 8)), 0u);
    }
    // The factory has gone with its block and the context no longer hands it out.
    QCOMPARE(SourceHost::of(&context), nullptr);
    ElementHost::uninstall(&context, &project);
}

void TestSourcesWiring::currentSliceTakesTheSource()
{
    WorkContext context;
    ProjectHost project;
    ElementHost::install(&context, &project);
    {
        SourcesFactory factory(&context);
        auto *source = new StubSource(&factory, QStringLiteral("/m/x.png"));
        factory.registerSource(source);
        // With no current slice there is nothing to take the source, and the call reports that
        // with false.
        QVERIFY(!factory.setSourceOfCurrentSlice(source));
        Area slice(&context, 4);
        project.current = &slice;
        QVERIFY(factory.setSourceOfCurrentSlice(source));
        QCOMPARE(slice.source(), source);
        // Null counts as a valid request: the slice goes back to its default source and the result
        // is still true.
        QVERIFY(factory.setSourceOfCurrentSlice(nullptr));
        QVERIFY(slice.showsDefaultSource());
        // The slice is destroyed at the end of this block, ahead of the factory declared before
        // it, so the host must let go of it now.
        project.current = nullptr;
    }
    ElementHost::uninstall(&context, &project);
}

void TestSourcesWiring::controlAddresses()
{
    WorkContext context;
    SourcesFactory factory(&context);
    auto *source = new StubSource(&factory, QStringLiteral("/m/y.png"));
    factory.registerSource(source);
    // Right after registration there may be no module yet; QTRY_VERIFY runs the event loop until
    // there is.
    QTRY_VERIFY(source->operateModule());
    OperateModule *module = source->operateModule();
    const QString prefix = QStringLiteral("/korbo/sources/") + source->oscKey() + QLatin1Char('/');
    OperatedItem *play = module->operatedItem(prefix + QStringLiteral("play"));
    QVERIFY(play);
    // The address proper holds just the key, while the one for display puts the caption before it,
    // as in "Stub [key]".
    QCOMPARE(play->displayAddress(), QStringLiteral("/korbo/sources/Stub [") + source->oscKey() + QStringLiteral("]/play"));
    QVERIFY(module->operatedItem(prefix + QStringLiteral("duration")));

    // An argument of 1 starts the source and an empty list stops it. Either may take effect later,
    // hence the waits.
    play->run(play->address(), {1});
    QTRY_VERIFY(source->isPlaying());
    QCOMPARE(source->lastReason, ActionReason::Control);
    play->run(play->address(), {});
    QTRY_VERIFY(!source->isPlaying());

    // A change of the parameter list builds the addresses again.
    emit source->parametersChanged();
    QTest::qWait(0);
    // Asks the source for its module again instead of using the earlier pointer, which the
    // rebuilding may have left stale.
    QVERIFY(source->operateModule()->operatedItem(prefix + QStringLiteral("play")));
}

void TestSourcesWiring::agentModeBuildsNoAddresses()
{
    WorkContext context;
    context.setAgentKey(QStringLiteral("agent"));
    SourcesFactory factory(&context);
    auto *source = new StubSource(&factory, QStringLiteral("/m/z.png"));
    factory.registerSource(source);
    // The addresses would be built by a posted call; deliver what is posted.
    QTest::qWait(0);
    QVERIFY(!source->operateModule());
}

KORBO_TEST_GUI_MAIN(TestSourcesWiring)
#include "tst_sourceswiring.moc"
