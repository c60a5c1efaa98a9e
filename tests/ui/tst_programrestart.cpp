// The real program keeps its window's place and size and its colour scheme
// in the settings, and has them back on its next start. Runs apart from the
// other program tests: two starts of the real program need their own time.

#include "app/StartParameters.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <memory>

using Program = RunningProgram;

class TstProgramRestart : public QObject, public ProgramRun
{
    Q_OBJECT

    // The native window the running program recorded in the settings, for
    // as long as the program works towards it.
    WId waitForWindowId(const QProcess &program)
    {
        WId id = 0;
        waitForProgram(program, [&] {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
            id = WId(settings.value("windowid_").toULongLong());
            return id != 0;
        });
        return id;
    }
    // Place and size of a top-level window as the X server has them.
    static QRect windowGeometry(WId id)
    {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        if (!ProgressWait::waitForEnd(info))
            return {};
        const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
        auto field = [&text](const QString &name) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QRegularExpression::escape(name))).match(text);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return QRect(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                     field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    }
    // Looks until the X server has the window at expected, for as long as
    // the program works (ProgressWait), and returns the last geometry seen.
    static QRect waitForGeometry(const QProcess &program, WId id, const QRect &expected)
    {
        QRect seen;
        waitForProgram(program, [&] {
            seen = windowGeometry(id);
            return seen == expected;
        });
        return seen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
    }

    // The window's place and size and the colour scheme are kept in the
    // settings and come back on the next start.
    void windowStateSurvivesRestart()
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.remove("geometry");
        settings.remove("windowState");
        settings.setValue("parameters", StartParameters::write({{"STYLE", "4"}}));
        settings.sync();
        QRect placed(210, 160, 1000, 700);
        {
            Program program;
            QVERIFY2(startProgram(program), qPrintable(startFailure()));
            const WId id = waitForWindowId(program.process);
            QVERIFY(id != 0);
            // Moved and resized from outside, as a window manager would.
            std::unique_ptr<QWindow> foreign(QWindow::fromWinId(id));
            foreign->setGeometry(placed);
            QCOMPARE(waitForGeometry(program.process, id, placed), placed);
            // Moved once more and ended at once: the program hears of the
            // move only just before it is asked to end, and must still keep
            // the place the window has on screen.
            const QRect moved = placed.translated(30, 20);
            foreign->setGeometry(moved);
            QGuiApplication::sync(); // the X server has carried out the move
            QVERIFY(program.stop());
            placed = moved;
        }
        settings.sync();
        QCOMPARE(StartParameters::read(settings.value("parameters").toByteArray()).value("STYLE"), QString("4"));

        Program again;
        QVERIFY2(startProgram(again), qPrintable(startFailure()));
        const WId id = waitForWindowId(again.process);
        QVERIFY(id != 0);
        QCOMPARE(waitForGeometry(again.process, id, placed), placed);
        // The menu bar shows the brown scheme's control colour. The X server
        // keeps no picture of a covered window, and other tests' windows
        // share the display: the window is raised before each look.
        const QColor brown(QStringLiteral("#33261b"));
        std::unique_ptr<QWindow> shown(QWindow::fromWinId(id));
        QColor seen;
        waitForProgram(again.process, [&] {
            shown->raise();
            seen = QGuiApplication::primaryScreen()->grabWindow(id).toImage().pixelColor(600, 4);
            return seen == brown;
        });
        QCOMPARE(seen.name(), brown.name());
        QVERIFY(again.stop());
    }
};

KORBO_TEST_GUI_MAIN(TstProgramRestart)
#include "tst_programrestart.moc"
