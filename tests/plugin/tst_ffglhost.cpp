#include "render/agent/AgentDescription.h"
#include "render/agent/AgentDescriptionClient.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/RawFields.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSharedMemory>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

// The plug-in library as a video host uses it: our small FFGL host (a
// separate process with its own GLX context and no Qt) loads Korbo2_x64.so,
// makes instances, sets parameters and processes frames; the plug-in starts
// the real editor program, which streams its scene back.

namespace {

const QString hostProgram = QStringLiteral(KORBO_FFGL_HOST);
const QString pluginFile = QStringLiteral(KORBO_PLUGIN_FILE);

// A running process's parent id and command line, from /proc.
struct ProcessInfo
{
    qint64 pid = 0;
    qint64 parent = 0;
    bool zombie = false;
    QStringList arguments;
};

QList<ProcessInfo> childrenOf(qint64 parent)
{
    QList<ProcessInfo> out;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(1).toLongLong() != parent)
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.parent = parent;
        info.zombie = fields.at(0) == "Z";
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            for (const QByteArray &a : cmdline.readAll().split('\0'))
                info.arguments << QString::fromLocal8Bit(a);
        }
        out << info;
    }
    return out;
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The host process and the editors it started, watched while it works.
class TestHost
{
public:
    explicit TestHost(const QString &library = pluginFile,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(hostProgram);
        m_process.setArguments({library, "--size", "64x64"});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }

    ~TestHost()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.write("quit\n");
            if (!ProgressWait::waitForEnd(m_process))
                m_process.kill();
        }
        m_process.waitForFinished(5000);
    }

    bool started() { return ProgressWait::waitForStart(m_process); }
    // What the host (and the plug-in in it) wrote to its error output so far.
    QString errorOutput()
    {
        m_process.waitForReadyRead(100);
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errors;
    }
    qint64 pid() const { return m_process.processId(); }

    // The work of the host and of the editors it started: grows while any
    // of them works; -1 once the host has ended.
    qint64 progress()
    {
        qint64 ticks = ProgressWait::processorTicks(pid());
        if (ticks < 0)
            return -1;
        for (const ProcessInfo &child : childrenOf(pid()))
            ticks += qMax<qint64>(0, ProgressWait::processorTicks(child.pid));
        return ticks;
    }

    // Waits until done() holds, for as long as the host and its editors work
    // towards it (ProgressWait).
    bool waitWhileWorking(const std::function<bool()> &done)
    {
        return ProgressWait::waitWhileProgressing(done, [&] { return progress(); });
    }

    // One command; the text after "ok<tab>", or "error: ..." / "no answer"
    // (the host has ended, or it and its editors stopped working without
    // answering: ProgressWait).
    QString cmd(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        const bool answered = ProgressWait::waitWhileProgressing(
            [&] {
                poll();
                m_process.waitForReadyRead(10);
                return m_process.canReadLine();
            },
            [&] { return progress(); });
        if (!answered) {
            qWarning().noquote() << "host output:" << m_process.readAllStandardError().right(4000);
            return QStringLiteral("no answer");
        }
        const QString reply = QString::fromUtf8(m_process.readLine()).chopped(1);
        poll();
        if (reply.startsWith("ok\t"))
            return reply.mid(3);
        return QStringLiteral("error: ") + reply;
    }

    // Notes every editor process the host has running now.
    void poll()
    {
        // A child caught between fork and exec still shows the host's own
        // command line: the latest one seen counts.
        for (const ProcessInfo &child : childrenOf(pid())) {
            if (!child.zombie && !child.arguments.isEmpty() && !child.arguments.first().isEmpty())
                m_seen.insert(child.pid, child.arguments);
        }
    }

    // Editors started with exactly these arguments after the program.
    QList<qint64> editorsStartedWith(const QStringList &arguments)
    {
        poll();
        QList<qint64> out;
        for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) {
            if (it.value().mid(1, arguments.size()) == arguments)
                out << it.key();
        }
        return out;
    }

    QList<qint64> runningEditors()
    {
        QList<qint64> out;
        for (const ProcessInfo &child : childrenOf(pid())) {
            if (!child.zombie)
                out << child.pid;
        }
        poll();
        return out;
    }

    // Runs frames of instance h until pixel (x, y) reads rgba, for as long
    // as the host and its editors work towards it (ProgressWait).
    bool frameUntilPixel(int h, int x, int y, const QString &rgba)
    {
        return ProgressWait::waitWhileProgressing(
            [&] {
                cmd(QStringLiteral("frame %1").arg(h));
                return cmd(QStringLiteral("pixel %1 %2").arg(x).arg(y)) == rgba;
            },
            [&] { return progress(); });
    }

private:
    QProcess m_process;
    QMap<qint64, QStringList> m_seen;
    QString m_errors;
};

// The project's agents table as the program reads it: raw bytes, under the lock.
QByteArray agentsTable(const QString &project)
{
    QSharedMemory table(AgentDescriptionClient::segmentName(project));
    if (!table.attach(QSharedMemory::ReadOnly))
        return QByteArray();
    if (!table.lock())
        return QByteArray();
    const QByteArray bytes(static_cast<const char *>(table.constData()), table.size());
    table.unlock();
    return bytes;
}

QList<int> usedSlots(const QByteArray &table)
{
    QList<int> used;
    for (int i = 0; i * 176 + 176 <= table.size(); ++i) {
        if (i32(table, i * 176) != 0)
            used << i;
    }
    return used;
}

QString uniqueProject(const char *stem)
{
    static int counter = 0;
    return QStringLiteral("%1%2x%3").arg(QLatin1String(stem)).arg(getpid()).arg(++counter);
}

// The plug-in copied beside a stand-in editor: a script that notes its
// arguments in "starts" and then waits (a raise request ends at once); a
// silent load ("--agent-load") ends by itself once endSilentLoad() says so,
// as the program's ends once its scene is sent; for the project "stubborn"
// it ignores the close request.
class FakeEditorLayout
{
public:
    FakeEditorLayout()
    {
        QDir(m_dir.path()).mkpath("plugins");
        QFile::copy(pluginFile, library());
        QFile script(m_dir.filePath("Korbo2Vuze"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\n"
                         "echo \"$@\" >> \"$(dirname \"$0\")/starts\"\n"
                         "[ \"$1\" = --raise-window ] && exit 0\n"
                         "[ \"$2\" = stubborn ] && trap '' TERM\n"
                         "if [ \"$1\" = --agent-load ]; then\n"
                         "  while [ ! -e \"$(dirname \"$0\")/loaded-$2\" ]; do sleep 0.05; done\n"
                         "  exit 0\n"
                         "fi\n"
                         "exec sleep 120\n");
        }
        script.close();
        QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString library() const { return m_dir.filePath("plugins/Korbo2_x64.so"); }
    // The silent load of that project ends.
    void endSilentLoad(const QString &project) const
    {
        QFile file(m_dir.filePath("loaded-" + project));
        file.open(QIODevice::WriteOnly);
    }
    QByteArray starts() const
    {
        QFile file(m_dir.filePath("starts"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TstFfglHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;

public:
    // The waits for the host and its editors follow their progress.
    TstFfglHost() { ProgressWait::allowLongTestFunctions(); }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        QVERIFY(QFile::exists(hostProgram));
        QVERIFY(QFile::exists(pluginFile));
    }

    void parametersAndCapabilitiesAsTheHostSeesThem()
    {
        TestHost host;
        QVERIFY(host.started());
        QCOMPARE(host.cmd("info"), QString("id=SKB2\tname=Saffrell KORBO2\tapi=1.0\ttype=0\tversion=1.0\t"
                                           "description=Saffrell KORBO PRO/VUZE 2.3.0\t"
                                           "about=KORBO 2 projection mapping by SAFFRELL\textsize=0"));
        QCOMPARE(host.cmd("count"), QString("5"));
        QCOMPARE(host.cmd("param 0"), QString("name=Open editor\ttype=1\tdefault=0"));
        QVERIFY(host.cmd("param 1").contains(QRegularExpression(
            "^name=Project name\ttype=100\tdefault=[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")));
        QCOMPARE(host.cmd("param 2"), QString("name=Position name\ttype=100\tdefault=Korbo 1"));
        QCOMPARE(host.cmd("param 3"), QString("name=Show input\ttype=0\tdefault=0"));
        QCOMPARE(host.cmd("param 4"), QString("name=Black BG\ttype=0\tdefault=0"));
        QVERIFY(host.cmd("param 5").startsWith("name=<null>\ttype=4294967295"));
        // Capabilities: OpenGL processing, no time, exactly one input.
        const QList<QPair<int, QString>> caps = {{4, "1"}, {5, "0"}, {10, "1"}, {11, "1"}, {0, "0"}, {3, "0"}};
        for (const auto &cap : caps)
            QCOMPARE(host.cmd(QStringLiteral("caps %1").arg(cap.first)), cap.second);

        QCOMPARE(host.cmd("new"), QString("0"));
        QVERIFY(host.cmd("get 0 1").contains(QRegularExpression("^text=[0-9a-f-]{36}$")));
        QCOMPARE(host.cmd("get 0 0"), QString("value=0"));
        QCOMPARE(host.cmd("set 0 0 1"), QString("0")); // before the first frame: logged only
        QCOMPARE(host.cmd("get 0 0"), QString("value=0"));
        QCOMPARE(host.cmd("get 0 3"), QString("value=0"));
        QCOMPARE(host.cmd("set 0 3 1"), QString("0"));
        QCOMPARE(host.cmd("get 0 3"), QString("value=1"));
        QCOMPARE(host.cmd("set 0 4 1"), QString("0"));
        QCOMPARE(host.cmd("get 0 4"), QString("value=1"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(host.cmd(QStringLiteral("display 0 %1").arg(i)), QString("<null>"));
        const QString failure = QString::number(0xFFFFFFFFu);
        QCOMPARE(host.cmd("set 0 7 1"), failure); // no such parameter
        QCOMPARE(host.cmd("time 0"), failure);
        QCOMPARE(host.cmd("status 0 0"), QString("1"));
        QCOMPARE(host.cmd("status 0 1"), failure);
        QCOMPARE(host.cmd("noinput 0"), failure);
        QCOMPARE(host.cmd("text 0 2 Left wall"), QString("0"));
        QCOMPARE(host.cmd("get 0 2"), QString("text=Left wall"));
        QCOMPARE(host.cmd("nulltext 0 2"), QString("0"));
        QCOMPARE(host.cmd("get 0 2"), QString("text="));
        QCOMPARE(host.cmd("delete 0"), QString("0"));
        QCOMPARE(host.cmd("get 0 0"), QString("error: error\tno instance"));
        QVERIFY(host.runningEditors().isEmpty()); // no frame, no editor
    }

    // No editor beside the plug-in and none in the settings: the host's first
    // instance comes up while a dialog tells the user, once for the process,
    // and the log says it as a warning once.
    void noEditorIsToldOnceWhileTheHostGoesOn()
    {
        QTemporaryDir layout, desktop, config;
        QDir(layout.path()).mkpath("plugins");
        const QString library = layout.filePath("plugins/Korbo2_x64.so");
        QVERIFY(QFile::copy(pluginFile, library));
        // A stand-in dialog: notes its arguments, stays up until released.
        QFile dialog(desktop.filePath("zenity"));
        QVERIFY(dialog.open(QIODevice::WriteOnly));
        dialog.write("#!/bin/sh\n"
                     "PATH=/usr/bin:/bin\n"
                     "d=\"$(dirname \"$0\")\"\n"
                     "printf '%s|' \"$@\" >> \"$d/shown\"; echo >> \"$d/shown\"\n"
                     "i=0\n"
                     "while [ ! -e \"$d/release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                     "echo closed > \"$d/closed\"\n");
        dialog.close();
        QVERIFY(dialog.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", desktop.path());
        environment.insert("XDG_CONFIG_HOME", config.path()); // no "editor" setting
        environment.remove("WAYLAND_DISPLAY");
        QVERIFY(environment.contains("DISPLAY"));

        {
            TestHost host(library, environment);
            QVERIFY(host.started());
            QCOMPARE(host.cmd("new"), QString("0"));
            QFile shown(desktop.filePath("shown"));
            QVERIFY(host.waitWhileWorking([&] { return shown.exists() && shown.size() > 0; }));
            QVERIFY(!QFile::exists(desktop.filePath("closed"))); // the instance came up under the open dialog
            QCOMPARE(host.cmd("new"), QString("1"));
            QCOMPARE(host.cmd("frame 1"), QString("0"));
            QCOMPARE(host.cmd("set 1 0 1"), QString("0")); // "Open editor": there is none to open
            QCOMPARE(host.cmd("frame 1"), QString("0"));
            QVERIFY(host.runningEditors().isEmpty()); // the dialog runs on its own, not as the host's child
            QCOMPARE(host.errorOutput().count("Korbo2 Editor not found"), 1);
            QVERIFY(shown.open(QIODevice::ReadOnly));
            QCOMPARE(shown.readAll(), QByteArray("--warning|--title| initialize|--text|Saffrell  Editor not found.\n"
                                                 "May need to reinstall .|\n"));
        }
        QFile release(desktop.filePath("release"));
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(desktop.filePath("closed")), 10000);
    }

    void firstFrameStartsTheEditorAndTheSecondDrawsTheScene()
    {
        TestHost host;
        QVERIFY(host.started());
        const QString project = uniqueProject("first");
        QCOMPARE(host.cmd("new"), QString("0"));
        QCOMPARE(host.cmd("text 0 1 " + project), QString("0"));
        QVERIFY(host.editorsStartedWith({"--agent-load", project}).isEmpty());

        QCOMPARE(host.cmd("fill 0 0 255 255"), QString());
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        QCOMPARE(host.cmd("pixel 32 32"), QString("0 0 255 255")); // nothing drawn
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        QCOMPARE(host.cmd("pixel 32 32"), QString("0 0 0 0")); // cleared: drawn, no scene yet

        // The second frame wrote the instance's slot.
        QByteArray table;
        QVERIFY(host.waitWhileWorking([&] { return !usedSlots(table = agentsTable(project)).isEmpty(); }));
        QCOMPARE(usedSlots(table), QList<int>{0});
        QVERIFY(i32(table, 4) != 0);
        QCOMPARE(table.mid(8, 8), QByteArray("Korbo 1\0", 8));
        QCOMPARE(i32(table, 8 + 128), 0);  // viewport x
        QCOMPARE(i32(table, 8 + 132), 0);  // y
        QCOMPARE(i32(table, 8 + 136), 63); // right
        QCOMPARE(i32(table, 8 + 140), 63); // bottom
        for (int offset : {144, 148, 152, 156})
            QCOMPARE(i32(table, 8 + offset), 64);
        QCOMPARE(table.mid(8 + 160, 8), QByteArray(8, '\0'));

        // The editor was started silently for the project; its scene (the new
        // project's one slice over the whole output, showing the host's input)
        // is drawn once it arrives.
        QVERIFY(host.frameUntilPixel(0, 32, 32, "255 0 0 255"));
        QCOMPARE(host.editorsStartedWith({"--agent-load", project}).size(), 1);
        QCOMPARE(host.cmd("delete 0"), QString("0"));
    }

    void instancesOfOneProjectShareOneEditorAndTheLastEndsIt()
    {
        TestHost host;
        QVERIFY(host.started());
        const QString project = uniqueProject("shared");
        QCOMPARE(host.cmd("new"), QString("0"));
        QCOMPARE(host.cmd("new"), QString("1"));
        QCOMPARE(host.cmd("text 0 1 " + project), QString("0"));
        QCOMPARE(host.cmd("text 1 1 " + project), QString("0"));
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        QCOMPARE(host.cmd("frame 1"), QString("0")); // the project's editor runs already
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        QCOMPARE(host.cmd("frame 1"), QString("0"));
        // The context sharing the host's objects was made and taken by the
        // loading thread (through the X library that libGL brought along).
        QVERIFY(host.errorOutput().contains("initGLContext for loading thread"));
        QVERIFY2(!host.errorOutput().contains("shared context is failed"), qPrintable(host.errorOutput().right(2000)));

        // Two slots of one table, with different agent ids.
        QByteArray table;
        host.waitWhileWorking([&] { return usedSlots(table = agentsTable(project)) == QList<int>{0, 1}; });
        QCOMPARE(usedSlots(table), (QList<int>{0, 1}));
        QVERIFY(i32(table, 4) != i32(table, 176 + 4));

        // The silent editor loads, sends and ends by itself.
        QVERIFY(host.waitWhileWorking([&] { return host.editorsStartedWith({"--agent-load", project}).size() == 1; }));
        QVERIFY(host.waitWhileWorking([&] { return host.runningEditors().isEmpty(); }));
        QCOMPARE(host.editorsStartedWith({"--agent-load", project}).size(), 1);

        // "Open editor" starts the editor with its window; asked again from
        // the other instance it starts no second one.
        QCOMPARE(host.cmd("set 0 0 1"), QString("0"));
        QVERIFY(host.waitWhileWorking([&] { return host.editorsStartedWith({"--agent", project}).size() == 1; }));
        const qint64 editor = host.editorsStartedWith({"--agent", project}).first();
        QCOMPARE(host.cmd("set 1 0 1"), QString("0"));
        QCOMPARE(host.cmd("set 0 0 0"), QString("0")); // off does nothing
        QTest::qWait(1000);
        QCOMPARE(host.runningEditors(), QList<qint64>{editor});
        QCOMPARE(host.editorsStartedWith({"--agent", project}).size(), 1);

        QCOMPARE(host.cmd("delete 0"), QString("0"));
        QVERIFY(!processGone(editor));
        QCOMPARE(host.cmd("delete 1"), QString("0")); // the last instance of the project
        QVERIFY(processGone(editor));
        QVERIFY(host.runningEditors().isEmpty());
    }

    // An editor that ignores the close request is killed once the grace time
    // is over. "Open editor" before the first frame starts nothing.
    void anEditorThatIgnoresTheCloseIsKilledAfterTheGraceTime()
    {
        FakeEditorLayout layout;
        TestHost host(layout.library());
        QVERIFY(host.started());
        QCOMPARE(host.cmd("new"), QString("0"));
        QCOMPARE(host.cmd("set 0 0 1"), QString("0")); // not ready before its first frame
        QCOMPARE(host.cmd("text 0 1 stubborn"), QString("0"));
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        const QByteArray started("--agent-load stubborn\n");
        host.waitWhileWorking([&] { return layout.starts() == started && host.runningEditors().size() == 1; });
        QCOMPARE(layout.starts(), started);
        QCOMPARE(host.runningEditors().size(), 1);
        const qint64 pid = host.runningEditors().first();

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(host.cmd("delete 0"), QString("0"));
        QVERIFY2(timer.elapsed() >= 4500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(processGone(pid));
        QCOMPARE(layout.starts(), QByteArray("--agent-load stubborn\n"));
    }

    // "Open editor" while the silent load still runs (it has no window to
    // bring forward) opens the editor with its window once the load has
    // ended. Asked again while that editor runs, it starts no second one:
    // the plug-in has the editor program raise the running editor's window.
    void openEditorDuringTheSilentLoadOpensItAfterwardsAndThenRaisesIt()
    {
        FakeEditorLayout layout;
        TestHost host(layout.library());
        QVERIFY(host.started());
        QCOMPARE(host.cmd("new"), QString("0"));
        QCOMPARE(host.cmd("text 0 1 alpha"), QString("0"));
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        QVERIFY(host.waitWhileWorking([&] { return host.runningEditors().size() == 1; }));
        const qint64 silent = host.runningEditors().first();
        QCOMPARE(host.cmd("set 0 0 1"), QString("0"));
        // The request has reached the editor link (its second start) while
        // the load still runs.
        QVERIFY(host.waitWhileWorking([&] { return host.errorOutput().count("StartEditor start") == 2; }));
        QVERIFY(!processGone(silent));
        layout.endSilentLoad("alpha");
        QVERIFY(host.waitWhileWorking([&] { return layout.starts().contains("--agent alpha\n"); }));
        QCOMPARE(layout.starts(), QByteArray("--agent-load alpha\n--agent alpha\n"));
        QVERIFY(processGone(silent));
        QVERIFY(host.waitWhileWorking([&] { return host.runningEditors().size() == 1; }));
        const qint64 editor = host.runningEditors().first();
        QVERIFY(editor != silent);

        QCOMPARE(host.cmd("set 0 0 1"), QString("0"));
        QVERIFY(host.waitWhileWorking([&] { return layout.starts().contains("--raise-window"); }));
        QCOMPARE(layout.starts(),
                 "--agent-load alpha\n--agent alpha\n--raise-window " + QByteArray::number(editor) + "\n");
        QCOMPARE(host.runningEditors(), QList<qint64>{editor});
        QCOMPARE(host.cmd("delete 0"), QString("0"));
        QVERIFY(processGone(editor));
    }

    // A rename after the first frame releases the old project (its editor
    // closes with its last instance) and starts the new project's editor
    // silently; setting the current name again starts nothing.
    void renameAfterTheFirstFrameStartsTheNewProjectsEditor()
    {
        FakeEditorLayout layout;
        TestHost host(layout.library());
        QVERIFY(host.started());
        QCOMPARE(host.cmd("new"), QString("0"));
        QCOMPARE(host.cmd("text 0 1 alpha"), QString("0"));
        QCOMPARE(host.cmd("frame 0"), QString("0"));
        const QByteArray started("--agent-load alpha\n");
        host.waitWhileWorking([&] { return layout.starts() == started && host.runningEditors().size() == 1; });
        QCOMPARE(layout.starts(), started);
        QCOMPARE(host.runningEditors().size(), 1);
        const qint64 alpha = host.runningEditors().first();

        QCOMPARE(host.cmd("text 0 1 beta"), QString("0"));
        QVERIFY(processGone(alpha));
        host.waitWhileWorking([&] { return layout.starts() == "--agent-load alpha\n--agent-load beta\n"; });
        QCOMPARE(layout.starts(), QByteArray("--agent-load alpha\n--agent-load beta\n"));
        QCOMPARE(host.cmd("text 0 1 beta"), QString("0"));
        QCOMPARE(host.cmd("get 0 1"), QString("text=beta"));
        QTest::qWait(500);
        QCOMPARE(layout.starts(), QByteArray("--agent-load alpha\n--agent-load beta\n"));
        QCOMPARE(host.cmd("delete 0"), QString("0"));
    }
};

KORBO_TEST_GUILESS_MAIN(TstFfglHost)
#include "tst_ffglhost.moc"
