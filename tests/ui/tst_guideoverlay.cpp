// The guide overlay: the layer's registry and placement over a plain window
// with the real guide book (unions of shared ids, hidden widgets, deep
// nesting, re-tagging, widgets deleted between rebuilds), the item and model
// plumbing, the scene's pixels read back from the quick window, and in the
// real main window: tagged panels placed, tool switches survived, event 2243
// answered and "/korbo/view/guide" sent with oscsend toggling the overlay.
#include "editor/guide/GuideItem.h"
#include "editor/guide/GuideItemsModel.h"
#include "editor/guide/GuideLayer.h"
#include "editor/guide/GuideOverlay.h"
#include "editor/guide/GuideQuickWindow.h"

#include "app/SettingsStore.h"
#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"
#include "ui/MainWindow.h"
#include "ui/ProjectExplorer.h"
#include "widgets/ButtonWidget.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QHBoxLayout>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

namespace {

const QString SettingsBar = QStringLiteral("GUIDE_TOOL_SETTINGS_BAR");

QWidget *tagged(QWidget *parent, const QRect &geometry, const QString &id)
{
    auto *w = new QWidget(parent);
    w->setGeometry(geometry);
    w->setProperty("GUIDE_ELM_ID", id);
    return w;
}

QRect placed(QQuickItem *element)
{
    return QRect(int(element->x()), int(element->y()), int(element->width()), int(element->height()));
}

} // namespace

class TstGuideOverlay : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
    }
    void cleanupTestCase() { m_xdg.reset(); }

    void itemSignalsOnlyOnChange()
    {
        GuideItem item(QStringLiteral("X"), QRect(1, 2, 3, 4));
        QCOMPARE(item.id(), QStringLiteral("X"));
        QCOMPARE(item.rect(), QRect(1, 2, 3, 4));
        QSignalSpy caption(&item, &GuideItem::captionChanged);
        QSignalSpy text(&item, &GuideItem::textChanged);
        QSignalSpy rect(&item, &GuideItem::rectChanged);
        item.setCaption(QStringLiteral("a"));
        item.setCaption(QStringLiteral("a"));
        item.setText(QStringLiteral("t"));
        item.setText(QStringLiteral("t"));
        item.setRect(QRect(1, 2, 3, 4));
        item.setRect(QRect(0, 0, 5, 5));
        item.setRect(QRect(0, 0, 5, 5));
        QCOMPARE(caption.size(), 1);
        QCOMPARE(text.size(), 1);
        QCOMPARE(rect.size(), 1);
        QCOMPARE(rect.first().first().toRect(), QRect(0, 0, 5, 5));
        QVERIFY(!item.exposed()); // no widget
    }

    void placementOverAPlainWindow()
    {
        QWidget target;
        target.resize(800, 600);
        QWidget *a = tagged(&target, QRect(10, 20, 100, 50), SettingsBar);
        QWidget *b = tagged(&target, QRect(200, 30, 80, 60), SettingsBar);
        // Three levels down: placed in the target's coordinates.
        auto *outer = new QWidget(&target);
        outer->setGeometry(300, 200, 400, 300);
        auto *middle = new QWidget(outer);
        middle->setGeometry(15, 25, 300, 200);
        QWidget *deep = tagged(middle, QRect(7, 9, 120, 70), QStringLiteral("GUIDE_CANVAS"));
        // No element carries this name: it is registered and skipped.
        tagged(&target, QRect(0, 500, 10, 10), QStringLiteral("NO_SUCH_ELEMENT"));
        target.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&target));

        auto *overlay = new GuideOverlay(&target);
        QAbstractItemModelTester tester(overlay->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        overlay->setShown(true);
        QVERIFY2(overlay->sceneErrors().isEmpty(), qPrintable(overlay->sceneErrors().join('\n')));
        QVERIFY(overlay->isShown());
        QCOMPARE(overlay->window()->size(), target.size());
        GuideLayer *layer = overlay->layer();
        QCOMPARE(layer->itemsByWidget().size(), 4);
        QCOMPARE(layer->itemsById().count(SettingsBar), 2);
        QCOMPARE(overlay->model()->rowCount(), 4);

        QQuickItem *bar = layer->findElement(SettingsBar);
        QQuickItem *canvas = layer->findElement(QStringLiteral("GUIDE_CANVAS"));
        QQuickItem *explorer = layer->findElement(QStringLiteral("GUIDE_PROJECT_EXPLORER"));
        QVERIFY(bar && canvas && explorer);
        QCOMPARE(bar->property("caption").toString(), QStringLiteral("The current tool settings"));
        // x 10..280, y 20..90.
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(placed(bar), QRect(10, 20, 270, 70));
        QTRY_COMPARE(placed(canvas), QRect(300 + 15 + 7, 200 + 25 + 9, 120, 70));
        QVERIFY(!explorer->isVisible()); // no widget carries its tag
        QCOMPARE(layer->itemsById().value(QStringLiteral("GUIDE_CANVAS"))->caption(), QStringLiteral("Canvas"));

        // One of the two hidden: only the other counts; both: no element.
        b->hide();
        layer->applyAppearance();
        QTRY_COMPARE(placed(bar), QRect(10, 20, 100, 50));
        QVERIFY(bar->isVisible());
        a->hide();
        layer->applyAppearance();
        QVERIFY(!bar->isVisible());
        b->show();
        layer->applyAppearance();
        QTRY_COMPARE(placed(bar), QRect(200, 30, 80, 60));

        // Re-tagged between rebuilds: it moves to the new id at the next one.
        a->show();
        a->setProperty("GUIDE_ELM_ID", QStringLiteral("GUIDE_PROJECT_EXPLORER"));
        layer->applyAppearance();
        QVERIFY(explorer->isVisible());
        QTRY_COMPARE(placed(explorer), QRect(10, 20, 100, 50));
        QTRY_COMPARE(placed(bar), QRect(200, 30, 80, 60));
        QCOMPARE(deep->property("GUIDE_ELM_ID").toString(), QStringLiteral("GUIDE_CANVAS"));

        // A widget deleted while its item lives: the item reads as not shown,
        // the registry forgets the widget, and the next rebuild is sound.
        GuideItem *item = layer->itemsByWidget().value(b);
        QVERIFY(item && item->exposed());
        delete b;
        QVERIFY(!item->widget());
        QVERIFY(!item->exposed());
        QVERIFY(!layer->itemsByWidget().contains(b));
        layer->applyAppearance();
        QCOMPARE(layer->itemsByWidget().size(), 3);
        QVERIFY(!layer->itemsById().contains(SettingsBar));
        // No widget carries the id any more: its element is left as it was.
        QVERIFY(bar->isVisible());
        QCOMPARE(placed(bar), QRect(200, 30, 80, 60));

        // Hidden and shown again by toggling.
        overlay->toggle();
        QVERIFY(!overlay->isShown());
        overlay->toggle();
        QVERIFY(overlay->isShown());
        // It goes with its window.
        target.hide();
        QVERIFY(!overlay->isShown());
    }

    void requestsAreGathered()
    {
        QWidget target;
        target.resize(100, 100);
        tagged(&target, QRect(0, 0, 10, 10), SettingsBar);
        target.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&target));
        GuideLayer layer(&target);
        QSignalSpy rebuilt(&layer, &GuideLayer::rebuilt);
        for (int i = 0; i < 5; ++i)
            layer.requestUpdate();
        QVERIFY(layer.updateTimer()->isActive());
        QTRY_COMPARE(rebuilt.size(), 1);
        QTest::qWait(2 * GuideLayer::UpdateIntervalMs);
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(layer.itemsByWidget().size(), 1);
        // A tagged widget's move asks for the next rebuild.
        layer.itemsByWidget().firstKey()->move(5, 5);
        QTRY_COMPARE(rebuilt.size(), 2);
        QCOMPARE(layer.items().first()->rect(), QRect(5, 5, 10, 10));
    }

    void sceneIsDrawn()
    {
        QWidget target;
        target.resize(400, 300);
        tagged(&target, QRect(40, 40, 200, 100), QStringLiteral("GUIDE_CANVAS"));
        target.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&target));
        auto *overlay = new GuideOverlay(&target);
        overlay->setShown(true);
        QVERIFY(ProgressWait::waitForWindowExposed(overlay->window()));
        // The scene fades in over a second: its look is checked once the
        // fade has ended, however late the animation's ticks come.
        QVERIFY(overlay->sceneRoot());
        QVERIFY2(ProgressWait::waitFor([&] { return qFuzzyCompare(overlay->sceneRoot()->opacity(), 1.0); }, 30000),
                 qPrintable(QStringLiteral("the scene's opacity stays at %1").arg(overlay->sceneRoot()->opacity())));
        const QImage image = overlay->window()->grabWindow();
        QCOMPARE(image.size(), QSize(400, 300));
        // The element's inactive shade is grey (#80202020); the background
        // elsewhere is the blue-grey #C020252F with a little noise.
        const QColor inside = image.pixelColor(55, 90);
        const QColor outside = image.pixelColor(320, 220);
        QVERIFY2(qAbs(inside.red() - inside.blue()) <= 3,
                 qPrintable(QStringLiteral("inside %1").arg(inside.name(QColor::HexArgb))));
        QVERIFY2(outside.blue() - outside.red() >= 8,
                 qPrintable(QStringLiteral("outside %1").arg(outside.name(QColor::HexArgb))));
        // The frame of the element is lighter than its inside.
        const QColor frame = image.pixelColor(41, 90);
        QVERIFY2(frame.lightness() > inside.lightness() + 40,
                 qPrintable(QStringLiteral("frame %1").arg(frame.name(QColor::HexArgb))));
    }

    // The gradient is in the book's resources for pages to come: its
    // documents and shaders must stand on their own.
    void gradientIsDrawn()
    {
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(120, 160);
        view.setSource(QUrl(QStringLiteral("qrc:/QML/AnimatedVertGradient.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&view));
        QTest::qWait(200);
        const QImage image = view.grabWindow();
        // Opaque colours near the outer and middle stops: the top pixel row
        // is the outer colour, the middle of the item darker.
        const QColor top = image.pixelColor(60, 1);
        const QColor middle = image.pixelColor(60, 50);
        QVERIFY2(top.alpha() > 200 && top.blue() > top.red(), qPrintable(top.name(QColor::HexArgb)));
        QVERIFY2(middle.lightness() < top.lightness(), qPrintable(middle.name(QColor::HexArgb)));
    }

    void mainWindow()
    {
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        SettingsStore::instance()->setValue(QStringLiteral("controlPanelHide"), false);
        MessageBoxAnswerer boxes;
        EditorWindow editor;
        QVERIFY(editor.start());
        MainWindow *window = editor.window;
        GuideOverlay *overlay = window->guideOverlay();
        QVERIFY(overlay);
        QVERIFY(!overlay->window()); // no scene until first shown
        GuideLayer *layer = overlay->layer();
        QCOMPARE(layer->target(), static_cast<QWidget *>(window));
        layer->applyAppearance();
        for (const char *id : {"GUIDE_CANVAS", "GUIDE_PROJECT_EXPLORER", "GUIDE_PROJECT_EXPLORER_ADDBTNS",
                               "GUIDE_PROJECT_EXPLORER_BOTBTNS"})
            QVERIFY2(layer->itemsById().contains(QLatin1String(id)), id);
        QWidget *canvasWidget = window->canvas();
        GuideItem *canvasItem = layer->itemsById().value(QStringLiteral("GUIDE_CANVAS"));
        QCOMPARE(canvasItem->rect(), QRect(canvasWidget->mapTo(window, QPoint(0, 0)), canvasWidget->size()));

        // Switching tools deletes the settings bar's tagged widgets while the
        // items of the last rebuild still point at them.
        ToolsController *tools = editor.context.toolsController();
        auto toolButton = [window](const char *id) {
            return window->findChild<ButtonWidget *>(QStringLiteral("tool_") + QLatin1String(id));
        };
        QTest::mouseClick(toolButton("SELECT"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        layer->applyAppearance();
        const QList<GuideItem *> barItems = layer->itemsById().values(SettingsBar);
        QCOMPARE(barItems.size(), tools->settingsBar()->count());
        QVERIFY(!barItems.isEmpty());
        QTest::mouseClick(toolButton("COLOR"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (GuideItem *item : barItems)
            QVERIFY(!item->exposed());
        overlay->setShown(true);
        QVERIFY2(overlay->sceneErrors().isEmpty(), qPrintable(overlay->sceneErrors().join('\n')));
        QVERIFY(!layer->findElement(SettingsBar)->isVisible());
        QTest::mouseClick(toolButton("SELECT"), Qt::LeftButton);
        QTRY_VERIFY(layer->findElement(SettingsBar)->isVisible()); // the tags announce themselves
        overlay->setShown(false);

        // A widget tagged later announces itself with event 2243.
        auto *late = new QWidget(window->centralWidget());
        late->setGeometry(3, 4, 5, 6);
        late->show();
        late->setProperty("GUIDE_ELM_ID", QStringLiteral("LATE"));
        QEvent announce(QEvent::Type(Canvas::GuideElementEventType));
        QCoreApplication::sendEvent(window, &announce);
        QVERIFY(layer->updateTimer()->isActive());
        QTRY_VERIFY(layer->itemsById().contains(QStringLiteral("LATE")));

        // The control address shows and hides the overlay.
        const QString oscsend = QStandardPaths::findExecutable(QStringLiteral("oscsend"));
        QVERIFY2(!oscsend.isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        const QString port = QString::number(SettingsStore::instance()->value(QStringLiteral("OSCINPUTPORT")).toInt());
        QCOMPARE(QProcess::execute(oscsend, {QStringLiteral("127.0.0.1"), port, QStringLiteral("/korbo/view/guide")}),
                 0);
        QTRY_VERIFY(overlay->isShown());
        QQuickItem *canvasElement = layer->findElement(QStringLiteral("GUIDE_CANVAS"));
        QVERIFY(canvasElement->isVisible());
        QTRY_COMPARE(placed(canvasElement), QRect(canvasWidget->mapTo(window, QPoint(0, 0)), canvasWidget->size()));
        QCOMPARE(overlay->window()->size(), window->size());
        QCOMPARE(QProcess::execute(oscsend, {QStringLiteral("127.0.0.1"), port, QStringLiteral("/korbo/view/guide")}),
                 0);
        QTRY_VERIFY(!overlay->isShown());
    }
};

KORBO_TEST_GUI_MAIN(TstGuideOverlay)
#include "tst_guideoverlay.moc"
