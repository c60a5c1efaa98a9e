// A movie slice's panel in the real main window's left panel: it names the
// file and its duration, Play and Pause drive the movie, and with
// "Play/Pause for selected slices" Pause stops every selected slice's source.
// The loop its transport panel shows is the loop the project's backup holds.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Project.h"
#include "sources/BaseMovieSource.h"
#include "sources/MovieParameter.h"
#include "sources/SourcesFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ClikedLabel.h"
#include "widgets/MovieParameterWidget.h"
#include "widgets/SlideBox.h"
#include "widgets/TimeLineControlPopup.h"
#include "widgets/TouchTimeLine.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/HandMouse.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/SavedProject.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

const ShareScope scope;

// The current slice's movie panel in the left panel, once it shows.
MovieParameterWidget *panelOf(EditorWindow &editor, BaseMovieSource *movie)
{
    MovieParameterWidget *panel = nullptr;
    ProgressWait::waitFor(
        [&] {
            for (auto *candidate : editor.window->findChildren<MovieParameterWidget *>()) {
                if (!candidate->isDetached() && candidate->parameter() == movie->movieParameter())
                    panel = candidate;
            }
            return panel != nullptr;
        },
        10000);
    return panel;
}

} // namespace

class TstMoviePanel : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }
    void cleanupTestCase() { m_xdg.reset(); }

    void panelPlaysPausesAndStopsTheSelection()
    {
        QTemporaryDir dir;
        MediaGenerator::Options options;
        options.frames = 125; // 5 s
        const QString file = dir.filePath("stage.mkv");
        QVERIFY(MediaGenerator::write(file, options));

        MessageBoxAnswerer boxes;
        EditorWindow editor;
        QVERIFY(editor.start());
        Project *project = editor.project();
        project->generateGrid(2, 1, 1);
        const QList<Area *> slices = project->areas();
        QCOMPARE(slices.size(), 2);
        SourcesFactory *factory = editor.context.sourcesFactory();
        QList<BaseMovieSource *> movies;
        for (int i = 0; i < 2; ++i) {
            auto *movie = qobject_cast<BaseMovieSource *>(
                factory->createAndLoadSource(4, file, QStringLiteral("m%1").arg(i), {}));
            QVERIFY(movie);
            slices.at(i)->setSource(movie);
            movies << movie;
        }
        for (BaseMovieSource *movie : movies)
            QTRY_VERIFY_WITH_TIMEOUT(movie->isLoaded(), 15000);

        // The first slice current: its movie's panel in the left panel.
        project->makeCurrentById(slices.at(0)->id());
        editor.context.toolsFocusChanged();
        MovieParameterWidget *panel = panelOf(editor, movies.at(0));
        QVERIFY(panel);
        QTRY_VERIFY(panel->titleLabel()->text().startsWith(QStringLiteral("stage.mkv\n")));
        QVERIFY(panel->titleLabel()->text().contains(movies.at(0)->durationText()));
        QVERIFY(panel->pushButtonPlay->isEnabled());

        // Play, then Pause, for this movie alone.
        panel->pushButtonPlay->click();
        QTRY_VERIFY(movies.at(0)->isPlaying());
        QVERIFY(!movies.at(1)->isPlaying());
        panel->pushButtonPause->click();
        QTRY_VERIFY(!movies.at(0)->isPlaying());

        // The time code opens the transport panel.
        panel->labelText->click();
        QVERIFY(panel->popup()->isVisible());
        QCOMPARE(panel->popup()->movie(), movies.at(0));
        panel->popup()->hide();

        // For the selected slices: Play starts both, Pause stops both.
        for (Area *slice : slices)
            slice->setSelected(true);
        QCOMPARE(project->selectedSlices().size(), 2);
        panel->checkBoxAllSeleted->click();
        QVERIFY(movies.at(0)->movieParameter()->applyToAll());
        panel->pushButtonPlay->click();
        QTRY_VERIFY(movies.at(0)->isPlaying() && movies.at(1)->isPlaying());
        QSignalSpy stopped(movies.at(1), &AreaSource::stopped);
        panel->pushButtonPause->click();
        QTRY_VERIFY(!movies.at(0)->isPlaying() && !movies.at(1)->isPlaying());
        QCOMPARE(stopped.count(), 1);
    }

    // Loop reset, loop end at 1 s, loop begin at 3 s (after the end: the two
    // ends swap), pressed by hand on the panel: the time line shows the loop
    // 1-3 s, and the movie and the project's backup hold that loop.
    void loopSetEndFirstReachesTheBackup()
    {
        QTemporaryDir dir;
        MediaGenerator::Options options;
        options.audio = false;
        const QString file = dir.filePath("loop.mkv");
        QVERIFY(MediaGenerator::write(file, options));

        MessageBoxAnswerer boxes;
        EditorWindow editor;
        QVERIFY(editor.start());
        Project *project = editor.project();
        project->generateGrid(1, 1, 1);
        QCOMPARE(project->areas().size(), 1);
        Area *slice = project->areas().first();
        auto *movie = qobject_cast<BaseMovieSource *>(
            editor.context.sourcesFactory()->createAndLoadSource(4, file, QStringLiteral("loop"), {}));
        QVERIFY(movie);
        slice->setSource(movie);
        QTRY_VERIFY_WITH_TIMEOUT(movie->isLoaded() && movie->lengthMs() > 3500, 15000);
        project->makeCurrentById(slice->id());
        editor.context.toolsFocusChanged();
        MovieParameterWidget *panel = panelOf(editor, movie);
        QVERIFY(panel);
        TimeLineControlPopup *popup = panel->popup();
        // The panel hands its loaded movie to the transport panel with the
        // preview.
        QTRY_COMPARE_WITH_TIMEOUT(popup->movie(), movie, 10000);
        // The movie's group of the parameter list open.
        SlideBox *box = nullptr;
        for (QWidget *w = panel->parentWidget(); w && !box; w = w->parentWidget())
            box = qobject_cast<SlideBox *>(w);
        QVERIFY(box);
        if (!box->isOpen())
            box->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(box->isOpen() && panel->labelText->isVisible(), 10000);
        // Scrolled into view, as the hand would.
        for (QWidget *w = box->parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                area->ensureWidgetVisible(panel->labelText);
                break;
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!panel->labelText->visibleRegion().isEmpty(), 10000);
        HandMouse::click(panel->labelText);
        QTRY_VERIFY(popup->isVisible());
        // The loop begin, loop end and loop reset buttons, in the panel's row.
        const QList<ButtonWidget *> buttons = popup->findChildren<ButtonWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(buttons.size() >= 3);
        ButtonWidget *loopBegin = buttons.at(0);
        ButtonWidget *loopEnd = buttons.at(1);
        ButtonWidget *loopReset = buttons.at(2);

        MovieParameter *parameter = movie->movieParameter();
        HandMouse::click(loopReset);
        QTRY_COMPARE(parameter->stopPosition(), movie->lengthMs());
        const auto seekTo = [&](qint64 ms) {
            movie->seek(ms);
            return ProgressWait::waitFor([&] { return qAbs(movie->elapsedMs() - ms) < 40; }, 10000);
        };
        QVERIFY(seekTo(1000));
        const qint64 end = movie->elapsedMs();
        HandMouse::click(loopEnd);
        QTRY_COMPARE(parameter->stopPosition(), end);
        QVERIFY(seekTo(3000));
        const qint64 begin = movie->elapsedMs();
        HandMouse::click(loopBegin);
        // Shown: the loop from the first press to the second.
        QTRY_COMPARE(popup->timeLine()->selectionBegin(), end);
        QCOMPARE(popup->timeLine()->selectionEnd(), begin);
        QCOMPARE(parameter->startPosition(), end);
        QCOMPARE(parameter->stopPosition(), begin);

        // The backup, read from a copy as a project file.
        const QString backup = project->autosaveFileName();
        QVERIFY(!backup.isEmpty());
        const QString copy = dir.filePath("backup-copy.kbo");
        const auto backedUp = [&]() -> QPair<qint64, qint64> {
            QFile::remove(copy);
            if (!QFile::copy(backup, copy))
                return {-2, -2};
            const auto reader = SavedProject::read(copy);
            if (!reader || reader->project->areas().size() != 1)
                return {-3, -3};
            auto *read = qobject_cast<BaseMovieSource *>(reader->project->areas().first()->source());
            if (!read)
                return {-4, -4};
            return {read->movieParameter()->startPosition(), read->movieParameter()->stopPosition()};
        };
        QPair<qint64, qint64> held;
        ProgressWait::waitFor([&] { return (held = backedUp()) == qMakePair(end, begin); }, 10000);
        QVERIFY2(held == qMakePair(end, begin), qPrintable(QStringLiteral("the backup holds the loop %1-%2 ms, %3-%4 shown")
                                                               .arg(held.first)
                                                               .arg(held.second)
                                                               .arg(end)
                                                               .arg(begin)));
        popup->hide();
    }
};

KORBO_TEST_GUI_MAIN(TstMoviePanel)
#include "tst_moviepanel.moc"
