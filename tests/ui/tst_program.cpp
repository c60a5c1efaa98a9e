// The real program under the test's X display: its main window opens with
// its title and starts its inputs, feeds the observer's shared memory and
// ends without a thread left. (Its restart and its agent mode are tested
// apart, in tst_programrestart and tst_programagent.)

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <unistd.h>

using Program = RunningProgram;

class TstProgram : public QObject, public ProgramRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(ProgramRun::program()), qPrintable(ProgramRun::program()));
        if (!MapPrimitive::glReady())
            MapPrimitive::initMeshIndexBuffers(nullptr);
        // The OSC port of this test's own, known before the start.
        QVERIFY(holdOscPort());
    }

    void mainWindowOpensAndListens()
    {
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        QVERIFY2(!xwininfo.isEmpty(), "xwininfo (x11-utils) is not installed: run tools/setup");
        const QString started = QStringLiteral("OSC listining is started on  %1  port").arg(oscPort());
        // Its window is mapped a while after the port is bound.
        Program program;
        QVERIFY2(startProgram(program, ProgramStart().readyAt(started).withWindow()), qPrintable(startFailure()));
        {
            // The X server lists every top-level window by title; the title
            // carries the project's caption after "KORBO 2".
            QProcess tree;
            tree.start(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")});
            QVERIFY(ProgressWait::waitForEnd(tree));
            const QString windows = QString::fromLocal8Bit(tree.readAllStandardOutput());
            QVERIFY2(windows.contains(QStringLiteral("\"KORBO 2")), qPrintable(windows.left(3000)));
        }
        QVERIFY(program.stop());
        const QString run = log().mid(log().lastIndexOf(QStringLiteral("Creating main window...")));
        // The output loop of the editor ran and ended before the hub went.
        const QStringList ordered{QStringLiteral("Run main event loop."),
                                  QStringLiteral("ClockController is started"),
                                  QStringLiteral("ClockController is finished"),
                                  QStringLiteral("Destroying work context..."), QStringLiteral("KORBO 2 exit.")};
        int at = 0;
        for (const QString &line : ordered) {
            const int found = run.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line + "\n" + run));
            at = found + line.size();
        }
    }

    // Another process (this test) reads the observer block the program keeps
    // for its project: the version, the path, a heartbeat that moves and a
    // frame rate. With --debug the hang watchdog watches the live program
    // and never fires; the program then ends within a bound, its window's
    // services taken apart before the hub.
    void observerBlockAndEnd()
    {
        QTemporaryDir dir;
        // A name of this run's own: a segment left by a killed run lingers.
        const QString name = QStringLiteral("observed%1").arg(getpid());
        const QString file = dir.filePath(name + QStringLiteral(".show.kbo"));
        {
            WorkContext context;
            Project project(&context);
            project.newDefault();
            QSaveFile out(file);
            QVERIFY(project.saveToDevice(&out, false));
        }
        Program program;
        QVERIFY2(startProgram(program, ProgramStart({QStringLiteral("--debug"), file})), qPrintable(startFailure()));

        QSharedMemory block(QStringLiteral("KORBO_OBSERVER_") + name);
        QVERIFY2(waitForProgram(program.process, [&block] { return block.attach(QSharedMemory::ReadOnly); }),
                 qPrintable(log().right(3000)));
        QElapsedTimer ticking;
        ticking.start();
        QCOMPARE(block.size(), 2064);
        auto read = [&block] {
            block.lock();
            const QByteArray bytes(static_cast<const char *>(block.constData()), 2064);
            block.unlock();
            return bytes;
        };
        // Little-endian fields at fixed offsets: u32 version, f32 rate,
        // u64 heartbeat, then the path in UTF-16 up to its 0 unit.
        auto u32 = [](const QByteArray &b, int at) {
            return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
                | quint32(quint8(b[at + 3])) << 24;
        };
        auto u64 = [&u32](const QByteArray &b, int at) { return quint64(u32(b, at)) | quint64(u32(b, at + 4)) << 32; };
        auto pathOf = [](const QByteArray &b) {
            QString path;
            for (int at = 16; at + 1 < 2064; at += 2) {
                const ushort unit = ushort(quint8(b[at]) | quint8(b[at + 1]) << 8);
                if (!unit)
                    break;
                path.append(QChar(unit));
            }
            return path;
        };
        // The test may attach before the program has filled the block.
        QVERIFY2(waitForProgram(program.process, [&] { return pathOf(read()) == file; }), qPrintable(pathOf(read())));
        QByteArray bytes = read();
        QCOMPARE(u32(bytes, 0), 0x00020300u);
        const quint64 first = u64(bytes, 8);
        QVERIFY(waitForProgram(program.process, [&] { return u64(read(), 8) >= first + 3; }));
        const quint32 rateBits = u32(read(), 4);
        float rate = 0;
        std::memcpy(&rate, &rateBits, 4);
        QVERIFY(qIsFinite(rate) && rate >= 0);
        block.detach();

        // Past the watchdog's limit (about 6.5 s) the live program is not hung.
        while (ticking.elapsed() < 8000)
            QTest::qWait(200);
        QVERIFY(program.stop());
        const QString run = log().mid(log().lastIndexOf(QStringLiteral("Creating main window...")));
        QVERIFY2(!run.contains(QStringLiteral("Application is hang!!!")), qPrintable(run.right(3000)));
        const QStringList ordered{QStringLiteral("KORBO 2 close is requested"),
                                  QStringLiteral("MainWindow destructing..."),
                                  QStringLiteral("ClockController is finished"),
                                  QStringLiteral("Main form destroyed"),
                                  QStringLiteral("Destroying work context..."), QStringLiteral("KORBO 2 exit.")};
        int at = 0;
        for (const QString &line : ordered) {
            const int found = run.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line + "\n" + run.right(3000)));
            at = found + line.size();
        }
    }

};

KORBO_TEST_GUI_MAIN(TstProgram)
#include "tst_program.moc"
