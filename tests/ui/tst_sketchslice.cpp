// QML sketches in the running editor: chosen from the Source menu's "QML"
// submenu, rendered by the QML render thread and composed by the output loop
// onto the slice (read back at the output's centre), reloaded, driven by OSC,
// saved and reopened, and made and dropped in numbers while the loop runs.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OperateSystemController.h"
#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "render/VSyncBasedClockController.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLEditorWindow.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/ResSelectorParameter.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "widgets/FlagWidget.h"

#include "tests/support/CentreProbe.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QErrorMessage>
#include <QFile>
#include <QMenu>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUdpSocket>

#include <memory>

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

QAction *entry(QMenu *menu, const QString &text)
{
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TstSketchSlice : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    QByteArray m_oldHome;
    QString m_oldCurrent;
    QTemporaryDir m_media;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    std::unique_ptr<CentreProbe> m_probe;

    EditorWindow &w() { return *m_editor; }
    Area *slice() { return dynamic_cast<Area *>(w().project()->areas().value(0)); }
    QMLEditorSource2 *sketch() { return qobject_cast<QMLEditorSource2 *>(slice()->source()); }
    QString userFolder() const { return m_xdg->root() + QStringLiteral("/Docs/Korbo QML sketches"); }
    // The probe watches the output without being one of the project's
    // outputs: a loaded project that records its own outputs sets the list
    // anew, so the probe joins it again.
    QColor centre()
    {
        {
            QMutexLocker lock(w().context.renderLock());
            if (!w().context.outputDestinations().contains(m_probe.get()))
                w().context.outputDestinations().append(m_probe.get());
        }
        return QColor(m_probe->centre.load());
    }
    bool settles(const std::function<bool(const QColor &)> &condition)
    {
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        return ProgressWait::waitFor(
            [&] {
                loop->requestFrame();
                return condition(centre());
            },
            20000);
    }
    bool osc(const QString &name, const QVariantList &args)
    {
        return OperateSystemController::instance()->execute(
            QStringLiteral("/korbo/sources/") + sketch()->oscKey() + QLatin1Char('/') + name, args);
    }
    void select()
    {
        w().project()->setCurrentPrimitive(slice());
        w().project()->selectCurrentOnly();
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_xdg->root().toLocal8Bit());
        QDir(m_xdg->root()).mkpath(QStringLiteral("Docs"));
        QVERIFY(writeFile(m_xdg->configHome() + QStringLiteral("/user-dirs.dirs"),
                          "XDG_DOCUMENTS_DIR=\"" + m_xdg->root().toLocal8Bit() + "/Docs\"\n"));
        m_oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_media.path()));
        initEditorApplication();
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(w().start());
        OperateSystemController::instance()->attachContext(&w().context);
        QVERIFY(slice());
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        QVERIFY(loop && loop->window());
        m_probe = std::make_unique<CentreProbe>(&w().context, loop->window());
        QMutexLocker lock(w().context.renderLock());
        w().context.outputDestinations().append(m_probe.get());
    }
    void cleanupTestCase()
    {
        {
            QMutexLocker lock(w().context.renderLock());
            w().context.outputDestinations().removeAll(m_probe.get());
        }
        m_editor.reset();
        // Every sketch went with the window; the render thread is joined.
        QMLRenderThread *thread = QMLRenderThread::instance();
        QVERIFY(thread);
        QTRY_COMPARE(thread->liveInstances().size() + thread->queuedForCreation(), 0);
        QMLRenderThread::shutdown();
        QVERIFY(thread->isFinished());
        m_boxes.reset();
        QDir::setCurrent(m_oldCurrent);
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }

    void sketchFromTheMenuPlaysOnTheSlice()
    {
        QMenu *menu = w().ui().menuQMLsketchMenu;
        entry(menu, QString()); // opening makes the user's folder
        QVERIFY(QDir(userFolder()).exists());
        const QString path = userFolder() + QStringLiteral("/Tint.qml");
        QVERIFY(writeFile(path, rectangle("red")));
        select();
        QAction *tint = entry(menu, QStringLiteral("Tint *"));
        QVERIFY(tint);
        tint->trigger();
        QVERIFY(sketch());
        QCOMPARE(sketch()->qmlPath(), path);
        QVERIFY2(settles([](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }),
                 qPrintable(centre().name()));

        // Settings by OSC under the source's address, then the sketch edited
        // to blue: "Reload" shows blue and keeps the settings.
        QVERIFY(osc(QStringLiteral("resolution"), {5}));
        QTRY_COMPARE(sketch()->resolutionParameter()->toString(), QString::fromUtf8("640\u00D7480 (VGA)"));
        QVERIFY(osc(QStringLiteral("fullscreen"), {1}));
        Parameter *fullscreen = sketch()->parameterByName(QStringLiteral("Fullscreen UI"));
        QTRY_COMPARE(fullscreen->toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(sketch()->renderSize(), QSize(640, 480), 10000);
        QVERIFY(writeFile(path, rectangle("blue")));
        QVERIFY(osc(QStringLiteral("reload"), {1}));
        QVERIFY2(settles([](const QColor &c) { return c.blue() > 200 && c.red() < 60; }), qPrintable(centre().name()));
        QCOMPARE(sketch()->resolutionParameter()->toInt(), 5);
        QCOMPARE(fullscreen->toBool(), true);
        QCOMPARE(sketch()->renderSize(), QSize(640, 480));

        // "UI window/Editor" by OSC opens the sketch's editor window, which
        // goes full screen by the setting.
        QVERIFY(osc(QStringLiteral("uishow"), {1}));
        QTRY_VERIFY(sketch()->editorWindow() && sketch()->editorWindow()->isVisible());
        auto *editor = qobject_cast<QMLEditorWindow *>(sketch()->editorWindow());
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("QMLEditorWindow"));
        QCOMPARE(editor->codeEditor()->toPlainText(), QString::fromUtf8(rectangle("blue")));
        QTRY_VERIFY(editor->isFullScreenUi());
        editor->hide();
    }

    void unstartedStopsAfterFourFramesStartedGoesOn()
    {
        const QString path = userFolder() + QStringLiteral("/Spin.qml");
        QVERIFY(writeFile(path, "import QtQuick 2.0\nRectangle { color: \"green\"\n"
                                "  NumberAnimation on opacity { from: 0.5; to: 1; duration: 300;"
                                " loops: Animation.Infinite } }\n"));
        SourcesFactory *factory = w().context.sourcesFactory();
        auto *idle = qobject_cast<QMLEditorSource2 *>(factory->createAndLoadSource(11, path, QString(), {}));
        QVERIFY(idle);
        idle->resolutionParameter()->setValue(1);
        int frames = 0;
        // Counted for this test only: the source renders on after it, and
        // its frames are told from the render thread, queued. The queued
        // calls go with the counter instead of reaching a count long gone.
        QObject counter;
        connect(idle, &QMLEditorSource2::frameUpdated, &counter, [&] { ++frames; });
        w().context.setSourceOfSelected(idle, 1);
        QCOMPARE(slice()->source(), idle);
        QTRY_COMPARE_WITH_TIMEOUT(idle->frameCount(), 4, 15000);
        // The four frames' queued notices have come; a fifth would follow
        // within a moment.
        QTRY_COMPARE_WITH_TIMEOUT(frames, 4, 15000);
        QTest::qWait(400);
        QCOMPARE(frames, 4);
        QVERIFY(!idle->isPlaying());
        // Started by OSC's "play": it renders on.
        QVERIFY(osc(QStringLiteral("play"), {1}));
        QTRY_VERIFY_WITH_TIMEOUT(frames > 12, 15000);
        QVERIFY(idle->isPlaying());
    }

    void savedAndReopened()
    {
        const QString path = userFolder() + QStringLiteral("/Tint.qml");
        QVERIFY(writeFile(path, rectangle("red")));
        QVERIFY(osc(QStringLiteral("play"), {0}));
        select();
        w().context.setSourceOfSelected(
            w().context.sourcesFactory()->createAndLoadSource(11, path, QString(), {}), 1);
        QVERIFY(sketch());
        sketch()->resolutionParameter()->setValue(3);
        sketch()->parameterByName(QStringLiteral("Show UI on Start"))->setValue(true);
        const QString file = m_media.filePath(QStringLiteral("sketch.kbo"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(w().project()->saveToDevice(&out, false));
        }
        w().project()->newDefault();
        QVERIFY(!sketch());
        QVERIFY(w().project()->loadFromFile(file, false));
        QTRY_VERIFY(slice() && sketch());
        QCOMPARE(sketch()->qmlPath(), path);
        QCOMPARE(sketch()->resolutionParameter()->toString(), QString::fromUtf8("320\u00D7240 (QVGA)"));
        QCOMPARE(sketch()->parameterByName(QStringLiteral("Show UI on Start"))->toBool(), true);
        QVERIFY2(settles([](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }),
                 qPrintable(centre().name()));
    }

    void sketchSettingFollowsOscAndThePanel()
    {
        QVERIFY(QDir().mkpath(userFolder()));
        const QString path = userFolder() + QStringLiteral("/Bright.qml");
        QVERIFY(writeFile(path, "import QtQuick 2.0\nimport korbo.support 1.0\n"
                                "Rectangle { color: bright.value ? \"lime\" : \"red\"\n"
                                "  SourceProperty { id: bright; valuetype: SourceProperty.Boolean;"
                                " name: \"Bright Light\"; value: false }\n"
                                "  SourceProperty { name: \"Marker\"; value: 0; valueMax: 100 } }\n"));
        select();
        w().context.setSourceOfSelected(
            w().context.sourcesFactory()->createAndLoadSource(11, path, QString(), {}), 1);
        QVERIFY(sketch());
        QTRY_VERIFY_WITH_TIMEOUT(sketch()->parameterByName(QStringLiteral("Bright Light")), 15000);
        Parameter *bright = sketch()->parameterByName(QStringLiteral("Bright Light"));
        QVERIFY(osc(QStringLiteral("play"), {1}));
        QVERIFY2(settles([](const QColor &c) { return c.red() > 200 && c.green() < 60; }), qPrintable(centre().name()));

        // A datagram to the program's OSC input at the setting's address.
        OSCPort *input = w().context.oscInputPort();
        QVERIFY(input);
        const QByteArray datagram =
            OSCMessage(QStringLiteral("/korbo/sources/") + sketch()->oscKey() + QStringLiteral("/brightlight"), {1})
                .toByteArray();
        QUdpSocket out;
        QVERIFY(ProgressWait::waitFor(
            [&] {
                out.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), input->port());
                QTest::qWait(50);
                return bright->toBool();
            },
            10000));
        // Datagrams of the loop may still be on their way: one that came
        // after the panel's change below would tick the setting again. A
        // last datagram to another setting, run after all of them (one
        // socket, one port, calls kept in order), shows they are through.
        Parameter *marker = sketch()->parameterByName(QStringLiteral("Marker"));
        QVERIFY(marker);
        const QByteArray last =
            OSCMessage(QStringLiteral("/korbo/sources/") + sketch()->oscKey() + QStringLiteral("/marker"), {7})
                .toByteArray();
        out.writeDatagram(last, QHostAddress(QHostAddress::LocalHost), input->port());
        QTRY_COMPARE_WITH_TIMEOUT(marker->toDouble(), 7.0, 10000);
        QVERIFY2(settles([](const QColor &c) { return c.green() > 200 && c.red() < 60; }), qPrintable(centre().name()));

        // The same setting unticked in the parameters panel.
        w().context.toolsFocusChanged();
        FlagWidget *flag = nullptr;
        QTRY_VERIFY([&] {
            for (IParameterWidget *editor : bright->widgets()) {
                auto *f = dynamic_cast<FlagWidget *>(editor);
                if (f && f->window() == w().window)
                    flag = f;
            }
            return flag != nullptr;
        }());
        QVERIFY(flag->checkBox()->isChecked());
        flag->checkBox()->click();
        QCOMPARE(bright->toBool(), false);
        QVERIFY2(settles([](const QColor &c) { return c.red() > 200 && c.green() < 60; }), qPrintable(centre().name()));
    }

    // The operator's values, given by datagrams to the program's OSC input,
    // outlive a reload of a sketch file broken on disk: once the file is
    // mended and reloaded, the sketch has them back (not its own defaults),
    // draws by them, and the saved project holds them.
    void valuesOutliveAFailedReload()
    {
        QVERIFY(QDir().mkpath(userFolder()));
        const QString path = userFolder() + QStringLiteral("/Levels.qml");
        const QByteArray good = "import QtQuick 2.0\nimport korbo.support 1.0\n"
                                "Rectangle { color: bright.value ? \"lime\" : \"red\"\n"
                                "  SourceProperty { id: bright; valuetype: SourceProperty.Boolean;"
                                " name: \"Bright Light\"; value: false }\n"
                                "  SourceProperty { name: \"Level\"; value: 2; valueMax: 10 } }\n";
        QVERIFY(writeFile(path, good));
        select();
        w().context.setSourceOfSelected(
            w().context.sourcesFactory()->createAndLoadSource(11, path, QString(), {}), 1);
        QVERIFY(sketch());
        QTRY_VERIFY_WITH_TIMEOUT(sketch()->parameterByName(QStringLiteral("Level")), 15000);
        QVERIFY(osc(QStringLiteral("play"), {1}));
        auto value = [this](const char *name) {
            Parameter *p = sketch() ? sketch()->parameterByName(QLatin1String(name)) : nullptr;
            return p ? p->value() : QVariant();
        };

        OSCPort *input = w().context.oscInputPort();
        QVERIFY(input);
        QUdpSocket out;
        auto send = [&](const QString &name, const QVariantList &args) {
            const QByteArray datagram =
                OSCMessage(QStringLiteral("/korbo/sources/") + sketch()->oscKey() + QLatin1Char('/') + name, args)
                    .toByteArray();
            out.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), input->port());
        };
        // Sent again until taken: the input may still be binding.
        QVERIFY(ProgressWait::waitFor(
            [&] {
                send(QStringLiteral("brightlight"), {1});
                send(QStringLiteral("level"), {7.5});
                QTest::qWait(50);
                return value("Bright Light").toBool() && value("Level").toDouble() == 7.5;
            },
            10000));
        QVERIFY2(settles([](const QColor &c) { return c.green() > 200 && c.red() < 60; }), qPrintable(centre().name()));

        // Broken on disk and reloaded: the load fails and the items go.
        QErrorMessage *errors = QMLRenderThread::instance()->errorDialog();
        errors->hide();
        QVERIFY(writeFile(path, "import QtQuick 2.0\nRectangle { color: \"blue\"\n"));
        send(QStringLiteral("reload"), {1});
        QTRY_VERIFY_WITH_TIMEOUT(errors->isVisible(), 10000);
        errors->hide();
        QVERIFY(!sketch()->parameterByName(QStringLiteral("Level")));

        // Mended and reloaded: the operator's values, on show.
        QVERIFY(writeFile(path, good));
        // Sent again until the sketch is back: the datagram may come while
        // the control addresses are rebuilt after the failed load.
        QVERIFY(ProgressWait::waitFor(
            [&] {
                if (sketch()->parameterByName(QStringLiteral("Level")))
                    return true;
                send(QStringLiteral("reload"), {1});
                return ProgressWait::waitFor([&] { return sketch()->parameterByName(QStringLiteral("Level")) != nullptr; },
                                       1000);
            },
            15000));
        QCOMPARE(value("Bright Light").toBool(), true);
        QCOMPARE(value("Level").toDouble(), 7.5);
        QVERIFY2(settles([](const QColor &c) { return c.green() > 200 && c.red() < 60; }), qPrintable(centre().name()));

        // Saved and opened again: the file holds them.
        const QString file = m_media.filePath(QStringLiteral("levels.kbo"));
        {
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::WriteOnly));
            QVERIFY(w().project()->saveToDevice(&saved, false));
        }
        w().project()->newDefault();
        QVERIFY(!sketch());
        QVERIFY(w().project()->loadFromFile(file, false));
        QTRY_VERIFY(slice() && sketch());
        QTRY_VERIFY_WITH_TIMEOUT(sketch()->parameterByName(QStringLiteral("Level")), 15000);
        QCOMPARE(value("Bright Light").toBool(), true);
        QCOMPARE(value("Level").toDouble(), 7.5);
    }

    // A project opened while its sketch file is missing or broken, saved,
    // and opened again once the file is back: the sketch has the values the
    // first file held, not its defaults.
    void valuesOfAnAbsentSketchStayInTheFile_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing file") << true;
        QTest::newRow("broken file") << false;
    }
    void valuesOfAnAbsentSketchStayInTheFile()
    {
        QFETCH(bool, missing);
        QVERIFY(QDir().mkpath(userFolder()));
        const QString path = userFolder() + QStringLiteral("/Kept.qml");
        const QByteArray good = "import QtQuick 2.0\nimport korbo.support 1.0\n"
                                "Rectangle { color: bright.value ? \"lime\" : \"red\"\n"
                                "  SourceProperty { id: bright; valuetype: SourceProperty.Boolean;"
                                " name: \"Bright Light\"; value: false }\n"
                                "  SourceProperty { name: \"Level\"; value: 2; valueMax: 10 } }\n";
        QVERIFY(writeFile(path, good));
        select();
        w().context.setSourceOfSelected(
            w().context.sourcesFactory()->createAndLoadSource(11, path, QString(), {}), 1);
        QVERIFY(sketch());
        QTRY_VERIFY_WITH_TIMEOUT(sketch()->parameterByName(QStringLiteral("Level")), 15000);
        sketch()->parameterByName(QStringLiteral("Bright Light"))->setValue(true);
        sketch()->parameterByName(QStringLiteral("Level"))->setValue(7.5);
        auto save = [this](const QString &file) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && w().project()->saveToDevice(&out, false);
        };
        const QString first = m_media.filePath(QStringLiteral("kept.kbo"));
        const QString second = m_media.filePath(QStringLiteral("kept-again.kbo"));
        QVERIFY(save(first));
        w().project()->newDefault();
        QVERIFY(!sketch());

        QErrorMessage *errors = QMLRenderThread::instance()->errorDialog();
        errors->hide();
        if (missing)
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(writeFile(path, "import QtQuick 2.0\nRectangle { color: \"blue\"\n"));
        QVERIFY(w().project()->loadFromFile(first, false));
        QTRY_VERIFY(slice() && sketch());
        QCOMPARE(sketch()->isFailed(), missing);
        if (!missing) {
            QTRY_VERIFY_WITH_TIMEOUT(errors->isVisible(), 10000);
            errors->hide();
        }
        QVERIFY(!sketch()->parameterByName(QStringLiteral("Level")));
        QVERIFY(save(second));
        w().project()->newDefault();

        QVERIFY(writeFile(path, good));
        QVERIFY(w().project()->loadFromFile(second, false));
        QTRY_VERIFY(slice() && sketch());
        QTRY_VERIFY_WITH_TIMEOUT(sketch()->parameterByName(QStringLiteral("Level")), 15000);
        QCOMPARE(sketch()->parameterByName(QStringLiteral("Level"))->toDouble(), 7.5);
        QCOMPARE(sketch()->parameterByName(QStringLiteral("Bright Light"))->toBool(), true);
    }

    void manySketchesComeAndGoWhileTheLoopRuns()
    {
        const QString red = userFolder() + QStringLiteral("/Tint.qml");
        const QString blue = userFolder() + QStringLiteral("/Blue.qml");
        QVERIFY(writeFile(red, rectangle("red")));
        QVERIFY(writeFile(blue, rectangle("blue")));
        SourcesFactory *factory = w().context.sourcesFactory();
        select();
        for (int i = 0; i < 50; ++i) {
            AreaSource *source = factory->createAndLoadSource(11, i % 2 ? blue : red, QString(), {});
            QVERIFY(source);
            // Each new sketch lets the previous one go; every fifth reloads.
            w().context.setSourceOfSelected(source, 1);
            if (i % 5 == 0)
                QMetaObject::invokeMethod(source, "reload", Qt::QueuedConnection);
            QTest::qWait(i % 7);
        }
        QVERIFY2(settles([](const QColor &c) { return c.blue() > 200 && c.red() < 60; }), qPrintable(centre().name()));
        // One instance per sketch source left, each rendering or queued.
        QMLRenderThread *thread = QMLRenderThread::instance();
        const int sketches = factory->sourcesOfType(11).size();
        QTRY_COMPARE(thread->liveInstances().size() + thread->queuedForCreation(), sketches);
        QVERIFY(thread->isRunning());
    }
};

KORBO_TEST_GUI_MAIN(TstSketchSlice)
#include "tst_sketchslice.moc"
