// The sketch editor window on a real sketch rendered by the render thread,
// opened the way the source opens it: typing marks the code tab, "Save"
// writes in place, "Save & reload" shows the new picture, "New" writes the
// template, and failed writes keep the operator's text and the old file.
#include "app/FileDialogs.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLEditorWindow.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/QMLUIViewWidget.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchSourceKind.h"
#include "sources/SourcesFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/FlagWidget.h"
#include "widgets/SlideBox.h"
#include "widgets/ParameterEditors.h"
#include "widgets/ParametersView.h"
#include "tests/support/TexturePixel.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/RunningOutputLoop.h"
#include "tests/support/ShownPixels.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QErrorMessage>
#include <QFileDialog>
#include <QMutexLocker>
#include <QOpenGLFunctions>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

QByteArray rectangle(const char *color)
{
    return QByteArray("import QtQuick 2.0\nRectangle { color: \"") + color + "\" }\n";
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The new-sketch template, written out here on its own.
const QByteArray templateBytes =
    "import QtQuick 2.9\n"
    "import korbo.support 1.0\n"
    "/*\n"
    "\n"
    " //To add the sketch parameter add this SourceProperty element:\n"
    " SourceProperty{\n"
    "   id: idPty  //This id of the property used in the sketch code\n"
    "   name: \"NAME\"\n"
    "   description: \"This property description\"\n"
    "   valuetype: SourceProperty.Real // The property value types: Real, Number, Boolean, String, Button, Color, Selector.\n"
    "   valueMax: 100\n"
    "   valueMin: 0\n"
    "   value:1\n"
    "   valuesList: [\"Current time\", \"Countdown\", \"Timer\", \"Manual\"]  //Actual if valueType property is 'Selector'\n"
    "   oscName:\"ptyname\" // Name this parameter in the Control/OSC system.\n"
    "   showInKorbo: true //by default is true\n"
    " }\n"
    "\n"
    " To define the element which should be captured by KORBO for output\n"
    " add this property/value -> objectName: Korbo.ContentForKorbo\n"
    "\n"
    " To define the element which should be showed in QML UI window\n"
    " add this property/value -> objectName: Korbo.ContentForKorboUI\n"
    " \n"
    " */\n"
    "\n"
    "Item {\n"
    "}\n";

// One stage of a sketch edited and reloaded at the same rendering size
// (320 x 240): four coloured quadrants of 160 x 120, and the output and UI
// areas it marks (an empty rectangle: not marked).
struct MarkedStage
{
    const char *name;
    const char *colours[4]; // top left, top right, bottom left, bottom right
    QRect out;
    QRect ui;
};

QByteArray markedSketch(const MarkedStage &stage)
{
    QByteArray text = "import QtQuick 2.0\nItem {\n";
    const QPoint corners[4] = {{0, 0}, {160, 0}, {0, 120}, {160, 120}};
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("  Rectangle { x: %1; y: %2; width: 160; height: 120; color: \"%3\" }\n")
                    .arg(corners[i].x())
                    .arg(corners[i].y())
                    .arg(QLatin1String(stage.colours[i]))
                    .toUtf8();
    const QPair<const char *, QRect> marks[2] = {{"CONTENT_FOR_KORBO_OUT", stage.out}, {"CONTENT_FOR_KORBO_UI", stage.ui}};
    for (const auto &mark : marks) {
        if (mark.second.isEmpty())
            continue;
        text += QStringLiteral("  Item { objectName: \"%1\"; x: %2; y: %3; width: %4; height: %5 }\n")
                    .arg(QLatin1String(mark.first))
                    .arg(mark.second.x())
                    .arg(mark.second.y())
                    .arg(mark.second.width())
                    .arg(mark.second.height())
                    .toUtf8();
    }
    return text + "}\n";
}

// The colour the stage draws at a point of the scene (top-down).
QColor drawnAt(const MarkedStage &stage, const QPointF &at)
{
    const int quadrant = (at.y() >= 120 ? 2 : 0) + (at.x() >= 160 ? 1 : 0);
    return QColor(QLatin1String(stage.colours[quadrant]));
}

} // namespace

class TstSketchEditorWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    QByteArray m_oldHome;
    QTemporaryDir m_dir;
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;
    std::unique_ptr<RunningOutputLoop> m_output;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    FileDialogExecHook m_previousDialogs;
    QStringList m_dialogCaptions;
    QString m_fileToChoose;

    QMLEditorSource2 *running(const QString &path)
    {
        auto *source = qobject_cast<QMLEditorSource2 *>(m_factory->createAndLoadSource(11, path, QString(), {}));
        if (!source)
            return nullptr;
        source->resolutionParameter()->setValue(3); // 320 x 240
        source->createGLResources(nullptr);
        source->start(ActionReason::Control);
        if (!ProgressWait::waitFor([&] { return source->instance() && source->instance()->isLoaded(); }, 15000)) {
            delete source;
            return nullptr;
        }
        return source;
    }
    // A red rectangle written to path, running, with its editor window open;
    // null when any of it failed.
    QMLEditorSource2 *redSketchInItsWindow(const QString &path, QMLEditorWindow **window)
    {
        if (!writeFile(path, rectangle("red")))
            return nullptr;
        QMLEditorSource2 *source = running(path);
        if (source)
            *window = opened(source);
        return source;
    }
    static QMLEditorWindow *opened(QMLEditorSource2 *source)
    {
        source->openEditorWindow();
        auto *window = qobject_cast<QMLEditorWindow *>(source->editorWindow());
        if (window && !ProgressWait::waitForWindowExposed(window))
            return nullptr;
        return window;
    }
    static void press(QMLEditorWindow *window, const QString &text)
    {
        for (ButtonWidget *button : window->topBar()->findChildren<ButtonWidget *>()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    }
    // One pixel of the output's current texture (bottom-left origin).
    QColor ringPixel(QMLEditorSource2 *source, const QPoint &at)
    {
        m_gl->makeCurrent();
        return texturePixel(source->currentTexture(), at);
    }
    // The colour at the middle of the UI view as its last paint left it,
    // once the output loop has brought the newest frame to the front.
    static bool viewShows(QMLEditorWindow *window, const QColor &expected)
    {
        return runEventLoopUntil(
            [&] {
                const QImage image = shownPixels(window->uiView());
                return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == expected;
            },
            15000);
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_xdg->root().toLocal8Bit());
        installSketchSourceKind();
        installParameterEditors();
        QMLEditorSource2::setEditorWindowFactory(
            [](QMLEditorSource2 *source) -> QWidget * { return new QMLEditorWindow(source); });
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid());
        m_context = std::make_unique<WorkContext>();
        m_context->setGuiSuspended(false);
        m_context->setCanvasGLContext(m_gl->context());
        m_factory = std::make_unique<SourcesFactory>(m_context.get());
        m_factory->targetSize = [] { return QSize(1920, 1080); };
        m_output = std::make_unique<RunningOutputLoop>(m_context.get(), m_gl->context());
        QVERIFY(m_output->waitRunning());
        QVERIFY(QMLRenderThread::instance(m_context.get()));
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_dialogCaptions << dialog.windowTitle();
            if (m_fileToChoose.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileToChoose);
            return int(QDialog::Accepted);
        });
    }
    void cleanupTestCase()
    {
        setFileDialogExecHook(m_previousDialogs);
        m_output.reset();
        m_factory.reset();
        QMLRenderThread::shutdown();
        m_context.reset();
        m_gl.reset();
        m_boxes.reset();
        QMLEditorSource2::setEditorWindowFactory({});
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }

    void writableInPlace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("writable");
        const QString file = m_dir.filePath(QStringLiteral("w.qml"));
        QVERIFY(writeFile(file, "x"));
        QTest::newRow("a writable file") << file << true;
        QTest::newRow("no such file") << m_dir.filePath(QStringLiteral("none.qml")) << false;
        QTest::newRow("a folder") << m_dir.path() << false;
        QTest::newRow("program sketches") << "QML-sketches/a.qml" << false;
        QTest::newRow("program sketches, other case") << "qml-SKETCHES/a.qml" << false;
        QTest::newRow("beside, old form") << "../QML-sketches/a.qml" << false;
        QTest::newRow("beside, old form, other case") << "../Qml-Sketches/a.qml" << false;
    }
    void writableInPlace()
    {
        QFETCH(QString, path);
        QFETCH(bool, writable);
        QCOMPARE(QMLEditorWindow::isWritableSketchFile(path), writable);
    }

    void editSaveAndReload()
    {
        const QString path = m_dir.filePath(QStringLiteral("Edit.qml"));
        QMLEditorWindow *window = nullptr;
        QMLEditorSource2 *source = redSketchInItsWindow(path, &window);
        QVERIFY(source && window);
        QCOMPARE(window->objectName(), QStringLiteral("QMLEditorWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("QML: Edit"));
        QTabWidget *tabs = window->tabWidget();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Output/User interface"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("QML source code"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Properties"));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window->codeEditor()->toPlainText(), QString::fromUtf8(rectangle("red")));
        QCOMPARE(window->propertiesPanel()->parameters(), source->parameters());
        QVERIFY(viewShows(window, QColor(Qt::red)));

        // Typing marks the tab; "Save" writes in place and clears the mark,
        // while the running sketch keeps its old code.
        tabs->setCurrentIndex(1);
        QTextEdit *editor = window->codeEditor();
        editor->setFocus();
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
        QTest::keyClicks(editor, "// note");
        QCOMPARE(tabs->tabText(1), QStringLiteral("QML source code (modified)"));
        press(window, QStringLiteral("Save"));
        QCOMPARE(readFile(path), rectangle("red") + "// note");
        QCOMPARE(tabs->tabText(1), QStringLiteral("QML source code"));
        QVERIFY(m_dialogCaptions.isEmpty());

        // "Save & reload" shows the new picture.
        editor->setPlainText(QString::fromUtf8(rectangle("blue")));
        press(window, QStringLiteral("Save & reload"));
        QCOMPARE(readFile(path), rectangle("blue"));
        tabs->setCurrentIndex(0);
        QVERIFY(viewShows(window, QColor(Qt::blue)));
        QTRY_COMPARE(tabs->tabText(1), QStringLiteral("QML source code"));

        // "New": the template, byte for byte, loaded and shown.
        const QString fresh = m_dir.filePath(QStringLiteral("Fresh.qml"));
        m_fileToChoose = fresh;
        press(window, QStringLiteral("New"));
        m_fileToChoose.clear();
        QCOMPARE(m_dialogCaptions, QStringList{QStringLiteral("Create new QML sketch...")});
        m_dialogCaptions.clear();
        QCOMPARE(readFile(fresh), templateBytes);
        QCOMPARE(source->qmlPath(), fresh);
        QCOMPARE(window->windowTitle(), QStringLiteral("QML: Fresh"));
        QTRY_COMPARE(editor->toPlainText(), QString::fromUtf8(templateBytes));
        // An empty Item: nothing drawn over the cleared frame any more.
        QVERIFY(viewShows(window, QColor(0, 0, 0, 255)) || viewShows(window, QColor(0, 0, 0, 0)));
        delete source;
    }

    // Reloads at one rendering size that add, move and drop the output and
    // UI areas: after each, the output shows the output area of the new
    // picture (the whole picture when none is marked) and the
    // "Output/User interface" tab the UI area of the whole picture.
    void markedAreasAcrossReloads()
    {
        const MarkedStage stages[] = {
            {"none marked", {"lime", "magenta", "yellow", "cyan"}, {}, {}},
            {"both added, output left, UI right", {"red", "magenta", "lime", "blue"},
             {0, 0, 160, 240}, {160, 0, 160, 240}},
            {"both moved", {"yellow", "cyan", "magenta", "lime"}, {160, 0, 160, 240}, {0, 0, 160, 240}},
            {"output dropped, UI moved", {"red", "lime", "blue", "yellow"}, {}, {0, 120, 320, 120}},
            {"UI dropped, output added smaller", {"cyan", "magenta", "lime", "red"}, {160, 0, 160, 120}, {}},
            {"output dropped again", {"blue", "yellow", "magenta", "lime"}, {}, {}},
            {"output back at its last size", {"lime", "red", "yellow", "blue"}, {0, 120, 160, 120}, {}},
        };
        const QString path = m_dir.filePath(QStringLiteral("Marked.qml"));
        QVERIFY(writeFile(path, markedSketch(stages[0])));
        QMLEditorSource2 *source = running(path);
        QVERIFY(source);
        QMLEditorWindow *window = opened(source);
        QVERIFY(window);
        QCOMPARE(window->tabWidget()->currentIndex(), 0);
        QMLUIViewWidget *view = window->uiView();

        for (const MarkedStage &stage : stages) {
            if (&stage != &stages[0]) {
                window->codeEditor()->setPlainText(QString::fromUtf8(markedSketch(stage)));
                press(window, QStringLiteral("Save & reload"));
            }
            const QRect whole(0, 0, 320, 240);
            const QRect out = stage.out.isEmpty() ? whole : stage.out;
            const QRect ui = stage.ui.isEmpty() ? whole : stage.ui;
            // The middles of the top-left and bottom-right quarters of an area.
            auto quarter = [](const QRect &r, bool first) {
                return QPointF(r.x() + r.width() * (first ? 0.25 : 0.75), r.y() + r.height() * (first ? 0.25 : 0.75));
            };
            const QColor wantOut[2] = {drawnAt(stage, quarter(out, true)), drawnAt(stage, quarter(out, false))};
            const QColor wantUi[2] = {drawnAt(stage, quarter(ui, true)), drawnAt(stage, quarter(ui, false))};
            QColor gotOut[2], gotUi[2];
            QSize frame;
            const bool seen = runEventLoopUntil(
                [&] {
                    frame = source->frameSize();
                    // The ring's texture is bottom-up.
                    gotOut[0] = ringPixel(source, QPoint(frame.width() / 4, frame.height() * 3 / 4));
                    gotOut[1] = ringPixel(source, QPoint(frame.width() * 3 / 4, frame.height() / 4));
                    const QImage shown = shownPixels(view);
                    if (shown.isNull())
                        return false;
                    gotUi[0] = shown.pixelColor(shown.width() / 4, shown.height() / 4);
                    gotUi[1] = shown.pixelColor(shown.width() * 3 / 4, shown.height() * 3 / 4);
                    return frame == out.size() && gotOut[0] == wantOut[0] && gotOut[1] == wantOut[1]
                        && gotUi[0] == wantUi[0] && gotUi[1] == wantUi[1];
                },
                15000);
            QVERIFY2(seen, qPrintable(QStringLiteral("%1: output %2x%3 %4 %5, UI %6 %7")
                                          .arg(QLatin1String(stage.name))
                                          .arg(frame.width())
                                          .arg(frame.height())
                                          .arg(gotOut[0].name(), gotOut[1].name(), gotUi[0].name(),
                                               gotUi[1].name())));
        }
        delete source;
    }

    // The box of a parameter group in the properties tab, opened by a click
    // on its header; null when the panel has no such group.
    static SlideBox *openedGroup(ParametersView *panel, int index)
    {
        auto *box = qobject_cast<SlideBox *>(panel->groupBoxes().value(index));
        if (box && !box->isOpen())
            QTest::mouseClick(box->header(), Qt::LeftButton, {}, box->header()->rect().center());
        return box;
    }
    // The check box the properties tab shows for a parameter.
    static QCheckBox *flagOf(QMLEditorWindow *window, Parameter *parameter)
    {
        for (IParameterWidget *editor : parameter->widgets()) {
            auto *flag = dynamic_cast<FlagWidget *>(editor);
            if (flag && flag->window() == window)
                return flag->checkBox();
        }
        return nullptr;
    }

    // A reload that fails after the old sketch's items went leaves no
    // parameter of theirs on show: the properties tab and the main
    // window's panels (through the tools) show the list the source now has.
    // Mended and reloaded, the parameters come back with the values the
    // operator gave them before, not the sketch's own.
    void failedReloadShowsWhatTheSketchHas()
    {
        const QByteArray withSpeed = "import QtQuick 2.0\nimport korbo.support 1.0\n"
                                     "Rectangle { color: bright.value ? \"lime\" : \"red\"\n"
                                     "  SourceProperty { name: \"Speed\"; value: 1; valueMax: 10 }\n"
                                     "  SourceProperty { id: bright; valuetype: SourceProperty.Boolean;"
                                     " name: \"Bright\"; value: false } }\n";
        const QString path = m_dir.filePath(QStringLiteral("Params.qml"));
        QVERIFY(writeFile(path, withSpeed));
        QMLEditorSource2 *source = running(path);
        QVERIFY(source);
        QMLEditorWindow *window = opened(source);
        QVERIFY(window);
        ParametersView *panel = window->propertiesPanel();
        QTRY_VERIFY(source->parameterByName(QStringLiteral("Bright")));
        QTRY_COMPARE(panel->groupBoxes().size(), 3); // "QML source", "QML presets", "QML parameters"

        // The operator ticks "Bright" in the properties tab.
        window->tabWidget()->setCurrentIndex(2);
        QVERIFY(openedGroup(panel, 2));
        QCheckBox *flag = nullptr;
        QTRY_VERIFY((flag = flagOf(window, source->parameterByName(QStringLiteral("Bright")))) && flag->isVisible());
        QTest::mouseClick(flag, Qt::LeftButton, {}, QPoint(flag->height() / 2, flag->height() / 2));
        QCOMPARE(source->parameterByName(QStringLiteral("Bright"))->toBool(), true);
        window->tabWidget()->setCurrentIndex(0);
        QVERIFY(viewShows(window, QColor(Qt::green)));

        int toolRefreshes = 0;
        const auto previousRefresh = m_factory->toolsFocusChanged;
        m_factory->toolsFocusChanged = [&] { ++toolRefreshes; };
        QErrorMessage *errors = QMLRenderThread::instance()->errorDialog();
        errors->hide();
        window->codeEditor()->setPlainText(QStringLiteral("import QtQuick 2.0\nRectangle { color: \"blue\"\n"));
        press(window, QStringLiteral("Save & reload"));
        QTRY_VERIFY_WITH_TIMEOUT(errors->isVisible(), 10000);
        errors->hide();
        QVERIFY(!source->parameterByName(QStringLiteral("Speed")));
        QVERIFY(!source->parameterByName(QStringLiteral("Bright")));
        QTRY_COMPARE(panel->groupBoxes().size(), 2);
        QCOMPARE(panel->parameters(), source->parameters());
        QTRY_VERIFY(toolRefreshes >= 1);

        // Mended and reloaded: the parameters are back in the panel, with the
        // operator's value, and the sketch draws by it.
        window->codeEditor()->setPlainText(QString::fromUtf8(withSpeed));
        press(window, QStringLiteral("Save & reload"));
        QTRY_VERIFY_WITH_TIMEOUT(source->parameterByName(QStringLiteral("Bright")), 10000);
        QTRY_COMPARE(panel->groupBoxes().size(), 3);
        QCOMPARE(source->parameterByName(QStringLiteral("Bright"))->toBool(), true);
        QCOMPARE(source->parameterByName(QStringLiteral("Speed"))->toDouble(), 1.0);
        QVERIFY(viewShows(window, QColor(Qt::green)));
        window->tabWidget()->setCurrentIndex(2);
        QVERIFY(openedGroup(panel, 2));
        QTRY_VERIFY((flag = flagOf(window, source->parameterByName(QStringLiteral("Bright")))) && flag->isVisible());
        QVERIFY(flag->isChecked());
        m_factory->toolsFocusChanged = previousRefresh;
        delete source;
    }

    // The editor is a window of its own, and its repaint flushes the sketch's
    // view with GL: while another thread holds the render lock (the output
    // loop, a player's upload), the window paints nothing until it is let go.
    void aRepaintWaitsForTheRenderLock()
    {
        const QString path = m_dir.filePath(QStringLiteral("Locked.qml"));
        QMLEditorWindow *window = nullptr;
        QMLEditorSource2 *source = redSketchInItsWindow(path, &window);
        QVERIFY(source && window);
        QVERIFY(viewShows(window, QColor(Qt::red)));

        std::atomic<bool> held{false};
        std::atomic<bool> asked{false};
        std::atomic<bool> letGo{false};
        // The first paint of the window after the request, and whether the
        // lock had been let go by then.
        struct PaintSeen : QObject
        {
            std::atomic<bool> *letGo = nullptr;
            bool painted = false;
            bool afterLetGo = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && !painted) {
                    painted = true;
                    afterLetGo = *letGo;
                }
                return false;
            }
        } seen;
        seen.letGo = &letGo;
        std::thread holder([&] {
            QMutexLocker locker(m_context->renderLock());
            held = true;
            while (!asked)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Long enough for a paint that does not wait to be over.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            letGo = true;
        });
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window->installEventFilter(&seen);
        // Said first: a paint asked for here may wait for the lock at once.
        asked = true;
        window->update();
        const bool painted = ProgressWait::waitFor([&] { return seen.painted; }, 15000);
        letGo = true;
        holder.join();
        window->removeEventFilter(&seen);
        QVERIFY(painted);
        QVERIFY(seen.afterLetGo);
        QVERIFY(viewShows(window, QColor(Qt::red)));
        delete source;
    }

    void failedWritesKeepTheTextAndTheFile()
    {
        // A program sketch is never written in place: "Save" asks for a name
        // in the user's sketch folder; a name where nothing can be written
        // gives "Saving error", keeps the text marked and the old file.
        const QString path = m_dir.filePath(QStringLiteral("Keep.qml"));
        QMLEditorWindow *window = nullptr;
        QMLEditorSource2 *source = redSketchInItsWindow(path, &window);
        QVERIFY(source && window);
        QTextEdit *editor = window->codeEditor();
        QTextCursor all(editor->document());
        all.select(QTextCursor::Document);
        all.insertText(QString::fromUtf8(rectangle("green")));
        QVERIFY(editor->document()->isModified());
        const int boxes = m_boxes->count();
        m_fileToChoose = m_dir.filePath(QStringLiteral("no/such/folder/Other.qml"));
        press(window, QStringLiteral("Save as.."));
        QCOMPARE(m_dialogCaptions, QStringList{QStringLiteral("Save QML sketch...")});
        m_dialogCaptions.clear();
        QCOMPARE(m_boxes->count(), boxes + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Saving error"));
        QCOMPARE(source->qmlPath(), path);
        QCOMPARE(window->windowTitle(), QStringLiteral("QML: Keep"));
        QVERIFY(editor->document()->isModified());
        QCOMPARE(window->tabWidget()->tabText(1), QStringLiteral("QML source code (modified)"));

        // The file made unwritable in place: "Save & reload" asks for a name,
        // is cancelled, and does not reload over the text.
        QVERIFY(QFile::remove(path));
        m_fileToChoose.clear();
        press(window, QStringLiteral("Save & reload"));
        QCOMPARE(m_dialogCaptions, QStringList{QStringLiteral("Save QML sketch...")});
        m_dialogCaptions.clear();
        QTest::qWait(300);
        QCOMPARE(editor->toPlainText(), QString::fromUtf8(rectangle("green")));
        QVERIFY(editor->document()->isModified());

        // "Fullscreen" only sets the source's setting; the window follows.
        press(window, QStringLiteral("Fullscreen"));
        QCOMPARE(source->parameterByName(QStringLiteral("Fullscreen UI"))->toBool(), true);
        QVERIFY(window->isFullScreenUi());
        QVERIFY(window->topBar()->isHidden());
        source->setUiScreenName(QStringLiteral("no such screen"));
        source->parameterByName(QStringLiteral("Fullscreen UI"))->setBoolValue(false);
        QVERIFY(!window->isFullScreenUi());
        QVERIFY(!window->topBar()->isHidden());
        source->parameterByName(QStringLiteral("Fullscreen UI"))->setBoolValue(true);
        QVERIFY(window->isFullScreenUi()); // no such screen: here, at once
        delete source;
    }
};

KORBO_TEST_GUI_MAIN(TstSketchEditorWindow)
#include "tst_sketcheditorwindow.moc"
