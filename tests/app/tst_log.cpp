/*
 * Logs through the real global logger and compares what reaches the log file with the expected
 * layout. A message line holds twelve characters of time, a space, a ten character thread tag, a
 * space, an eight character level, then a colon, a space and the text. The cases share one file
 * and one read offset, so each has to consume the lines it logged before the next one starts. One
 * case runs this same program again as a child process, which recognizes itself by an environment
 * variable and writes into the parent's file.
 */
#include "app/LogCategory.h"
#include "app/Logging.h"
#include "platform/ThreadId.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(lcTestOther, "korbo.test.other")

namespace {

// A non-empty value makes this process a child of twoRunsAppendToOneFile, and the value is the
// text the child logs.
const char *childMarkVar = "KORBO_LOG_CHILD_MARK";

// Matches twelve characters such as 09:05:07.123. With the blank that follows, that is why the
// cases cut lines with mid(13).
QString timePattern()
{
    return QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");
}

} // namespace

// Drives the real global logger: the handler is installed once in
// initTestCase, lines are read back from the file in the temporary data folder.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threadTag_data();
    void threadTag();
    void levelColumn_data();
    void levelColumn();
    void unnamedThreadUsesIdText();
    void multiLineMessages();
    void percentSequencesStayLiteral();
    void criticalAddsLocationLine();
    void fileIsUtf8WithCrLf();
    void rawTextIsWrittenUnchanged();
    void timerFlushesWithoutHelp();
    void concurrentMessagesStayWhole();
    void logFolderPath();
    void twoRunsAppendToOneFile();
    void childRun();
    // Debug mode cannot be switched off again, so this runs last.
    void plainDebugNeedsDebugMode();

private:
    // Lines (without CR LF) appended to the log since the previous call.
    QStringList newLines();
    QString mainTag() const;

    // Stays null in a child process, so check for that before using it.
    std::unique_ptr<TempXdg> m_xdg;
    QString m_path;
    // Counts bytes, not characters, because the file is read as raw UTF-8.
    qint64 m_readOffset = 0;
};

void TestLog::initTestCase()
{
    QCoreApplication::setOrganizationName("SAFFRELL");
    QCoreApplication::setApplicationName("KorboLogTest");
    const bool child = !qEnvironmentVariableIsEmpty(childMarkVar);
    if (!child)
        m_xdg = std::make_unique<TempXdg>();
    // The temporary folders have to be set up before this point, since the path read next must lie
    // inside them.
    setLogFileName("korbo2_log.txt");
    m_path = Logging::instance()->logFile();
    // The logger takes the thread's name from this property. mainTag() expects the same word, so
    // change both together.
    QThread::currentThread()->setProperty("log_thread_name", "Main");
    if (!child) {
        QVERIFY(m_path.startsWith(m_xdg->dataHome() + "/SAFFRELL/KorboLogTest/"));
        QVERIFY(QFile::exists(m_path));
    }
    // Moves the offset past whatever the file already holds, so the first case sees only its own
    // lines.
    newLines();
}

// Flushes, reads from m_readOffset to the end and moves the offset on, so a second call returns
// nothing unless more was logged. If the file cannot be opened, the list is empty and the offset
// stays.
QStringList TestLog::newLines()
{
    flushGlobalLog();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(m_readOffset);
    const QByteArray bytes = file.readAll();
    m_readOffset += bytes.size();
    QStringList lines = QString::fromUtf8(bytes).split("\r\n");
    // Text that ends in CR LF splits into one empty item too many: two lines give three items. An
    // empty read gives one empty item, which is dropped as well.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString TestLog::mainTag() const
{
    return Logging::threadTag("Main", PlatformThread::currentThreadId());
}

// A name is padded or cut to six characters, then a dash and the last three hex digits of the id
// follow: 0x1A4C ends in A4C. Without a name, the whole id is shown as 0x and eight digits. Both
// forms are ten characters wide, which keeps the columns aligned.
void TestLog::threadTag_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QString>("tag");
    QTest::newRow("short name padded left") << "Main" << 0x1A4Cu << "  Main-A4C";
    QTest::newRow("long name cut to six") << "QMLRender" << 0x123u << "QMLRen-123";
    QTest::newRow("six characters") << "NetCom" << 0xBEEFu << "NetCom-EEF";
    QTest::newRow("unnamed gives id text") << "" << 0x1A4Cu << "0x00001A4C";
    QTest::newRow("unnamed, full width id") << "" << 0xDEADBEEFu << "0xDEADBEEF";
}

void TestLog::threadTag()
{
    QFETCH(QString, name);
    QFETCH(quint32, id);
    QFETCH(QString, tag);
    QCOMPARE(Logging::threadTag(name, id), tag);
    QCOMPARE(tag.size(), 10);
}

// The level depends on the category too: a warning is ERROR under MSG but SYS-WRN in the other
// rows. Blanks fill each level up to eight characters.
void TestLog::levelColumn_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::newRow("MSG debug is information") << "MSG" << int(QtDebugMsg) << "        ";
    QTest::newRow("MSG info") << "MSG" << int(QtInfoMsg) << "        ";
    QTest::newRow("MSG warning is an error") << "MSG" << int(QtWarningMsg) << "   ERROR";
    QTest::newRow("other info") << "korbo.test.other" << int(QtInfoMsg) << "        ";
    QTest::newRow("other warning") << "korbo.test.other" << int(QtWarningMsg) << " SYS-WRN";
    QTest::newRow("plain warning") << "default" << int(QtWarningMsg) << " SYS-WRN";
}

// Calls the handler directly, so a row can combine a category name and a type without a category
// object or its filter.
void TestLog::levelColumn()
{
    QFETCH(QString, category);
    QFETCH(int, type);
    QFETCH(QString, level);
    // The context keeps just the pointer, so this array has to live until the handler returns.
    const QByteArray categoryName = category.toLatin1();
    const QString text = QStringLiteral("level check %1").arg(QTest::currentDataTag());
    QMessageLogContext context("file.cpp", 1, "void f()", categoryName.constData());
    Logging::messageHandler(QtMsgType(type), context, text);
    const QStringList lines = newLines();
    QCOMPARE(lines.size(), 1);
    const QRegularExpression layout("^" + timePattern() + " "
                                    + QRegularExpression::escape(mainTag() + " " + level + ": " + text)
                                    + "$");
    QVERIFY2(layout.match(lines.first()).hasMatch(), qPrintable(lines.first()));
}

// The worker sets no log_thread_name, so its tag is the id text. The nine blanks after it are one
// separator and an empty level.
void TestLog::unnamedThreadUsesIdText()
{
    quint32 workerId = 0;
    QThread *worker = QThread::create([&workerId] {
        workerId = PlatformThread::currentThreadId();
        qCDebug(lcMsg) << "from an unnamed thread";
    });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    const QStringList lines = newLines();
    QCOMPARE(lines.size(), 1);
    const QString expected = Logging::threadIdText(workerId) + "         : from an unnamed thread";
    QCOMPARE(lines.first().mid(13), expected);
    QVERIFY(workerId != PlatformThread::currentThreadId());
}

// Each line of a message gets a full head of its own. A line end closing the text yields one more
// line with empty text, and an empty message still yields one line.
void TestLog::multiLineMessages()
{
    qCDebug(lcMsg) << "first\nsecond\nthird";
    QStringList lines = newLines();
    QCOMPARE(lines.size(), 3);
    const QString head = mainTag() + "         : ";
    const QStringList parts {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(QRegularExpression("^" + timePattern() + " $").match(lines[i].left(13)).hasMatch(),
                 qPrintable(lines[i]));
        QCOMPARE(lines[i].mid(13), head + parts[i]);
    }

    qCDebug(lcMsg) << "ends in a line end\n";
    lines = newLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].mid(13), head + "ends in a line end");
    QCOMPARE(lines[1].mid(13), head);

    qCDebug(lcMsg, "%s", "");
    lines = newLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].mid(13), head);
}

// The texts hold markers that QString::arg() and printf would replace, so neither message nor
// prefix may pass through such a step as a format.
void TestLog::percentSequencesStayLiteral()
{
    qCWarning(lcMsg) << "100%1 done, %2 left, %% and %s";
    QThread::currentThread()->setProperty("log_prefix", "[%1] ");
    qCDebug(lcMsg) << "prefixed %1";
    // An invalid QVariant removes the property; otherwise later cases in this thread would get the
    // prefix too.
    QThread::currentThread()->setProperty("log_prefix", QVariant());
    const QStringList lines = newLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].mid(13), mainTag() + "    ERROR: 100%1 done, %2 left, %% and %s");
    QCOMPARE(lines[1].mid(13), mainTag() + "         : [%1] prefixed %1");
}

// A critical message makes two lines, the second with file, line and function. A null file or
// function is written as empty text, which gives "in (:0 )".
void TestLog::criticalAddsLocationLine()
{
    QMessageLogger("src/thing.cpp", 42, "void Thing::run()", "korbo.test.other").critical("broken");
    QMessageLogger(nullptr, 0, nullptr, "MSG").critical("no location");
    const QStringList lines = newLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0].mid(13), mainTag() + " CRITICAL: broken");
    QCOMPARE(lines[1].mid(13), mainTag() + " CRITICAL: in (src/thing.cpp:42 void Thing::run())");
    QCOMPARE(lines[2].mid(13), mainTag() + " CRITICAL: no location");
    QCOMPARE(lines[3].mid(13), mainTag() + " CRITICAL: in (:0 )");
}

// Reads the raw bytes itself, because newLines() would hide both the encoding and the line ends.
void TestLog::fileIsUtf8WithCrLf()
{
    flushGlobalLog();
    const qint64 start = QFileInfo(m_path).size();
    qCDebug(lcMsg) << "Grüße \u2713\ntwo";
    flushGlobalLog();
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    file.seek(start);
    const QByteArray bytes = file.readAll();
    // The literal is split before the e, which is a hex digit and would otherwise be taken into
    // the \x9f escape.
    QVERIFY(bytes.contains(": Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93\r\n"));
    QVERIFY(bytes.endsWith(": two\r\n"));
    QCOMPARE(bytes.count('\n'), 2);
    QCOMPARE(bytes.count("\r\n"), 2);
    // The shared offset still lies before these lines; this moves it on for the next case.
    newLines();
}

// Raw text gets no head but keeps its place among the messages, and without a line end the next
// message continues on its line. newLines() splits at CR LF alone, so three lines come back only
// if the first text's line feed arrives as CR LF.
void TestLog::rawTextIsWrittenUnchanged()
{
    qCDebug(lcMsg) << "before raw";
    Logging::writeRawNow("Application aborted!\n");
    Logging::writeRawNow("no line end: ");
    qCDebug(lcMsg) << "after raw";
    const QStringList lines = newLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(": before raw"));
    QCOMPARE(lines[1], QString("Application aborted!"));
    QVERIFY2(QRegularExpression("^no line end: " + timePattern() + " .*: after raw$")
                 .match(lines[2])
                 .hasMatch(),
             qPrintable(lines[2]));
}

// The waiting macro runs the event loop, so the file can grow without an explicit flush.
// newLines() flushes, so it may only come after that check.
void TestLog::timerFlushesWithoutHelp()
{
    flushGlobalLog();
    const qint64 start = QFileInfo(m_path).size();
    qCDebug(lcMsg) << "written by the timer";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_path).size() > start, 5000);
    QVERIFY(newLines().last().endsWith(": written by the timer"));
}

// Threads may interleave, but the three lines of a message must stay together and each thread's
// messages in order. That makes 4 * 200 * 3 = 2400 lines.
void TestLog::concurrentMessagesStayWhole()
{
    // The pattern below reads the thread number as one digit, so keep this at ten or fewer.
    constexpr int threads = 4;
    constexpr int messages = 200;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.append(QThread::create([t] {
            QThread::currentThread()->setProperty("log_thread_name", QStringLiteral("W%1").arg(t));
            for (int m = 0; m < messages; ++m)
                qCDebug(lcMsg, "w%d m%d a\nw%d m%d b\nw%d m%d c", t, m, t, m, t, m);
        }));
    }
    for (QThread *w : qAsConst(workers))
        w->start();
    // Flush while they log, as the timer would.
    for (int i = 0; i < 20; ++i)
        flushGlobalLog();
    for (QThread *w : qAsConst(workers)) {
        QVERIFY(w->wait(10000));
        delete w;
    }
    const QStringList lines = newLines();
    QCOMPARE(lines.size(), threads * messages * 3);
    QVector<int> nextMessage(threads, 0);
    for (int i = 0; i < lines.size(); i += 3) {
        // Takes all that follows the first ": ". The colons in the time have no blank after them,
        // so they do not split.
        const QString first = lines[i].section(": ", 1);
        const QRegularExpressionMatch m = QRegularExpression("^w(\\d) m(\\d+) a$").match(first);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        const int t = m.captured(1).toInt();
        const int n = m.captured(2).toInt();
        QCOMPARE(n, nextMessage[t]++);
        QCOMPARE(lines[i + 1].section(": ", 1), QStringLiteral("w%1 m%2 b").arg(t).arg(n));
        QCOMPARE(lines[i + 2].section(": ", 1), QStringLiteral("w%1 m%2 c").arg(t).arg(n));
    }
}

void TestLog::logFolderPath()
{
    const QString folder = logFilePath(QString());
    QVERIFY(folder.endsWith("/SAFFRELL/KorboLogTest/"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(logFilePath("korbo2_log.txt"), m_path);
}

// Runs this program twice with only the childRun slot selected. Finding both marks in order shows
// that the second run kept the first one's lines.
void TestLog::twoRunsAppendToOneFile()
{
    newLines();
    for (const char *mark : {"first-run", "second-run"}) {
        QProcess child;
        // Starts from the current environment, so the child inherits the temporary folders and
        // logs to the same file.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childMarkVar, mark);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"childRun"});
        QVERIFY(ProgressWait::waitForEnd(child));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
    const QStringList lines = newLines();
    // indexOf() needs the expression to match the whole item, hence the leading .* for the head.
    const int first = lines.indexOf(QRegularExpression(".*: child run first-run$"));
    const int second = lines.indexOf(QRegularExpression(".*: child run second-run$"));
    QVERIFY2(first >= 0 && second > first, qPrintable(lines.join('\n')));
    // Lines flushed only by the logger's own exit path are there too.
    QVERIFY(lines.indexOf(QRegularExpression(".*: child exit second-run$")) > second);
}

void TestLog::childRun()
{
    const QByteArray mark = qgetenv(childMarkVar);
    // Only the child process of twoRunsAppendToOneFile logs; in the test's
    // own run there is nothing to do (that test checks what the child wrote).
    if (mark.isEmpty())
        return;
    qCDebug(lcMsg) << "child run" << mark.constData();
    flushGlobalLog();
    // Keep this after the last flush, or the parent's check of the exit path proves nothing.
    qCDebug(lcMsg) << "child exit" << mark.constData();
}

// Before debug mode only the lcMsg line of the three arrives. Afterwards a plain debug message is
// written with level D, while the lcMsg line looks the same in both modes.
void TestLog::plainDebugNeedsDebugMode()
{
    qDebug("plain before debug mode");
    qCDebug(lcTestOther) << "category debug before debug mode";
    qCDebug(lcMsg) << "program line";
    QStringList lines = newLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].mid(13), mainTag() + "         : program line");

    Logging::instance()->setDebugMode();
    QVERIFY(Logging::instance()->debugMode());
    qDebug("plain after debug mode");
    qCDebug(lcMsg) << "program line";
    lines = newLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].mid(13), mainTag() + "        D: plain after debug mode");
    QCOMPARE(lines[1].mid(13), mainTag() + "         : program line");
}

KORBO_TEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
