// The movie's time line, transport panel, progress bar and media information
// over real movies the test makes: the time line by synthetic mouse and wheel
// events against the mappings written out here, the panel's buttons per kind
// of movie, its place in a narrow window, and the media-information report.
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/ActionReason.h"
#include "platform/MediaInfoLibrary.h"
#include "sources/BaseMovieSource.h"
#include "sources/DeckSource.h"
#include "sources/MovieParameter.h"
#include "sources/SourcesFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ClikedLabel.h"
#include "widgets/MovieParameterWidget.h"
#include "widgets/SimpleProgress.h"
#include "widgets/Slider.h"
#include "widgets/TimeLineControlPopup.h"
#include "widgets/TouchTimeLine.h"

#include "tests/support/GlTestContext.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Width in pixels given to the time lines under test. With a movie that reads as 10000 ms and is
// shown whole, one pixel stands for about 10 ms, so x = 500 is about 5000 ms.
constexpr int LineWidth = 1000;

// Builds one mouse event and delivers it synchronously, so a check may follow on the next line
// without running the event loop. As in Qt, button is the one that changed and held is the state
// after the event: a move passes NoButton as button, and a release passes NoButton as held.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

// Delivers one wheel event at pos. The delta is an angle in eighths of a degree, so 120 is one
// notch. The pixel delta stays empty and the phase is NoScrollPhase, as with a plain wheel mouse.
void wheel(QWidget *w, QPoint pos, int delta)
{
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// The upper line's mapping as the time line defines it, written out here.
qint64 viewMs(const TouchTimeLine &line, int x)
{
    // The view's ends are inclusive, hence the + 1. Multiplying before the integer division keeps
    // the precision: for a view of 0 to 10000 at x = 200, 10001 * 200 / 1000 gives 2000. An x
    // outside the widget gives a time outside the view, which the caller has to limit.
    return line.viewStart() + (line.viewEnd() - line.viewStart() + 1) * x / line.width();
}

} // namespace

// One GL context, hub and factory serve all the tests here, along with three generated movies. A
// test loads its own sources from those files under ids of its own and releases them at the end,
// so the tests share the files but not the playback state.
class TstMovieWidgets : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // The members from here to the factory are built in the order they are declared, because the
    // hub is given the GL context and the factory is given the hub. They must be taken down the
    // other way round.
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;
    QTemporaryDir m_dir;
    QString m_video;  // 10 s, no sound
    QString m_sound;  // 2 s, sound only
    QString m_both;   // 2 s, picture and sound

    // Creates a source and waits up to 15 s for it to load, since loading goes on after the call
    // returns. The result is null if the source is not a movie or does not load in time, so
    // callers check it first and call release() when done. The tests pass type 4 for files with a
    // picture and 15 for sound alone.
    BaseMovieSource *loaded(int type, const QString &path, const QString &id)
    {
        auto *movie = qobject_cast<BaseMovieSource *>(m_factory->createAndLoadSource(type, path, id, {}));
        if (!movie || !ProgressWait::waitFor([movie] { return movie->isLoaded(); }, 15000))
            return nullptr;
        return movie;
    }

private slots:
    // Runs once before the first test. The temporary XDG directories come first, so that the hub
    // made further down does not work on the user's own settings.
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_gl = std::make_unique<GlTestContext>();
        // The context must be valid and current before the hub receives it as its canvas context.
        QVERIFY(m_gl->isValid() && m_gl->makeCurrent());
        m_context = std::make_unique<WorkContext>();
        m_context->setCanvasGLContext(m_gl->context());
        m_factory = std::make_unique<SourcesFactory>(m_context.get());
        MediaGenerator::Options video;
        video.audio = false;
        // 250 frames at 25 per second make the 10 s that the time line tests count on.
        video.frames = 250;
        video.frameRate = 25;
        m_video = m_dir.filePath("ten.mkv");
        QVERIFY(MediaGenerator::write(m_video, video));
        MediaGenerator::Options sound;
        sound.video = false;
        // The frame count sets the length of a file without a picture too.
        sound.frames = 50;
        m_sound = m_dir.filePath("tone.mka");
        QVERIFY(MediaGenerator::write(m_sound, sound));
        MediaGenerator::Options both;
        both.frames = 50;
        m_both = m_dir.filePath("both.mkv");
        QVERIFY(MediaGenerator::write(m_both, both));
    }
    void cleanupTestCase()
    {
        // The reverse of the order in initTestCase: the factory goes while the hub it points to
        // still exists, and the hub goes before its GL context.
        m_factory.reset();
        m_context.reset();
        m_gl.reset();
        m_xdg.reset();
    }

    // Spans of the visible window with the step expected between major marks. The samples lie
    // inside the ranges and do not pin the exact limits: seconds come on somewhere between 4 min
    // and 90 s, and frames between 8 s and 3 s.
    void scaleSteps_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("major");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<bool>("frames");
        QTest::newRow("4 h") << qint64(4 * 3600000) << qint64(2 * 3600000) << false << false;
        QTest::newRow("90 min") << qint64(90 * 60000) << qint64(3600000) << false << false;
        QTest::newRow("45 min") << qint64(45 * 60000) << qint64(20 * 60000) << false << false;
        QTest::newRow("20 min") << qint64(20 * 60000) << qint64(15 * 60000) << false << false;
        QTest::newRow("10 min") << qint64(10 * 60000) << qint64(5 * 60000) << false << false;
        QTest::newRow("4 min") << qint64(4 * 60000) << qint64(2 * 60000) << false << false;
        QTest::newRow("90 s") << qint64(90000) << qint64(60000) << true << false;
        QTest::newRow("40 s") << qint64(40000) << qint64(20000) << true << false;
        QTest::newRow("20 s") << qint64(20000) << qint64(15000) << true << false;
        // Here the major step is longer than the span, so such a view holds at most one major
        // mark.
        QTest::newRow("8 s") << qint64(8000) << qint64(10000) << true << false;
        QTest::newRow("3 s") << qint64(3000) << qint64(2000) << true << true;
        QTest::newRow("800 ms") << qint64(800) << qint64(400) << true << true;
    }

    // scaleSteps takes nothing but the span, so this needs neither a movie nor a widget.
    void scaleSteps()
    {
        QFETCH(qint64, span);
        QFETCH(qint64, major);
        QFETCH(bool, seconds);
        QFETCH(bool, frames);
        const TouchTimeLine::ScaleStep step = TouchTimeLine::scaleStep(span);
        QCOMPARE(step.majorMs, major);
        QCOMPARE(step.seconds, seconds);
        QCOMPARE(step.frames, frames);
    }

    // Drags along the upper line, as start and end x. The first row moves 15 px, one short of the
    // 16 that make it a drag. The last two leave the widget on either side, where the selection
    // has to stop at the movie's end or start.
    void selectionDrags_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("changes");
        QTest::newRow("under 16 px") << 500 << 515 << false;
        QTest::newRow("to the right") << 200 << 400 << true;
        QTest::newRow("to the left") << 400 << 200 << true;
        QTest::newRow("past the end") << 900 << 1200 << true;
        QTest::newRow("before the start") << 100 << -80 << true;
    }

    void selectionDrags()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, changes);
        // The row's tag serves as the source id, so the ids differ from row to row.
        BaseMovieSource *movie = loaded(4, m_video, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(movie);
        const qint64 length = movie->lengthMs();
        // The container's length need not be exactly 10000 ms, so the test asks for a plausible
        // minimum and works from the real length afterwards.
        QVERIFY(length >= 9000);
        TouchTimeLine line;
        line.resize(LineWidth, 62);
        line.setSource(movie);
        QCOMPARE(line.viewEnd(), length);
        // Starts from a known empty selection. The spy is created after these two calls, so it
        // counts what the drag alone causes.
        line.setSelectionBegin(0);
        line.setSelectionEnd(0);
        QSignalSpy changed(&line, &TouchTimeLine::selectionChanged);
        // The pointer first hovers at the starting point with no button held, as a real one would
        // before the press. The y of 10 lies in the upper line.
        mouse(&line, QEvent::MouseMove, QPoint(from, 10), Qt::NoButton, Qt::NoButton);
        mouse(&line, QEvent::MouseButtonPress, QPoint(from, 10), Qt::LeftButton, Qt::LeftButton);
        mouse(&line, QEvent::MouseMove, QPoint(to, 10), Qt::NoButton, Qt::LeftButton);
        mouse(&line, QEvent::MouseButtonRelease, QPoint(to, 10), Qt::LeftButton, Qt::NoButton);
        if (!changes) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(line.selectionEnd(), qint64(0));
            movie->release();
            return;
        }
        QCOMPARE(changed.count(), 1);
        // The smaller x gives the beginning whichever way the drag went. For 900 to 1200 over
        // 10000 ms the raw times are 9000 and 12001, and the second is cut to the length. For 100
        // to -80 the raw beginning is -800 and becomes 0.
        const qint64 a = viewMs(line, qMin(from, to));
        const qint64 b = viewMs(line, qMax(from, to));
        QCOMPARE(line.selectionBegin(), qMax<qint64>(0, a));
        QCOMPARE(line.selectionEnd(), qMin(length, b));
        movie->release();
    }

    void windowZoomAndDrag()
    {
        BaseMovieSource *movie = loaded(4, m_video, QStringLiteral("zoom"));
        QVERIFY(movie);
        const qint64 length = movie->lengthMs();
        TouchTimeLine line;
        line.resize(LineWidth, 62);
        line.setSource(movie);
        // The shortest window allowed, as the time that 66 pixels of the overview stand for: 660
        // ms for a movie of 10000 ms.
        const qint64 minSpan = 66 * length / LineWidth;

        // One notch in keeps the time under the pointer at its x.
        mouse(&line, QEvent::MouseMove, QPoint(300, 10), Qt::NoButton, Qt::NoButton);
        const qint64 under = viewMs(line, 300);
        wheel(&line, QPoint(300, 10), 120);
        const qint64 span = line.viewEnd() - line.viewStart();
        // One notch takes a third off the span, with integer division: 10000 - 3333 = 6667.
        QCOMPARE(span, length - length / 3);
        // Both ends of the window are whole milliseconds, so the time under the pointer may shift
        // a little. One pixel's worth plus 2 ms is allowed: 2 + 6667 / 1000 = 8 ms.
        QVERIFY2(qAbs(viewMs(line, 300) - under) <= 2 + span / LineWidth, qPrintable(QString::number(viewMs(line, 300))));

        // Many notches: never under 66 overview pixels.
        for (int i = 0; i < 12; ++i)
            wheel(&line, QPoint(300, 10), 120);
        // Shrinking by a third twelve more times would leave under 100 ms of 10000, far below the
        // 660 ms limit, so the limit has certainly come into play.
        QVERIFY(line.viewEnd() - line.viewStart() >= minSpan);
        QVERIFY(line.viewStart() >= 0 && line.viewEnd() <= length);

        // Zoomed out past the whole movie: the whole movie.
        for (int i = 0; i < 20; ++i)
            wheel(&line, QPoint(300, 10), -120);
        QCOMPARE(line.viewStart(), qint64(0));
        QCOMPARE(line.viewEnd(), length);

        // The overview's end handle dragged left stops at the minimum span.
        const int xe = line.msToOverviewX(line.viewEnd());
        // Takes hold 10 px inside the window's right end. The y of 48 lies in the overview, the
        // lower part of the 62 px widget.
        mouse(&line, QEvent::MouseMove, QPoint(xe - 10, 48), Qt::NoButton, Qt::NoButton);
        mouse(&line, QEvent::MouseButtonPress, QPoint(xe - 10, 48), Qt::LeftButton, Qt::LeftButton);
        mouse(&line, QEvent::MouseMove, QPoint(-500, 48), Qt::NoButton, Qt::LeftButton);
        mouse(&line, QEvent::MouseButtonRelease, QPoint(-500, 48), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(line.viewStart(), qint64(0));
        // The pointer went far past the left edge, yet the start stays at 0 and the end stops at
        // the minimum span, so the ends cannot meet or cross.
        QCOMPARE(line.viewEnd(), minSpan);
        movie->release();
    }

    void scrubSeeksOncePerBurst()
    {
        BaseMovieSource *movie = loaded(4, m_video, QStringLiteral("scrub"));
        QVERIFY(movie);
        TouchTimeLine line;
        line.resize(LineWidth, 62);
        line.setSource(movie);
        QSignalSpy moved(&line, &TouchTimeLine::positionChanged);
        for (int x : {100, 200, 300, 400, 500})
            mouse(&line, QEvent::MouseMove, QPoint(x, 10), Qt::NoButton, Qt::NoButton,
                  Qt::ControlModifier | Qt::AltModifier);
        // The five moves were delivered without the event loop running, so a seek that waits for
        // the burst to end cannot have been announced yet.
        QCOMPARE(moved.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 20000);
        // Gives a second, late signal time to appear before the count is checked again.
        QTest::qWait(120);
        QCOMPARE(moved.count(), 1);
        // Ctrl and a press in the line seek at once.
        mouse(&line, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(moved.count(), 2);
        movie->release();
    }

    // One long sequence in which the later steps build on the earlier ones: the sound movie
    // attached third stays in the panel for the seeking, loop, volume, play and placement checks,
    // until it announces its removal.
    void transportPanelPerKind()
    {
        QWidget window;
        window.resize(1200, 600);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(10, 10, 200, 24);
        // A child widget counts as visible only while its window is shown. Without this, the check
        // that nothing opens would pass for the wrong reason.
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));
        TimeLineControlPopup popup(anchor);
        // Without a movie nothing opens.
        popup.showUnder(anchor, true);
        QVERIFY(!popup.isVisible());

        BaseMovieSource *video = loaded(4, m_video, QStringLiteral("v"));
        BaseMovieSource *sound = loaded(15, m_sound, QStringLiteral("a"));
        BaseMovieSource *both = loaded(4, m_both, QStringLiteral("b"));
        QVERIFY(video && sound && both);

        popup.attachMovie(video);
        QVERIFY(popup.prevButton()->isEnabled() && popup.nextButton()->isEnabled());
        QVERIFY(!popup.volumeSlider()->isEnabled());
        QCOMPARE(popup.volumeSlider()->value(), 0.0);
        QCOMPARE(popup.timeLine()->selectionBegin(), video->movieParameter()->startPosition());
        // A stop position of -1 (to the end) shows as (-1, 0).
        TouchTimeLine line;
        // The two ends are kept in ascending order, so the -1 set as the end becomes the beginning
        // and the 0 moves to the end.
        line.setSelectionBegin(0);
        line.setSelectionEnd(-1);
        QCOMPARE(line.selectionBegin(), qint64(-1));
        QCOMPARE(line.selectionEnd(), qint64(0));

        popup.attachMovie(both);
        QVERIFY(popup.volumeSlider()->isEnabled());
        QCOMPARE(popup.volumeSlider()->value(), double(both->movieParameter()->volume()));

        // Sound only: no frame steps; previous and next move a second.
        popup.attachMovie(sound);
        QVERIFY(!popup.prevButton()->isEnabled() && !popup.nextButton()->isEnabled());
        QVERIFY(popup.volumeSlider()->isEnabled());
        sound->seek(500);
        // Seeking finishes later, so the position is polled, with a tolerance because the movie
        // need not land on the exact millisecond.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sound->elapsedMs() - 500) < 100, 20000);
        // The handler is called directly, because the button is disabled for sound and a click on
        // it would do nothing.
        popup.nextClicked();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sound->elapsedMs() - 1500) < 150, 20000);
        popup.prevClicked();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sound->elapsedMs() - 500) < 150, 20000);
        popup.prevClicked(); // less than a second in: the start, not before it
        QTRY_VERIFY_WITH_TIMEOUT(sound->elapsedMs() < 100, 20000);

        // Loop buttons write the parameter; a begin after the end swaps.
        MovieParameter *parameter = sound->movieParameter();
        popup.resetLoopClicked();
        QCOMPARE(parameter->startPosition(), qint64(0));
        QCOMPARE(parameter->stopPosition(), sound->lengthMs());
        sound->seek(1200);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sound->elapsedMs() - 1200) < 100, 20000);
        popup.endLoopClicked();
        QCOMPARE(parameter->stopPosition(), sound->elapsedMs());
        // Kept now, because the swap further down overwrites the stop position.
        const qint64 end = parameter->stopPosition();
        popup.timeLine()->setSelectionBegin(0);
        parameter->setStartPosition(0);
        sound->seek(1800);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sound->elapsedMs() - 1800) < 100, 20000);
        const qint64 at = sound->elapsedMs(); // a new loop start may move the movie
        popup.beginLoopClicked();
        // The old end near 1200 becomes the start and the position near 1800 becomes the end, so
        // the loop still runs forwards.
        QCOMPARE(parameter->startPosition(), end);
        QCOMPARE(popup.timeLine()->selectionEnd(), at);

        // The volume slider writes the parameter.
        QSignalSpy volume(parameter, &MovieParameter::volumeChanged);
        // The value is set and the signal sent by hand, so this checks the panel's answer to the
        // slider and not the slider's own mouse handling.
        popup.volumeSlider()->setValueDirect(40);
        emit popup.volumeSlider()->value_change(popup.volumeSlider());
        QCOMPARE(parameter->volume(), 40.0f);
        QCOMPARE(volume.count(), 1);

        // Pause and go on through the panel, over the whole movie.
        popup.resetLoopClicked();
        // The steps above left a loop of roughly 1200 to 1800 ms. Playing starts after the reset,
        // so that short loop does not affect the checks.
        sound->start(ActionReason::Operator);
        // Playing and pausing take effect with a delay. Each toggle acts on the current state, so
        // the test waits for the change before it clicks again.
        QTRY_VERIFY_WITH_TIMEOUT(sound->isPlaying(), 20000);
        popup.togglePlayClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!sound->isPlaying(), 20000);
        popup.togglePlayClicked();
        QTRY_VERIFY_WITH_TIMEOUT(sound->isPlaying(), 20000);
        popup.togglePlayClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!sound->isPlaying(), 20000);

        // Placed under its anchor: as wide as a narrow window, pushed in
        // from either edge.
        window.resize(600, 400);
        // Lets the resize be processed before the panel is placed by the window's size.
        QTest::qWait(20);
        anchor->setGeometry(500, 10, 90, 24);
        popup.showUnder(anchor, true);
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.width(), 600);
        // At the right the panel is held to the window's last column less its own width. For a
        // panel as wide as the window that is 599 - 600 = -1.
        QCOMPARE(popup.x(), 600 - 1 - 600);
        anchor->setGeometry(0, 10, 40, 24);
        popup.showUnder(anchor, true);
        QCOMPARE(popup.x(), 0);
        window.resize(1200, 600);
        QTest::qWait(20);
        anchor->setGeometry(1100, 10, 60, 24);
        popup.showUnder(anchor, true);
        // In a window with room to spare the panel is 800 px wide, and the same right-hand limit
        // puts it at x = 399.
        QCOMPARE(popup.width(), 800);
        QCOMPARE(popup.x(), 1199 - 800);
        QCOMPARE(popup.y(), 10 + 24 - 1); // the anchor's bottom row

        // The decode rate shows only while the panel is open.
        popup.hide();
        // Emptied first, since the label may still hold text from when the panel was open.
        popup.fpsLabel()->clear();
        emit sound->timecodeChange(QStringLiteral("00:00:01"));
        QVERIFY(popup.fpsLabel()->text().isEmpty());
        popup.showUnder(anchor, true);
        emit sound->timecodeChange(QStringLiteral("00:00:01"));
        QVERIFY(popup.fpsLabel()->text().startsWith(QStringLiteral("Decode FPS: <b>")));

        // A movie that goes away leaves the panel detached.
        emit sound->removing();
        // The signal is sent by hand and the movie itself lives on, which is why it can still be
        // released with the other two below.
        QVERIFY(!popup.movie());
        QVERIFY(!popup.timeLine()->source());
        for (BaseMovieSource *m : {video, both, sound})
            m->release();
    }

    // The open panel leaves the keyboard to the application. The panel is a
    // child of its owner's window, as in the program: keys the display
    // delivers to that window while the operator has moved the focus to
    // another widget of it (an edit) reach that widget, and Return there
    // does not press the panel's focused play button.
    void openPanelLeavesTheKeyboardAlone()
    {
        // The window owns the anchor and the edit. The panel is its child too but lives on the
        // stack, so it must be declared after the window: it is then destroyed first and leaves
        // the window's children before the window deletes them.
        QWidget window;
        window.resize(1000, 400);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(10, 10, 200, 24);
        auto *edit = new QLineEdit(&window);
        edit->setGeometry(10, 300, 300, 30);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));

        BaseMovieSource *movie = loaded(4, m_video, QStringLiteral("keys"));
        QVERIFY(movie);
        QVERIFY(!movie->isPlaying());
        TimeLineControlPopup popup(anchor);
        QCOMPARE(popup.window(), &window);
        popup.attachMovie(movie);
        popup.showUnder(anchor, true);
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.focusWidget(), popup.playButton());
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);

        // The focus moves on by the keyboard (no press, which would close
        // the panel); the keys come through the window, as from the display.
        edit->setFocus(Qt::TabFocusReason);
        // Asks the window which of its widgets has the focus, which holds even if the display has
        // not made the window active.
        QCOMPARE(window.focusWidget(), edit);
        QTest::keyClick(window.windowHandle(), '1');
        QTest::keyClick(window.windowHandle(), '2');
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QCOMPARE(edit->text(), QStringLiteral("12"));
        QVERIFY(popup.isVisible());
        // Had Return reached the play button, the movie would have started.
        QVERIFY(!movie->isPlaying());

        // The panel's own buttons still answer the mouse.
        QTest::mouseClick(popup.playButton(), Qt::LeftButton, {}, popup.playButton()->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(movie->isPlaying(), 20000);
        popup.togglePlayClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!movie->isPlaying(), 20000);
        movie->release();
    }

    void deckItemThatIsNotCurrent()
    {
        auto *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, QStringLiteral("DECK"), QStringLiteral("deck")));
        QVERIFY(deck);
        QTemporaryDir dir;
        const QString list = dir.filePath("list.txt");
        QFile f(list);
        // The list is written and closed before the deck gets its path, so the deck finds the
        // complete file.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("V|" + m_video + "\nV|" + m_both + "\n").toUtf8());
        f.close();
        deck->setPlaylistPath(list);
        QCOMPARE(deck->itemCount(), 2);
        // The item comes from the deck, and the test releases the deck alone at the end.
        auto *second = qobject_cast<BaseMovieSource *>(deck->itemSource(1));
        QVERIFY(second);
        QTRY_VERIFY_WITH_TIMEOUT(second->isLoaded(), 15000);
        QVERIFY(deck->currentItem() != second);
        QWidget owner;
        TimeLineControlPopup popup(&owner);
        popup.attachMovie(second);
        QVERIFY(!popup.playButton()->isEnabled());
        deck->release();
    }

    void progressFill()
    {
        SimpleProgress progress;
        progress.resize(100, 4);
        // The filled part (from the left) in the selection colour, the rest
        // in the control colour: sampled well inside the rounded ends.
        const QColor filled = UiColors::color(UiColor::Selected);
        const QColor empty = UiColors::color(UiColor::Control);
        // With equal colours the samples below would match whatever was painted.
        QVERIFY(filled != empty);
        struct Row
        {
            double percent;
            QColor at5, at48, at52, at95;
        };
        // At 100 px wide, one percent is one pixel. The samples at 48 and 52 lie on either side of
        // the edge at 50 %, with a little room for smoothing.
        const Row rows[] = {{0.0, empty, empty, empty, empty},
                            {50.0, filled, filled, empty, empty},
                            {100.0, filled, filled, filled, filled}};
        for (const Row &row : rows) {
            progress.percent = row.percent;
            const QImage image = progress.grab().toImage();
            const QByteArray at = QByteArray::number(row.percent) + "%";
            QVERIFY2(image.pixelColor(5, 2) == row.at5, at.constData());
            QVERIFY2(image.pixelColor(48, 2) == row.at48, at.constData());
            QVERIFY2(image.pixelColor(52, 2) == row.at52, at.constData());
            QVERIFY2(image.pixelColor(95, 2) == row.at95, at.constData());
        }
        QSignalSpy right(&progress, &SimpleProgress::rightClicked);
        mouse(&progress, QEvent::MouseButtonPress, QPoint(99, 2), Qt::RightButton, Qt::RightButton);
        QCOMPARE(right.count(), 1);
        // The signal carries the percentage under the pointer. The last column, x = 99, gives at
        // least 99 but stays short of 100.
        QVERIFY(right.first().first().toFloat() < 100.0f && right.first().first().toFloat() >= 99.0f);
    }

    void mediaInformation()
    {
        BaseMovieSource *movie = loaded(4, m_both, QStringLiteral("info"));
        QVERIFY(movie);
        const QString report = MediaInfoLibrary::htmlReport(m_both);
        // The codec's name may come in either spelling, so both are accepted here and in the
        // window's text below.
        QVERIFY2(report.contains(QStringLiteral("MPEG-4")) || report.contains(QStringLiteral("mpeg4"), Qt::CaseInsensitive),
                 qPrintable(report.left(400)));
        QWidget parent;
        MovieParameterWidget widget(&parent, movie->movieParameter());
        widget.setTitle(QStringLiteral("both.mkv"));
        QVERIFY(widget.mediaInfoFetched());
        QVERIFY(widget.titleLabel()->text().startsWith(QStringLiteral("both.mkv\n")));
        widget.infoButton->click();
        QScrollArea *window = MovieParameterWidget::mediaInfoWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Media info for ") + movie->filePath());
        QVERIFY(qobject_cast<QLabel *>(window->widget())->text().contains(QStringLiteral("MPEG-4"), Qt::CaseInsensitive)
                || qobject_cast<QLabel *>(window->widget())->text().contains(QStringLiteral("mpeg4"), Qt::CaseInsensitive));
        // The window comes from a static function and not from this test, so it is hidden and not
        // deleted.
        window->hide();

        // Without the library the report says so; the next call tries again.
        MediaInfoLibrary::setLibraryName(QStringLiteral("libmediainfo-missing.so.0"));
        QCOMPARE(MediaInfoLibrary::htmlReport(m_both), QStringLiteral("Unable to load libmediainfo-missing.so.0"));
        // The library name is shared by all callers, so the real one is put back. The report that
        // follows shows that the failed load was not remembered.
        MediaInfoLibrary::setLibraryName(QStringLiteral("libmediainfo.so.0"));
        QVERIFY(!MediaInfoLibrary::htmlReport(m_both).startsWith(QStringLiteral("Unable to load")));
        movie->release();
    }
};

KORBO_TEST_GUI_MAIN(TstMovieWidgets)
#include "tst_moviewidgets.moc"
