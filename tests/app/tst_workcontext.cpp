#include "app/DeferredChangeList.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QLabel>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include <atomic>

// The real item class lives in a layer above; the hub only passes pointers on.
class Element
{
};

namespace {

// Gives each id its own non-null address, for example 0x1050 for id 5. Nothing lives there, so the
// result may be compared but not dereferenced.
Element *fakeElement(int id)
{
    return reinterpret_cast<Element *>(quintptr(0x1000 + id * 16));
}

// The project side of the hub: a set of live ids.
class FakeProject : public ProjectAccess
{
public:
    QSet<int> ids;
    int nextId = 7;
    // An id outside the set gives null, which is how a deleted element looks to the hub.
    Element *elementById(int id) const override { return ids.contains(id) ? fakeElement(id) : nullptr; }
    int takeNextElementId() override { return nextId++; }
    bool hasSelectedSlices() const override { return false; }
    void setSourceOfSelectedSlices(AreaSource *) override {}
};

class CountingWidget : public QWidget
{
public:
    int shows = 0;
protected:
    void showEvent(QShowEvent *) override { ++shows; }
};

} // namespace

class TstWorkContext : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    // Deferred announcements, driven by a clock the test controls.
    void deferredRepeatedIdDoesNotRestartDelay()
    {
        DeferredChangeList list;
        // add returns true when it starts or restarts the delay and false for an id that is
        // already waiting.
        QVERIFY(list.add(5, 1000));
        QVERIFY(!list.add(5, 1040));
        QVERIFY(!list.add(5, 1090));
        // The delay is 100 ms from the first add. Had the repeat at 1090 restarted it, this would
        // be 1190.
        QCOMPARE(list.dueMs(), std::int64_t(1100));
        QVERIFY(!list.isDue(1099));
        QVERIFY(list.isDue(1100));
        // take turns the waiting ids into elements through the given lookup and empties the list.
        const auto found = list.take([](int id) { return fakeElement(id); });
        QCOMPARE(found, QVector<Element *>{fakeElement(5)});
        QVERIFY(list.isEmpty());
    }

    void deferredNewIdRestartsDelayAndMerges()
    {
        DeferredChangeList list;
        QVERIFY(list.add(5, 0));
        QVERIFY(list.add(6, 80));
        // The id added at 80 moved the due time from 100 to 180 for both, so they go out together.
        QVERIFY(!list.isDue(100));
        QVERIFY(list.isDue(180));
        const auto found = list.take([](int id) { return fakeElement(id); });
        QCOMPARE(found, (QVector<Element *>{fakeElement(5), fakeElement(6)}));
    }

    void deferredDeletedIdsAreSkippedOrKept()
    {
        DeferredChangeList list;
        list.add(5, 0);
        list.add(9, 0);
        auto only9 = [](int id) { return id == 9 ? fakeElement(9) : nullptr; };
        // As soon as one id yields an element, the ids without one are dropped: 5 is gone after
        // this call too.
        QCOMPARE(list.take(only9), QVector<Element *>{fakeElement(9)});
        QVERIFY(list.isEmpty());

        list.add(5, 0);
        // If no id yields an element, nothing is dropped, so an announcement made before its item
        // exists is not lost.
        QVERIFY(list.take([](int) -> Element * { return nullptr; }).isEmpty());
        QCOMPARE(list.pendingIds(), QList<int>{5}); // stays until an item exists
    }

    void workContextAnnouncesBurstOnce()
    {
        WorkContext ctx;
        FakeProject project;
        project.ids = {5, 6};
        ctx.setProject(nullptr, &project);
        QVector<QVector<Element *>> announced;
        connect(&ctx, &WorkContext::elementsChanged, this,
                [&](const QVector<Element *> &elms) { announced.append(elms); });
        ctx.doDeferredChanged(5);
        ctx.doDeferredChanged(5);
        ctx.doDeferredChanged(6);
        // QTRY_COMPARE runs the event loop while it waits, which gives the hub's delay the chance
        // to expire.
        QTRY_COMPARE(announced.size(), 1);
        QCOMPARE(announced.at(0), (QVector<Element *>{fakeElement(5), fakeElement(6)}));
        // A later change is announced alone: nothing of the burst came again
        // before it.
        ctx.doDeferredChanged(6);
        QTRY_COMPARE(announced.size(), 2);
        QCOMPARE(announced.at(1), (QVector<Element *>{fakeElement(6)}));
        QVERIFY(ctx.pendingElementIds().isEmpty());
        // The numbers come from the project, whose counter starts at 7 and moves on with each
        // call.
        QCOMPARE(ctx.nextElementId(), 7);
        QCOMPARE(ctx.nextElementId(), 8);
    }

    void callsFromOtherThreadsRunInGuiThreadInOrder()
    {
        WorkContext ctx;
        QVector<int> order;
        // Atomic because a call run in the wrong thread would write it from there. The order list
        // needs no lock as long as the calls run in the main thread.
        std::atomic<bool> wrongThread{false};
        QThread *gui = QThread::currentThread();
        QThread *poster = QThread::create([&] {
            for (int i = 0; i < 50; ++i) {
                // i is captured by value because the call runs after the loop has moved on; a
                // reference would no longer give its number.
                QVERIFY(ctx.callInMainThread([&, i] {
                    if (QThread::currentThread() != gui)
                        wrongThread = true;
                    order.append(i);
                }));
            }
        });
        poster->start();
        // This wait blocks the main thread without handling events, so the calls queue up and run
        // inside the QTRY_COMPARE below. The wait also ensures that all were posted before the
        // thread object is deleted.
        QVERIFY(poster->wait(5000));
        delete poster;
        QTRY_COMPARE(order.size(), 50);
        QVERIFY(!wrongThread);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(order.at(i), i);
        // An empty function is refused, so it never reaches the main thread as a call to nothing.
        QVERIFY(!ctx.callInMainThread(CallInMainFunc()));
    }

    void renderLockIsRecursiveAndExcludesOtherThreads()
    {
        WorkContext ctx;
        QRecursiveMutex *lock = ctx.renderLock();
        lock->lock();
        // The same thread may take the lock again; with a plain mutex this would fail.
        QVERIFY(lock->tryLock());
        // Starts as true, so the final check passes only if the other thread really ran and was
        // turned away.
        std::atomic<bool> otherGotIt{true};
        QThread *other = QThread::create([&] { otherGotIt = lock->tryLock(); });
        other->start();
        QVERIFY(other->wait(5000));
        delete other;
        QVERIFY(!otherGotIt);
        // A recursive mutex is free only after as many unlocks as locks, here two.
        lock->unlock();
        lock->unlock();
    }

    void countersInHubOrder()
    {
        WorkContext ctx;
        // The position in this list is the enum value. A new counter needs its name at the same
        // position, or the loop compares wrong names or reads past the end.
        const char *names[] = {"Canvas render", "Screen wait VSync", "Project render", "QML render",
                               "QML prepare", "Deck 1 decode", "Deck 2 decode", "Deck 1 present",
                               "Deck 2 present", "Finish render", "Base clock", "Screen render"};
        for (int i = 0; i < WorkContext::CounterCount; ++i) {
            const auto &c = ctx.counter(WorkContext::Counter(i));
            QCOMPARE(c.name(), QString::fromLatin1(names[i]));
            QCOMPARE(c.isExtended(), i >= WorkContext::Deck1Decode);
            // The two QML counters are the only ones that do not measure a rate.
            QCOMPARE(c.measuresRate(), i != WorkContext::QmlRender && i != WorkContext::QmlPrepare);
        }
    }

    void settingsAndInitialFlags()
    {
        auto store = SettingsStore::instance();
        {
            // With none of the keys stored, this context shows the defaults.
            WorkContext ctx;
            QVERIFY(ctx.noMaskCache());
            QVERIFY(ctx.gpuAccel());
            QCOMPARE(ctx.bezierQuality(), 32);
            QCOMPARE(ctx.frameClockType(), 1);
            QVERIFY(ctx.isGuiSuspended());
            QVERIFY(!ctx.isGlReady());
            QVERIFY(!ctx.isClosing());
        }
        // The key says whether to use the cache while the getter says whether not to, so true here
        // gives noMaskCache false.
        store->setValue("MASKCACHE", true);
        store->setValue("GPUACCEL", false);
        store->setValue("BEZIERQ", 64);
        store->setValue("FRAMECLOCKTYPE", 0);
        // Built only after the values are stored, because a context takes them up when it is
        // constructed.
        WorkContext ctx;
        QVERIFY(!ctx.noMaskCache());
        QVERIFY(!ctx.gpuAccel());
        QCOMPARE(ctx.bezierQuality(), 64);
        QCOMPARE(ctx.frameClockType(), 0);
        // A stored quality that is not accepted gives the default 32, whether it is zero,
        // negative, too large or just an unsuitable number such as 20.
        for (int bad : {20, 0, -1, 1000}) {
            store->setValue("BEZIERQ", bad);
            WorkContext odd;
            QCOMPARE(odd.bezierQuality(), 32);
        }
        for (const char *k : {"MASKCACHE", "GPUACCEL", "BEZIERQ", "FRAMECLOCKTYPE"})
            store->remove(k);

        QSignalSpy suspend(&ctx, &WorkContext::suspendGUI);
        QSignalSpy resume(&ctx, &WorkContext::resumeGUI);
        // Resume comes first because a new context starts suspended. Each call changes the state,
        // and each signal is counted once.
        ctx.doResumeGUI();
        QVERIFY(!ctx.isGuiSuspended());
        ctx.doSuspendGUI();
        QVERIFY(ctx.isGuiSuspended());
        QCOMPARE(suspend.count(), 1);
        QCOMPARE(resume.count(), 1);
    }

    void toolWindowsAreMadeOnce()
    {
        WorkContext ctx;
        ctx.updateCanvas(); // no canvas yet: nothing happens
        ctx.showOSCHelpDump(); // no factory installed: refused, no window
        QVERIFY(!ctx.controlSystemWindow());

        int made = 0;
        CountingWidget *window = nullptr;
        // The factory is static and captures local variables by reference, so it has to be taken
        // out again before this function returns.
        WorkContext::setControlSystemWindowFactory([&](WorkContext *) {
            ++made;
            window = new CountingWidget;
            return window;
        });
        ctx.showOSCHelpDump();
        // The second call finds the window already there and does not ask the factory again.
        ctx.showOSCHelpDump();
        QCOMPARE(made, 1);
        QCOMPARE(window->windowTitle(), QString("Control system"));
        QVERIFY(window->isVisible());
        WorkContext::setControlSystemWindowFactory(nullptr);
        // The window was made without a parent, so the test deletes it itself.
        delete window;
    }

    void statisticsWindowTextAndReset()
    {
        WorkContext ctx;
        ctx.counter(WorkContext::ProjectRender).stop();
        ctx.counter(WorkContext::ProjectRender).stop();
        ctx.showTechInfo();
        QLabel *label = ctx.statisticsWindow();
        QVERIFY(label);
        QCOMPARE(label->windowTitle(), QString("Performance statistics"));
        QVERIFY(label->text().contains("Output render"));
        QVERIFY(label->text().endsWith("<br/><a href='reset'>Reset</a>"));
        // Stands in for a click: the argument is the href of the link checked above.
        ctx.onStatsLinkActivated("reset");
        QCOMPARE(ctx.counter(WorkContext::ProjectRender).count(), 0u);
        ctx.showTechInfo();
        // Showing the statistics again reuses the same label and does not open a second window.
        QCOMPARE(ctx.statisticsWindow(), label);
    }
};

KORBO_TEST_GUI_MAIN(TstWorkContext)
#include "tst_workcontext.moc"
