#pragma once

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/SourceHost.h"
#include "model/WarpOperationFactory.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/SavedProject.h"
#include "tests/support/x11/XDesktop.h"

#include <QDir>
#include <QImage>
#include <QPolygonF>
#include <QProcessEnvironment>
#include <QSet>
#include <QSettings>
#include <QtTest/QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

// The real Korbo2Vuze program on an X display of the test's own (a private
// Xvfb, so that windowed tests running beside it cannot cover it or take its
// pointer and keys), in its own settings folders, driven only through that
// X server as a user's hands drive it. Holds what the tests of the running
// program share: its windows, the main window's places, the output's square
// on the canvas found from its pixels, Ctrl+S and the saved file.
class ProgramDesktop : public ProgramRun
{
protected:
    // windowSize: the main window's size, which the test's places in it
    // assume; name: the start of the screenshots' file names. Every wait for
    // the program's answer follows its progress (waitForProgram).
    ProgramDesktop(const QSize &windowSize, const QString &name) : m_windowSize(windowSize), m_name(name) {}
    // The project list: the middle of its first row's name, and the rows' pitch.
    static constexpr QPoint ProjectListRows{320, 136};
    static constexpr int ProjectRowPitch = 48;

    XDesktop::Server m_server; // the program's display
    XDesktop m_desk{m_server.name()};
    // Declared after the display: a program left running is killed before
    // its display ends.
    std::unique_ptr<RunningProgram> m_program;
    XDesktop::Window m_main;
    QRect m_output; // the output's unit square on the screen, from the canvas' pixels

    // --- the program and its windows

    // The program is built, and the test's display is up with XTEST.
    void checkProgramAndDisplay()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(!m_server.name().isEmpty(), "Xvfb did not start");
        QVERIFY2(m_desk.isOpen(), "no X display with the XTEST extension");
    }
    // What the test's own process needs to write and read project files as
    // the program does: the processor and warp kinds, the history and
    // snapshots, the meshes' index buffers.
    static void installProjectKinds()
    {
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        ProjectSnapshots::install();
        MapPrimitive::initMeshIndexBuffers(nullptr);
    }

    // Starts the program on the test's display as `how` says
    // (ProgramRun::startProgram; one still running from before is killed):
    // once its start is complete, its main window has its size and the
    // keyboard.
    void startProgram(ProgramStart how)
    {
        m_program = std::make_unique<RunningProgram>();
        how.onDisplay(m_server.name(), m_server.processId());
        if (how.m_window.isEmpty())
            how.withWindow();
        QVERIFY2(ProgramRun::startProgram(*m_program, how), qPrintable(startFailure()));
    }
    // Starts the program and waits until its log has one more readyLine.
    void startProgram(const QStringList &args, const QString &readyLine)
    {
        startProgram(ProgramStart(args).readyAt(readyLine));
    }
    // The main window found on the display, placed at the top left with the
    // size the test's places in it assume, and focused.
    bool waitForMainWindow(RunningProgram &, const ProgramStart &how) override
    {
        if (!waitForWindow(how.m_window, &m_main)) {
            m_startFailure = QStringLiteral("no window \"%1\": %2").arg(how.m_window, windowTitles());
            return false;
        }
        m_desk.place(m_main, QRect(QPoint(0, 0), m_windowSize));
        if (!waitForProgram([&] {
                waitForWindow(how.m_window, &m_main, 0);
                return m_main.geometry.size() == m_windowSize;
            })) {
            m_startFailure = QStringLiteral("the main window did not take its size: %1").arg(windowTitles());
            return false;
        }
        m_desk.focus(m_main);
        if (!waitForProgram([&] { return m_desk.focusedWindow() == m_main.id; })) {
            m_startFailure = QStringLiteral("the main window did not get the keyboard");
            return false;
        }
        return true;
    }

    // The work of the program and of its display, which grows as long as
    // either is at work; -1 once the program has ended.
    std::function<qint64()> programProgress() const
    {
        return ProgressWait::processorTimeOf({m_program ? m_program->process.processId() : 0, m_server.processId()});
    }
    // Waits until done() holds, for as long as the program or its display
    // works towards it: a busy machine may take many times as long as a
    // quiet one. Gives up once neither has done anything for a long time, the
    // program has ended, or at a bound only a program at work without end
    // reaches (ProgressWait).
    bool waitForProgram(const std::function<bool()> &done) const
    {
        return ProgressWait::waitWhileProgressing(done, programProgress());
    }
    // Waits, as waitForProgram, until the program has ended by itself.
    bool waitForEnd()
    {
        return m_program && m_program->waitForEnd();
    }
    // Waits, as waitForProgram, until the log has `count` lines containing text.
    bool waitForLog(const QString &text, int count = 1)
    {
        return waitForProgram([&] { return log().count(text) >= count; });
    }

    QList<XDesktop::Window> windows() { return m_desk.windowsOf(m_program->process.processId()); }
    // A timeout below zero waits as waitForProgram; 0 looks once.
    bool waitForWindow(const QString &titlePart, XDesktop::Window *found = nullptr, int timeoutMs = -1)
    {
        const auto shown = [&] {
            for (const XDesktop::Window &w : windows())
                if (w.title.contains(titlePart)) {
                    if (found)
                        *found = w;
                    return true;
                }
            return false;
        };
        return timeoutMs < 0 ? waitForProgram(shown) : QTest::qWaitFor(shown, timeoutMs);
    }
    QString windowTitles()
    {
        QStringList titles;
        for (const XDesktop::Window &w : windows())
            titles << QStringLiteral("\"%1\" %2,%3 %4x%5")
                          .arg(w.title)
                          .arg(w.geometry.x())
                          .arg(w.geometry.y())
                          .arg(w.geometry.width())
                          .arg(w.geometry.height());
        return titles.join(QStringLiteral("; "));
    }
    void focusMain()
    {
        m_desk.focus(m_main);
        QVERIFY(waitForProgram([&] { return m_desk.focusedWindow() == m_main.id; }));
    }
    // Gives a window of the program (a dialog, a question) the keyboard;
    // true once the server has it there, so that the keys sent next reach it.
    bool focusWindow(const XDesktop::Window &w)
    {
        m_desk.focus(w);
        return waitForProgram([&] { return m_desk.focusedWindow() == w.id; });
    }
    // Answers a file dialog of the program (its title holds titlePart) as a
    // hand does: once it is on the screen and has the keyboard, Ctrl+A, the
    // path typed into its name field, Return; true once it has closed. When
    // it does not, why (with the screen as it was then) is in
    // m_dialogFailure. The keys go out at a hand's pace, not the program's:
    // the dialog answers with what its name field says however late a busy
    // program follows them.
    bool answerFileDialog(const QString &titlePart, const QString &path)
    {
        m_dialogFailure.clear();
        XDesktop::Window dialog;
        if (!waitForWindow(titlePart, &dialog)) {
            m_dialogFailure = QStringLiteral("the dialog \"%1\" did not open").arg(titlePart);
            return false;
        }
        if (!focusWindow(dialog)) {
            m_dialogFailure = QStringLiteral("the dialog \"%1\" did not get the keyboard").arg(titlePart);
            return false;
        }
        m_desk.key("a", {QStringLiteral("ctrl")});
        m_desk.type(path);
        m_desk.key("Return");
        const bool gone = waitForProgram([&] {
            for (const XDesktop::Window &w : windows())
                if (w.title.contains(titlePart))
                    return false;
            return true;
        });
        if (!gone)
            m_dialogFailure = QStringLiteral("the dialog \"%1\" stayed open after the name and Return").arg(titlePart)
                              + screenshot();
        return gone;
    }
    QString m_dialogFailure; // why the last answerFileDialog failed

    // The program's windows besides the main one (its menus are windows of
    // their own while they are open).
    QSet<unsigned long> otherWindows()
    {
        QSet<unsigned long> ids;
        for (const XDesktop::Window &w : windows())
            if (w.id != m_main.id)
                ids.insert(w.id);
        return ids;
    }
    // A click on a title of the main window's menu bar (a point in the main
    // window) opens its menu: the menu's windows once they are on the
    // screen, where the keys sent next go; none when it did not open.
    QSet<unsigned long> openMenuAt(const QPoint &title)
    {
        focusMain();
        const QSet<unsigned long> before = otherWindows();
        m_desk.click(inMain(title));
        QSet<unsigned long> opened;
        waitForProgram([&] {
            opened = otherWindows() - before;
            return !opened.isEmpty();
        });
        return opened;
    }
    // A key (Right, Left) that leaves the open menu (its windows `open`) for
    // the menu bar's next one: that menu's windows once it is on the screen
    // and the one it replaces gone; none when it did not open.
    QSet<unsigned long> switchMenu(const char *key, const QSet<unsigned long> &open)
    {
        const QSet<unsigned long> before = otherWindows() - open;
        m_desk.key(key);
        QSet<unsigned long> opened;
        const bool switched = waitForProgram([&] {
            const QSet<unsigned long> now = otherWindows();
            opened = now - before;
            return !now.intersects(open) && !opened.isEmpty();
        });
        return switched ? opened : QSet<unsigned long>();
    }
    QPoint inMain(const QPoint &p) const { return m_main.geometry.topLeft() + p; }
    // A tool or mode button: the click shows as the button's checked look,
    // seen with the pointer taken off it again (its hover look aside).
    bool clickInMain(const QPoint &p)
    {
        const QRect button(inMain(p) - QPoint(10, 10), QSize(21, 21));
        const QPoint away = inMain(QPoint(8, m_windowSize.height() - 8));
        m_desk.moveTo(away);
        const QImage before = m_desk.grab(button);
        m_desk.click(inMain(p));
        m_desk.moveTo(away);
        return waitForProgram([&] { return m_desk.grab(button) != before; });
    }
    // A click on the project list's row (0 the top one) makes its slice
    // current and alone selected; the row turns red.
    bool selectListRow(int row)
    {
        const QPoint at(ProjectListRows.x(), ProjectListRows.y() + ProjectRowPitch * row);
        m_desk.click(inMain(at));
        return waitForProgram([&] {
            const QColor c(m_desk.grab(QRect(inMain(at + QPoint(24, 8)), QSize(1, 1))).pixel(0, 0));
            return c.red() > 140 && c.green() < 90 && c.blue() < 90;
        });
    }
    // The screen saved beside the test's failure message, for whoever reads it.
    QString screenshot()
    {
        const QString path = QDir::temp().filePath(QStringLiteral("%1-%2.png").arg(m_name, QTest::currentTestFunction()));
        m_desk.grab().save(path);
        return QStringLiteral(" (screen: %1)").arg(path);
    }

    // --- the canvas on the screen

    // The output's unit square on the canvas: the bounding box of the
    // checker the slices show.
    QRect findCheckerOutput()
    {
        const QImage screen = m_desk.grab(m_main.geometry);
        const QRgb light = qRgb(0x60, 0x60, 0x60), dark = qRgb(0x22, 0x22, 0x22);
        QVector<int> columns(screen.width()), rows(screen.height());
        for (int y = 0; y < screen.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb p = line[x] | 0xff000000;
                if (p == light || p == dark) {
                    ++columns[x];
                    ++rows[y];
                }
            }
        }
        // Rows and columns mostly made of checker: the canvas' square, not
        // a slice's small picture in the project list.
        auto span = [](const QVector<int> &counts) {
            const int top = *std::max_element(counts.begin(), counts.end());
            int first = -1, last = -1;
            for (int i = 0; i < counts.size(); ++i)
                if (counts[i] > top / 2) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            return qMakePair(first, last);
        };
        const auto xs = span(columns), ys = span(rows);
        if (xs.first < 0 || ys.first < 0)
            return QRect();
        return QRect(QPoint(xs.first, ys.first), QPoint(xs.second, ys.second)).translated(m_main.geometry.topLeft());
    }
    // The whole output (1024 x 768) on the canvas, not a part of it.
    static bool isWholeOutput(const QRect &r)
    {
        return r.width() > 300 && qAbs(double(r.width()) / r.height() - 4.0 / 3.0) < 0.03;
    }
    // A save whose output lies at the same place on the canvas before and
    // after it: the program saves only once it has handled every event
    // before the keys, so a window resize or a view change that a busy
    // program shows late shows by then. `saveAndRead` saves and reads the
    // file back (null when either fails). Sets m_output.
    template <typename SaveAndRead>
    auto saveWithSettledView(SaveAndRead saveAndRead) -> decltype(saveAndRead())
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QRect seen = findCheckerOutput();
            auto reader = saveAndRead();
            if (!reader)
                return nullptr;
            const QRect now = findCheckerOutput();
            if (now == seen && isWholeOutput(now)) {
                m_output = now;
                return reader;
            }
        }
        return nullptr;
    }
    // The main window shows its status bar along its bottom edge: it has
    // laid itself out at the size the window system gave it and painted
    // that. Until then the screen holds the window's former layout, whose
    // canvas is smaller and elsewhere.
    bool laidOut()
    {
        const QImage strip = m_desk.grab(QRect(inMain(QPoint(0, m_windowSize.height() - 10)), QSize(m_windowSize.width(), 8)));
        if (strip.isNull())
            return false;
        const QRgb first = strip.pixel(0, 0);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if (strip.pixel(x, y) != first)
                    return true;
        return false;
    }
    // "Zoom Reset" (N) until the whole output shows on the canvas, at the
    // same place on three grabs in a row, with the window laid out: the canvas
    // may take the first key before it has its size, and a busy program that
    // has not repainted yet still shows the view before the key, at the same
    // aspect but elsewhere, or its former layout. Sets m_output.
    void fitOutputOnCanvas()
    {
        QRect previous;
        int agreeing = 0;
        QVERIFY2(waitForProgram([&] {
                     m_desk.key("n");
                     QTest::qWait(300);
                     const bool ready = laidOut();
                     m_output = findCheckerOutput();
                     agreeing = ready && isWholeOutput(m_output) && m_output == previous ? agreeing + 1 : 0;
                     previous = m_output;
                     return agreeing >= 2;
                 }),
                 qPrintable(QStringLiteral("the output on the canvas: %1 x %2").arg(m_output.width()).arg(m_output.height())
                            + screenshot()));
    }
    // The screen point of a unit point of the output map (y up).
    QPoint onCanvas(const QPointF &unit) const
    {
        return QPoint(m_output.left() + qRound(unit.x() * (m_output.width() - 1)),
                      m_output.bottom() - qRound(unit.y() * (m_output.height() - 1)));
    }
    // The screen rectangle around a slice's corners.
    QRect onCanvas(const QPolygonF &corners) const
    {
        QRect r;
        for (const QPointF &p : corners)
            r |= QRect(onCanvas(p), QSize(1, 1));
        return r;
    }

    // A hand's drag: the pointer comes to the start from aside, the button
    // goes down, moves 40 ms apart go halfway, the hand rests there longer
    // than the history folds quick edits together (so that a state taken in
    // the middle of the drag would be a step of its own), further moves
    // reach the end and the button comes up.
    void handDrag(const QPoint &from, const QPoint &to)
    {
        m_desk.moveTo(from + QPoint(4, 0));
        QTest::qWait(40);
        m_desk.moveTo(from);
        QTest::qWait(40);
        m_desk.button(true);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            QTest::qWait(i == steps / 2 + 1 ? int(HistoryStack::FoldIntervalMs) + 200 : 40);
            m_desk.moveTo(from + (to - from) * i / steps);
        }
        QTest::qWait(40);
        m_desk.button(false);
    }

    // Slice i of the project a test prepares, named and placed over an
    // output rectangle (x, y, width, height; y up): the first is the
    // project's own slice, each later one is added after the others. Null
    // when the project has no slice to give.
    static Area *placeSlice(Project &project, int i, const QString &name, const QRectF &r)
    {
        Area *slice = i == 0 ? project.areas().value(0) : project.newQuadArea();
        if (!slice)
            return nullptr;
        if (i > 0)
            project.addPrimitive(slice);
        slice->setName(name);
        // Left top, right top, right bottom, left bottom.
        slice->setOutputCorners(QPolygonF({QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()),
                                           QPointF(r.right(), r.top()), QPointF(r.left(), r.top())}));
        return slice;
    }

    // --- the saved file

    // The file's identity: a save writes a new file and renames it over the old.
    static QString fileStamp(const QString &path)
    {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return QString();
        return QStringLiteral("%1 %2 %3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    }
    // Ctrl+S, to the window that has the keyboard now, then a wait until
    // `file` is written anew. When the program asks for a name (its save
    // dialog shows), answerDialog answers it, once.
    bool saveWithKeys(const QString &file, const std::function<void(const XDesktop::Window &)> &answerDialog = {})
    {
        const QString before = fileStamp(file);
        m_desk.key("s", {QStringLiteral("ctrl")});
        bool asked = false;
        return waitForProgram([&] {
            XDesktop::Window dialog;
            if (answerDialog && !asked && waitForWindow(QStringLiteral("Save KORBO 2 project"), &dialog, 0)) {
                asked = true;
                answerDialog(dialog);
            }
            const QString now = fileStamp(file);
            return now != before && !now.isEmpty();
        });
    }
    // The file in the project's reader (a SavedProject or a reader built on
    // it); null when it does not load.
    template <class Reader = SavedProject>
    static std::unique_ptr<Reader> readSaved(const QString &file)
    {
        return SavedProject::read<Reader>(file);
    }

    const QSize m_windowSize;
    const QString m_name;
};
