// A movie slice's panel in the real main window's left panel: it names the
// file and its duration, Play and Pause drive the movie, and with
// "Play/Pause for selected slices" Pause stops every selected slice's source.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Project.h"
#include "sources/BaseMovieSource.h"
#include "sources/SourcesFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ClikedLabel.h"
#include "widgets/MovieParameterWidget.h"
#include "widgets/TimeLineControlPopup.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

const ShareScope scope;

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
        MovieParameterWidget *panel = nullptr;
        QVERIFY(ProgressWait::waitFor(
            [&] {
                for (auto *candidate : editor.window->findChildren<MovieParameterWidget *>()) {
                    if (!candidate->isDetached() && candidate->parameter() == movies.at(0)->movieParameter())
                        panel = candidate;
                }
                return panel != nullptr;
            },
            10000));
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
};

KORBO_TEST_GUI_MAIN(TstMoviePanel)
#include "tst_moviepanel.moc"
