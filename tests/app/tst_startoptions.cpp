/*
 * Checks how command-line arguments become a StartOptions value, how a stored decoder thread count
 * gives way to one from the command line, and how the start parameter map is turned into bytes and
 * read back. The argument tests go through one helper that builds a fresh parser per call, so no
 * option carries over from one row to the next. The thread count test works on state outside the
 * test object, a global count and a settings key, so its steps depend on their order.
 */
#include "app/SettingsStore.h"
#include "app/StartOptions.h"
#include "app/StartParameters.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCommandLineParser>

class TstStartOptions : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

    // Returns the options even when parsing failed; a caller that cares about failure has to pass
    // ok.
    static StartOptions parse(const QStringList &args, bool *ok = nullptr)
    {
        QCommandLineParser parser;
        addCommandLineOptions(parser);
        // QCommandLineParser skips the first list element as the program name, so without it the
        // first real argument would be lost.
        const bool parsed = parser.parse(QStringList{"Korbo2Vuze"} + args);
        if (ok)
            *ok = parsed;
        return readStartOptions(parser);
    }

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("display");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("agentLoad");
        QTest::addColumn<QString>("file");

        QTest::newRow("nothing") << QStringList{} << 0 << false << -1 << "" << false << "";
        QTest::newRow("display without opendisplay")
            << QStringList{"--displaynumber", "3"} << 0 << false << -1 << "" << false << "";
        // The number on the command line counts from 1 and the index from 0, so 3 becomes 2.
        QTest::newRow("display 3 with opendisplay")
            << QStringList{"--opendisplay", "--displaynumber", "3"} << 2 << false << -1 << "" << false << "";
        QTest::newRow("opendisplay default number")
            << QStringList{"--opendisplay"} << 0 << false << -1 << "" << false << "";
        QTest::newRow("display 0 refused")
            << QStringList{"--opendisplay", "--displaynumber", "0"} << 0 << true << -1 << "" << false << "";
        QTest::newRow("negative display refused like 0")
            << QStringList{"--opendisplay", "--displaynumber", "-2"} << 0 << true << -1 << "" << false << "";
        QTest::newRow("display not a number")
            << QStringList{"--opendisplay", "--displaynumber", "two"} << 0 << true << -1 << "" << false << "";
        QTest::newRow("vcodec threads") << QStringList{"--vcodecThreads", "4"} << 0 << false << 4 << "" << false << "";
        // A value that is no number gives 0, which differs from the -1 of an option that was not
        // given.
        QTest::newRow("vcodec threads not a number")
            << QStringList{"--vcodecThreads", "many"} << 0 << false << 0 << "" << false << "";
        QTest::newRow("agent") << QStringList{"--agent", "A"} << 0 << false << -1 << "A" << false << "";
        QTest::newRow("agent-load wins over agent")
            << QStringList{"--agent", "A", "--agent-load", "B"} << 0 << false << -1 << "B" << true << "";
        QTest::newRow("first positional file only")
            << QStringList{"one.kbo", "two.kbo"} << 0 << false << -1 << "" << false << "one.kbo";
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, display);
        QFETCH(bool, warns);
        QFETCH(int, threads);
        QFETCH(QString, key);
        QFETCH(bool, agentLoad);
        QFETCH(QString, file);
        // The expected message has to be registered before the parse that emits it. QTest fails
        // the row if the warning does not come, so this also proves that it is logged.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, "displaynumber: Display number is not valid");
        bool ok = false;
        const StartOptions o = parse(args, &ok);
        // Parsing succeeds for bad numbers too: the parser only needs a value to be there, and the
        // number is judged later, in readStartOptions.
        QVERIFY(ok);
        QCOMPARE(o.displayIndex, display);
        QCOMPARE(o.videoDecoderThreads, threads);
        QCOMPARE(o.agentKey, key);
        QCOMPARE(o.agentLoad, agentLoad);
        QCOMPARE(o.projectFile, file);
    }

    void undeclaredOrIncompleteOptionsFailToParse()
    {
        for (const QStringList &args : {QStringList{"--help"}, QStringList{"--bogus"}, QStringList{"--agent"},
                                        QStringList{"-v"}}) {
            // Starts as true, so only a real failure reported by the parser can make the check
            // pass.
            bool ok = true;
            parse(args, &ok);
            QVERIFY2(!ok, qPrintable(args.join(' ')));
        }
    }

    void decoderThreadsFromSettings()
    {
        auto store = SettingsStore::instance();
        // Neither given: stays -1.
        setVideoDecoderThreads(-1);
        applyStoredDecoderThreads(*store);
        QCOMPARE(videoDecoderThreads(), -1);
        // Stored only.
        store->setValue("VTHREADS", 2);
        // The count is still -1 from the step above, which is what lets the stored 2 take effect.
        applyStoredDecoderThreads(*store);
        QCOMPARE(videoDecoderThreads(), 2);
        // The command line wins over the stored value.
        setVideoDecoderThreads(parse({"--vcodecThreads", "4"}).videoDecoderThreads);
        // VTHREADS still holds 2 here, so a result of 4 shows that a count already set is left
        // alone.
        applyStoredDecoderThreads(*store);
        QCOMPARE(videoDecoderThreads(), 4);
        store->remove("VTHREADS");
        setVideoDecoderThreads(-1);
    }

    // Bytes written out by hand: count, then pairs from the greatest key down,
    // each string as a u32 byte length and UTF-16 big-endian code units.
    void parametersBlobLayout()
    {
        QMap<QString, QString> map;
        map.insert("AUTOLOAD", "");
        map.insert("STYLE", "2");
        QByteArray hand;
        auto u32 = [&hand](quint32 v) {
            // Highest byte first: the count 2 becomes 00 00 00 02.
            for (int shift = 24; shift >= 0; shift -= 8)
                hand.append(char((v >> shift) & 0xFF));
        };
        auto str = [&](const QString &s) {
            // A null string is only the marker length with no bytes after it, which keeps it apart
            // from an empty string of length 0.
            if (s.isNull()) {
                u32(0xFFFFFFFFu);
                return;
            }
            // The length counts bytes, not characters: "STYLE" has 5 code units and is written as
            // 10.
            u32(quint32(s.size() * 2));
            for (QChar c : s) {
                hand.append(char(c.unicode() >> 8));
                hand.append(char(c.unicode() & 0xFF));
            }
        };
        u32(2);
        str("STYLE");
        str("2");
        str("AUTOLOAD");
        str(QString("")); // empty, not null: length 0
        // The whole blob is 48 bytes: 4 for the count, 14 + 6 for the STYLE pair and 20 + 4 for
        // the AUTOLOAD pair. Hex keeps a mismatch readable in the test output.
        QCOMPARE(StartParameters::write(map).toHex(), hand.toHex());
        QCOMPARE(StartParameters::read(hand), map);
        QCOMPARE(StartParameters::styleIndex(map), 2);
    }

    void parametersReaderRefusesBrokenValues()
    {
        QMap<QString, QString> map;
        map.insert("AUTOLOAD", "/x/show.kbo");
        map.insert("STYLE", "3");
        map.insert("projectfolder", "/x");
        // Lower case sorts after upper case, so projectfolder is written first and AUTOLOAD last;
        // the cut below therefore falls inside "/x/show.kbo".
        const QByteArray good = StartParameters::write(map);
        QCOMPARE(StartParameters::read(good), map);

        // Cut inside the last pair: the reader drops everything it read.
        QVERIFY(StartParameters::read(good.left(good.size() - 3)).isEmpty());
        // A count far beyond the bytes that follow allocates nothing and reads nothing.
        QByteArray hugeCount = good;
        // Changes the highest byte of the count, so 3 becomes 0x7F000003, more than two thousand
        // million pairs.
        hugeCount[0] = char(0x7F);
        QVERIFY(StartParameters::read(hugeCount).isEmpty());
        QVERIFY(StartParameters::read(QByteArray()).isEmpty());
        // One byte is too short for the four-byte count. The explicit length is needed because the
        // literal alone would end at its zero byte.
        QVERIFY(StartParameters::read(QByteArray("\x00", 1)).isEmpty());

        QMap<QString, QString> style;
        style.insert("STYLE", "dark");
        // Text that is no number and a missing STYLE key both fall back to index 0.
        QCOMPARE(StartParameters::styleIndex(style), 0);
        QCOMPARE(StartParameters::styleIndex({}), 0);
    }
};

KORBO_TEST_GUILESS_MAIN(TstStartOptions)
#include "tst_startoptions.moc"
