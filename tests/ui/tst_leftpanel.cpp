// The left panel of the real main window under Xvfb: the current slice's
// parameters fill its three tabs (the colour correction through the Color
// tool), and an edit made there reaches the output that the render loop
// draws and the undo history.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "render/AreaDestination.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"
#include "widgets/SlideBox.h"
#include "widgets/Slider.h"

#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/CentreProbe.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/HandMouse.h"
#include "tests/support/TestMain.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QUdpSocket>

#include <atomic>
#include <memory>


namespace {


// A hand's drag on a slider, through its window: from its right end to the
// given share of its width. The press is a boundary in the program's
// history, as a user's is: the drag is a step of its own however soon after
// the edit before it comes.
void dragTo(Slider *slider, double share)
{
    const int right = slider->width() - 1;
    const int y = slider->height() / 2;
    HandMouse::drag(slider, QPoint(right, y), QPoint(int(share * right), y));
}

Slider *sliderOf(ParametersView *view, Parameter *parameter)
{
    for (Slider *s : view->findChildren<Slider *>()) {
        if (s->parameter() == parameter)
            return s;
    }
    return nullptr;
}

} // namespace

class TstLeftPanel : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }
    void cleanupTestCase() { m_xdg.reset(); }

    void theCurrentSliceFillsTheTabsAndItsOpacityReachesTheOutput()
    {
        MessageBoxAnswerer boxes;
        EditorWindow editor;
        QVERIFY(editor.start());
        WorkContext &context = editor.context;
        MainWindow *window = editor.window;
        Project *project = window->project();
        auto *slice = dynamic_cast<Area *>(project->currentPrimitive());
        QVERIFY(slice);

        QTabWidget *tabs = window->settingsTabs();
        auto viewAt = [tabs](int i) {
            return qobject_cast<ParametersView *>(qobject_cast<QScrollArea *>(tabs->widget(i))->widget());
        };
        ParametersView *input = viewAt(0);
        ParametersView *output = viewAt(1);
        ParametersView *other = viewAt(2);
        QTRY_COMPARE(input->parameters(), slice->inputCornerParameters());
        QCOMPARE(output->parameters(), slice->outputCornerParameters());
        QCOMPARE(input->parameters().size(), 8);
        // The Select tool shows the slice's own settings; the Color tool adds
        // the colour correction in a group of its own.
        QList<Parameter *> expected = *slice->parameters();
        QCOMPARE(other->parameters(), expected);
        auto *colorButton = window->findChild<ButtonWidget *>(QStringLiteral("tool_COLOR"));
        QVERIFY(colorButton && colorButton->isVisible() && colorButton->isEnabled());
        HandMouse::click(colorButton);
        expected << slice->colourParameters();
        QCOMPARE(other->parameters(), expected);
        QVERIFY(other->groupBoxes().size() >= 2);
        Slider *opacity = sliderOf(other, slice->opacityParameter());
        QVERIFY(opacity);
        QCOMPARE(opacity->label(), QStringLiteral("Opacity"));
        QVERIFY(other->groupBoxes().last()->isAncestorOf(opacity));

        // The output: the slice covers it; its source lifted to grey by
        // "Bright" so that the fade to black shows.
        slice->brightParameter()->setValue(0.75);
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        QVERIFY(loop && loop->window());
        CentreProbe probe(&context, loop->window());
        {
            QMutexLocker lock(context.renderLock());
            context.outputDestinations().append(&probe);
        }
        auto centre = [&] { return QColor(probe.centre.load()); };
        auto settles = [&](auto condition) {
            return ProgressWait::waitFor(
                [&] {
                    loop->requestFrame();
                    return condition(centre());
                },
                20000);
        };
        QVERIFY2(settles([](const QColor &c) { return c.red() > 100; }), qPrintable(centre().name()));
        const int lit = centre().red();

        HistoryStack *history = ProjectHistory::stackOf(project);
        QVERIFY(history);
        const int states = history->count();
        // Half opacity, then none, each through the panel's slider, on its
        // tab and scrolled into sight as a hand finds it.
        HandMouse::click(tabs->tabBar(), tabs->tabBar()->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 2);
        qobject_cast<QScrollArea *>(tabs->widget(2))->ensureWidgetVisible(opacity);
        QTRY_VERIFY(opacity->isVisible() && !opacity->visibleRegion().isEmpty());
        // The second drag follows at once, well within the time the history
        // folds quick edits together: only the boundary its press makes in
        // the program keeps the two apart.
        dragTo(opacity, 0.5);
        QVERIFY(qAbs(slice->opacityParameter()->toDouble() - 0.5) < 0.01);
        dragTo(opacity, 0.0);
        QCOMPARE(slice->opacityParameter()->toDouble(), 0.0);
        QVERIFY2(settles([](const QColor &c) { return c.red() < 10; }), qPrintable(centre().name()));
        QTRY_VERIFY_WITH_TIMEOUT(history->count() > states + 1 && !history->hasPending(), 5000);

        // Undo brings the half opacity back, to the panel and the output.
        project->undo();
        auto *restored = dynamic_cast<Area *>(project->currentPrimitive());
        QVERIFY(restored);
        QVERIFY(qAbs(restored->opacityParameter()->toDouble() - 0.5) < 0.01);
        QTRY_VERIFY(sliderOf(other, restored->opacityParameter())
                    && qAbs(sliderOf(other, restored->opacityParameter())->value() - 0.5) < 0.01);
        QVERIFY2(settles([lit](const QColor &c) { return c.red() > 10 && c.red() < lit - 10; }),
                 qPrintable(centre().name()));

        {
            QMutexLocker lock(context.renderLock());
            context.outputDestinations().removeAll(&probe);
        }
    }
};

KORBO_TEST_GUI_MAIN(TstLeftPanel)
#include "tst_leftpanel.moc"
