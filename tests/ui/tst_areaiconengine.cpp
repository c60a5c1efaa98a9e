// The item icons of the real main window under Xvfb: rendered in the canvas
// context at four times the icon size and delivered at a quarter, in the UI
// text colour where the item lies, once per invalidation; nothing before the
// engine is set up. The same run under QT_SCALE_FACTOR=1.5 (a child copy of
// this test) gets icons of 57 x 57 pixels.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "ui/ProjectExplorer.h"
#include "ui/ProjectExplorerItem.h"
#include "widgets/AreaIconEngine.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>

#include <atomic>
#include <thread>

#include <memory>

namespace {

bool scaledRun()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("1.5");
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2
        && qAbs(a.alpha() - b.alpha()) <= 2;
}

QImage pictureOf(const QIcon &icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QImage() : icon.pixmap(sizes.first()).toImage();
}

} // namespace

class TstAreaIconEngine : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

    // The slice's mesh is on the graphics card and its icon is stale.
    static bool readyToDraw(Area *slice, WorkContext &context)
    {
        context.updateCanvas();
        const MeshBufferInfo *mesh = slice->meshBufferInfo();
        return slice->isRenderable() && mesh->indexBuffer && mesh->vertexBuffer && !slice->geometryDirty();
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }
    void cleanupTestCase() { m_xdg.reset(); }

    void iconOfASlice()
    {
        MessageBoxAnswerer boxes;
        EditorWindow editor;
        QVERIFY(editor.start());
        WorkContext &context = editor.context;
        AreaIconEngine *engine = context.iconEngine();
        QVERIFY(engine && engine->hasTarget());
        const int renderSide = scaledRun() ? 228 : 152;
        const int iconSide = scaledRun() ? 57 : 38;
        QCOMPARE(engine->renderSize(), QSize(renderSide, renderSide));

        // The default slice covers the whole output square.
        auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive());
        QVERIFY(slice);
        QTRY_VERIFY_WITH_TIMEOUT(readyToDraw(slice, context), 10000);
        slice->setIconValid(false);
        const int rendered = engine->renderCount();
        const QIcon full = engine->iconFor(slice);
        QCOMPARE(engine->renderCount(), rendered + 1);
        QVERIFY(slice->iconValid());
        QCOMPARE(full.availableSizes(), QList<QSize>{QSize(iconSide, iconSide)});
        const QColor text = UiColors::color(UiColor::UIText);
        const QImage fullPicture = pictureOf(full);
        for (const QPoint &at : {QPoint(iconSide / 2, iconSide / 2), QPoint(2, 2), QPoint(iconSide - 3, iconSide - 3)})
            QVERIFY2(near(fullPicture.pixelColor(at), text), qPrintable(fullPicture.pixelColor(at).name(QColor::HexArgb)));
        // Rendered once: the stored icon serves the next requests.
        QCOMPARE(engine->iconFor(slice).cacheKey(), full.cacheKey());
        QCOMPARE(engine->renderCount(), rendered + 1);

        // The explorer's row shows it.
        ProjectExplorer *explorer = editor.window->explorer();
        QTRY_VERIFY(explorer->items().value(slice->id()));
        explorer->doReinit();
        QCOMPARE(explorer->items().value(slice->id())->icon().cacheKey(), slice->icon().cacheKey());

        // The upper half of the output (map y grows upwards) fills the upper
        // half of the icon and nothing below; the row follows by itself,
        // even when the rows take their icons before the mesh is rebuilt
        // (the explorer's refresh and the change's notices came first, as on
        // a busy machine where the canvas pass is late).
        ProjectExplorerItem *row = explorer->items().value(slice->id());
        Canvas *canvas = editor.window->canvas();
        canvas->setUpdatesEnabled(false);
        slice->setOutputCornerPoints(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0.5), QPointF(0, 0.5));
        QVERIFY(slice->geometryDirty());
        QTest::qWait(3 * ProjectExplorer::RefreshDelayMs);
        QVERIFY(slice->geometryDirty());
        QCOMPARE(row->icon().cacheKey(), full.cacheKey());
        editor.project()->updateAllPrimitives();
        canvas->setUpdatesEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(readyToDraw(slice, context) && row->icon().cacheKey() != full.cacheKey()
                                     && slice->iconValid() && row->icon().cacheKey() == slice->icon().cacheKey(),
                                 10000);
        const QImage half = pictureOf(row->icon());
        QCOMPARE(half.size(), QSize(iconSide, iconSide));
        QVERIFY(near(half.pixelColor(iconSide / 2, iconSide / 4), text));
        QCOMPARE(half.pixelColor(iconSide / 2, iconSide * 3 / 4).alpha(), 0);

        // A group has no mesh record of its own: its buffer is built for the
        // icon. A new group covers the output square like a new slice.
        auto *group = new GroupPrimitives(&context);
        editor.project()->addPrimitive(group);
        QTRY_VERIFY_WITH_TIMEOUT((context.updateCanvas(), group->isRenderable()), 10000);
        const QImage groupPicture = pictureOf(engine->iconFor(group));
        QCOMPARE(groupPicture.size(), QSize(iconSide, iconSide));
        QVERIFY(near(groupPicture.pixelColor(iconSide / 2, iconSide / 2), text));
        QVERIFY(group->iconValid());

        // A new screen: every icon is rendered again on its next request.
        const int before = engine->renderCount();
        engine->screenChanged();
        QVERIFY(!slice->iconValid());
        engine->iconFor(slice);
        QCOMPARE(engine->renderCount(), before + 1);
        QCOMPARE(engine->renderSize(), QSize(renderSide, renderSide));

        // An engine not yet set up gives the empty icon and stores nothing.
        AreaIconEngine fresh(&context);
        slice->setIconValid(false);
        QVERIFY(fresh.iconFor(slice).isNull());
        QVERIFY(!slice->iconValid());
        QCOMPARE(fresh.renderCount(), 0);
        QVERIFY(fresh.iconFor(nullptr).isNull());
    }

    // An edit that makes a row's icon stale (each arrow key on the canvas)
    // is announced to the explorer while the output loop may be drawing a
    // frame under the render lock: the row takes the new icon when it is
    // painted next, inside the window's repaint (which holds the lock), and
    // its refresh never waits for the lock. The lock is held here by another
    // thread while the row refreshes; the thread lets it go when told, or
    // on its own after a long while (the refresh waited for it).
    void aStaleIconWaitsForTheRowsPaint()
    {
        MessageBoxAnswerer boxes;
        EditorWindow editor;
        QVERIFY(editor.start());
        WorkContext &context = editor.context;
        AreaIconEngine *engine = context.iconEngine();
        QVERIFY(engine && engine->hasTarget());
        auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive());
        QVERIFY(slice);
        QTRY_VERIFY_WITH_TIMEOUT(readyToDraw(slice, context), 10000);
        ProjectExplorer *explorer = editor.window->explorer();
        QTRY_VERIFY(explorer->items().value(slice->id()));
        ProjectExplorerItem *row = explorer->items().value(slice->id());
        QTRY_VERIFY(slice->iconValid() && row->icon().cacheKey() == slice->icon().cacheKey());
        const qint64 before = row->icon().cacheKey();

        // The lower half of the output, its mesh rebuilt; the icon is stale
        // (as the rebuild leaves it, before the rows take it again).
        slice->setOutputCornerPoints(QPointF(0, 0.5), QPointF(1, 0.5), QPointF(1, 0), QPointF(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(readyToDraw(slice, context), 10000);
        slice->setIconValid(false);

        QSemaphore held, letGo;
        std::atomic<bool> gaveUp{false};
        std::thread holder([&] {
            const QMutexLocker lock(context.renderLock());
            held.release();
            gaveUp = !letGo.tryAcquire(1, 20000);
        });
        held.acquire();
        const int rendered = engine->renderCount();
        row->refresh();
        row->updateIcon();
        letGo.release();
        holder.join();
        QVERIFY2(!gaveUp, "the row's refresh waited for the render lock");
        QCOMPARE(engine->renderCount(), rendered);

        // The row's next paint shows the new icon, rendered once.
        QTRY_VERIFY(row->icon().cacheKey() != before && slice->iconValid()
                    && row->icon().cacheKey() == slice->icon().cacheKey());
        const QImage half = pictureOf(row->icon());
        const int side = half.width();
        QVERIFY(side > 0);
        QVERIFY(near(half.pixelColor(side / 2, side * 3 / 4), UiColors::color(UiColor::UIText)));
        QCOMPARE(half.pixelColor(side / 2, side / 4).alpha(), 0);
    }

    // The same checks in a copy of this test whose screen has a pixel ratio
    // of 1.5.
    void iconsAtOneAndAHalf()
    {
        if (scaledRun())
            QSKIP("this is the scaled copy");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("iconOfASlice")});
        // For as long as the child or the display is at work.
        QVERIFY(ProgramRun::waitForEnd(child, ProgressWait::displayServers().value(0)));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(3000).constData());
        QVERIFY(output.contains("PASS   : TstAreaIconEngine::iconOfASlice()"));
    }
};

KORBO_TEST_GUI_MAIN(TstAreaIconEngine)
#include "tst_areaiconengine.moc"
