// Registration of the plug-in folders with the FFGL hosts: the search-path
// file, and each host's configuration file in both dialects over real files
// in a temporary Documents folder, with the operator's answer given by the
// message-box answerer; and the real program's --init registering silently.
#include "services/HostRegistration.h"

#include "app/AppGlobals.h"

#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDomDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// The folder the tests register. The version 6 dialect is given the same path with "64" at the
// end.
const QString Folder = QStringLiteral("/opt/korbo2/ffgl");

// The entry differs from Folder in letter case only and must count as already listed.
const char *const V5Listed = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <video>
        <pluginDirectories>
            <directory path="/OPT/Korbo2/FFGL"/>
        </pluginDirectories>
    </video>
</settings>)";

// Three entries for three outcomes: the old folder is dropped, while the current and the unrelated
// one stay in their order.
const char *const V5ListedAndOld = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <video>
        <pluginDirectories>
            <directory path="/old/KORBO 1/ffgl"></directory>
            <directory path="/opt/korbo2/ffgl"/>
            <directory path="/other/plugins"/>
        </pluginDirectories>
    </video>
</settings>)";

// The empty second list under audio is a decoy: a search for the element by name alone could pick
// it, but only the list inside video may change.
const char *const V5Missing = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <video>
        <pluginDirectories>
            <directory path="/other/plugins"/>
        </pluginDirectories>
    </video>
    <audio><pluginDirectories/></audio>
</settings>)";

// A video element without a list of folders; none is added to it.
const char *const V5NoDirectories = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <video>
        <output width="1920"/>
    </video>
</settings>)";

// The closing video tag lacks its ">", which makes the parser reject the whole file.
const char *const V5Broken = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <video>
        <pluginDirectories>
            <directory path="/other/plugins"/>
        </pluginDirectories>
    </video
</settings>)";

// The other dialect: folders are Value elements in a ParamStrings list. The old entry must give
// way to the new folder and the unrelated one must stay.
const char *const V6Old = R"(<?xml version="1.0" encoding="UTF-8"?>
<Arena>
    <VideoEngine>
        <Params name="Params">
            <ParamStrings name="PluginDirectories">
                <Value value="/other/plugins"/>
                <Value value="/old/korbo/ffgl64"/>
            </ParamStrings>
        </Params>
    </VideoEngine>
</Arena>)";

// The engine element is there but empty, so the elements down to the list have to be created. The
// root is Avenue although the test registers an Arena host: the root's name must not matter.
const char *const V6Empty = R"(<?xml version="1.0" encoding="UTF-8"?>
<Avenue>
    <VideoEngine/>
</Avenue>)";

// Without a VideoEngine element there is no place for the list, and the file must stay as it is.
const char *const V6NoEngine = R"(<?xml version="1.0" encoding="UTF-8"?>
<Arena><Other/></Arena>)";

// The folders a plugin-directories file lists inside its video element.
QStringList videoDirectories(const QByteArray &xml)
{
    // Text that does not parse gives a marker entry, so a damaged file cannot be mistaken for one
    // with an empty list.
    QDomDocument document;
    if (!document.setContent(xml))
        return {QStringLiteral("<not XML>")};
    QStringList folders;
    // firstChildElement on a null element gives another null element, so a file without video or
    // without the list ends in an empty result and needs no checks in between.
    const QDomElement video = document.documentElement().firstChildElement(QStringLiteral("video"));
    const QDomElement list = video.firstChildElement(QStringLiteral("pluginDirectories"));
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        folders << e.attribute(QStringLiteral("path"));
    return folders;
}

// Collects from each ParamStrings element in the document, whatever its name attribute says, so a
// folder written into a second list by mistake would show up as an extra value.
QStringList paramValues(const QByteArray &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return {QStringLiteral("<not XML>")};
    QStringList values;
    const QDomNodeList lists = document.elementsByTagName(QStringLiteral("ParamStrings"));
    for (int i = 0; i < lists.size(); ++i) {
        for (QDomElement e = lists.at(i).firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            values << e.attribute(QStringLiteral("value"));
    }
    return values;
}

// A file that cannot be opened reads as empty. The comparisons with the earlier content still fail
// then, since none of the sample files is empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// HOME points into a temporary folder for the whole run, so the hosts' configuration files are
// found below documents(). Most slots write a sample file there, register, and compare what is on
// disk afterwards.
class TstHostRegistration : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    QTemporaryDir m_home;
    // The real HOME, kept so that cleanupTestCase can put it back.
    QByteArray m_oldHome;

    QString documents() const { return m_home.path() + QStringLiteral("/Documents"); }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toUtf8());
        QDir().mkpath(documents());
        // Guards the real files: QtTest runs no test slot when initTestCase fails, so nothing is
        // registered unless the Documents folder lies in the temporary home.
        QCOMPARE(QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0), documents());
    }
    void cleanupTestCase()
    {
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }
    // Runs before each slot and also before each data row, so no configuration file carries over
    // from one to the next.
    void init() { QDir(documents()).removeRecursively(); QDir().mkpath(documents()); }

    void searchPathsFile()
    {
        const QString folder = HostRegistration::registerFfglAppPaths();
        // The folder sits beside the running executable, which is the test itself here.
        const QString expected = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + "/ffgl";
        QCOMPARE(folder, expected);
        QCOMPARE(HostRegistration::ffglFolder(), expected);
        QCOMPARE(AppGlobals::pluginFolder(), expected);
        QCOMPARE(AppGlobals::applicationFolder(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
        QVERIFY(HostRegistration::appPathsFile().startsWith(m_xdg->configHome()));
        QSettings paths(HostRegistration::appPathsFile(), QSettings::IniFormat);
        // Each host gets both folders in one value with a semicolon between them: for /x/ffgl that
        // is "/x/ffgl;/x/ffgl64".
        QCOMPARE(paths.value("Arena.exe/Path").toString(), expected + ";" + expected + "64");
        QCOMPARE(paths.value("Avenue.exe/Path").toString(), expected + ";" + expected + "64");
    }

    void pluginDirectories_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("answer"); // the operator's answer, when asked
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("after"); // empty: the file is unchanged byte for byte
        const int ok = QMessageBox::Ok;
        const int ignore = QMessageBox::Ignore;
        // Already listed gives false in this dialect, with no question and no write.
        // registerInParamStrings answers true in the same situation.
        QTest::newRow("listed in another case") << QByteArray(V5Listed) << ok << false << 0 << false << QStringList();
        QTest::newRow("listed with an old one")
            << QByteArray(V5ListedAndOld) << ok << false << 0 << true
            << QStringList{"/opt/korbo2/ffgl", "/other/plugins"};
        QTest::newRow("missing, OK") << QByteArray(V5Missing) << ok << false << 1 << true
                                     << QStringList{"/other/plugins", Folder};
        QTest::newRow("missing, Ignore") << QByteArray(V5Missing) << ignore << false << 1 << false << QStringList();
        // Ignore is the prepared answer on purpose: the folder can only be added if no box is
        // shown and the silent run counts as consent.
        QTest::newRow("missing, silent") << QByteArray(V5Missing) << ignore << true << 0 << true
                                         << QStringList{"/other/plugins", Folder};
        // The lone "-" asks for a comparison as XML documents. The question is asked and the
        // result is true, but the content must stay equal; the bytes may differ.
        QTest::newRow("no list, content kept") << QByteArray(V5NoDirectories) << ok << false << 1 << true
                                               << QStringList{"-"};
        QTest::newRow("not well-formed") << QByteArray(V5Broken) << ok << false << 0 << false << QStringList();
    }

    void pluginDirectories()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, answer);
        QFETCH(bool, silent);
        QFETCH(int, questions);
        QFETCH(bool, result);
        QFETCH(QStringList, after);
        const QString path = documents() + "/Resolume Arena 5/preferences/config.xml";
        writeAll(path, before);
        MessageBoxAnswerer boxes;
        // Prepared for the rows without a question too, so an unexpected box shows up in the count
        // below.
        boxes.answerNext(QMessageBox::StandardButton(answer));
        QCOMPARE(HostRegistration::registerInPluginDirectories("Resolume Arena 5", path, Folder, silent), result);
        QCOMPARE(boxes.count(), questions);
        if (questions) {
            QCOMPARE(boxes.last().title, QStringLiteral("Initialization..."));
            QCOMPARE(boxes.last().text, QStringLiteral("Found Resolume Arena 5. \nDo you want to register KORBO 2 FFGL "
                                                       "plug-in for this application?"));
            QCOMPARE(boxes.last().buttons, QMessageBox::Ok | QMessageBox::Ignore);
        }
        const QByteArray written = readAll(path);
        if (after.isEmpty()) {
            QCOMPARE(written, before);
        } else if (after == QStringList{"-"}) {
            QDomDocument a, b;
            // Both texts are parsed and written out by the same code, so differences in how the
            // file was saved, such as the form of empty tags, drop out.
            QVERIFY(a.setContent(before, false) && b.setContent(written, false));
            QCOMPARE(b.toString(), a.toString());
        } else {
            QCOMPARE(videoDirectories(written), after);
            // The other sections stay as they were.
            QCOMPARE(written.count("<pluginDirectories"), before.count("<pluginDirectories"));
        }
    }

    void paramStrings_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("after"); // empty: unchanged
        QTest::newRow("old entry replaced in place")
            << QByteArray(V6Old) << true << QStringList{"/other/plugins", Folder + "64"};
        QTest::newRow("missing params made") << QByteArray(V6Empty) << true << QStringList{Folder + "64"};
        QTest::newRow("no video engine") << QByteArray(V6NoEngine) << false << QStringList();
    }

    void paramStrings()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, result);
        QFETCH(QStringList, after);
        const QString path = documents() + "/Resolume Arena 6/Preferences/config.xml";
        writeAll(path, before);
        MessageBoxAnswerer boxes;
        // One answer for two calls: the second finds the folder listed and must not ask.
        boxes.answerNext(QMessageBox::Ok);
        QCOMPARE(HostRegistration::registerInParamStrings("Resolume Arena 6", path, Folder + "64", false), result);
        const QByteArray written = readAll(path);
        if (after.isEmpty()) {
            QCOMPARE(written, before);
            // No question either, even though an answer is ready: the operator is not asked about
            // a file that cannot take the entry.
            QCOMPARE(boxes.count(), 0);
            return;
        }
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(paramValues(written), after);
        // Listed now: true again, without a question or a write.
        QVERIFY(HostRegistration::registerInParamStrings("Resolume Arena 6", path, Folder + "64", false));
        QCOMPARE(boxes.count(), 1);
        // Byte for byte, so saving the same content again in another layout would fail as well.
        QCOMPARE(readAll(path), written);
    }

    void everyHostAtItsOwnPath()
    {
        // Version 6 under "Preferences", older ones under "preferences";
        // hosts without a file are skipped without a word.
        writeAll(documents() + "/Resolume Avenue 4/preferences/config.xml", V5Missing);
        writeAll(documents() + "/Resolume Arena 6/Preferences/config.xml", V6Empty);
        // The two folders differ in the case of one letter, so this needs a file system that tells
        // them apart; elsewhere this write would replace the file above.
        writeAll(documents() + "/Resolume Arena 6/preferences/config.xml", V5Missing); // not where 6 looks
        MessageBoxAnswerer boxes;
        // One call serves both dialects from the same folder: the version 4 host gets it as given,
        // the version 6 host with "64" added.
        HostRegistration::registerFfglInHostConfigs(Folder, true);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(videoDirectories(readAll(documents() + "/Resolume Avenue 4/preferences/config.xml")),
                 (QStringList{"/other/plugins", Folder}));
        QCOMPARE(paramValues(readAll(documents() + "/Resolume Arena 6/Preferences/config.xml")),
                 QStringList{Folder + "64"});
        QCOMPARE(readAll(documents() + "/Resolume Arena 6/preferences/config.xml"), QByteArray(V5Missing));

        // A normal start asks per host; Ignore leaves the file.
        writeAll(documents() + "/Resolume Avenue 5/preferences/config.xml", V5Missing);
        boxes.answerNext(QMessageBox::Ignore);
        HostRegistration::registerFfglInHostConfigs(Folder, false);
        // One question and not three: the two hosts above have had the folder since the silent
        // run, so only the new file lacks it.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(readAll(documents() + "/Resolume Avenue 5/preferences/config.xml"), QByteArray(V5Missing));
    }

    void programInitRegistersSilently()
    {
        const QString path = documents() + "/Resolume Avenue 5/preferences/config.xml";
        writeAll(path, V5Missing);
        // Settings and log folders of the run's own; the documents stay in
        // the test's home.
        ProgramRun run;
        RunningProgram running;
        QVERIFY2(run.startProgram(running, ProgramStart({QStringLiteral("--init")}).asking().withoutOwnOscPort()),
                 qPrintable(run.startFailure()));
        QProcess &program = running.process;
        // The file is read only after the program has ended, when its writing is done. A question
        // would have nobody to answer it in that process and would keep it from ending.
        QVERIFY(ProgramRun::waitForEnd(program));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Built from the program's own location, because the started program registers the folder
        // beside itself and not the one beside this test.
        const QString ffgl = QDir::toNativeSeparators(QFileInfo(ProgramRun::program()).absolutePath()) + "/ffgl";
        QCOMPARE(videoDirectories(readAll(path)), (QStringList{"/other/plugins", ffgl}));
    }
};

// The class is declared in this source file, so its moc output has to be included below.
KORBO_TEST_GUI_MAIN(TstHostRegistration)
#include "tst_hostregistration.moc"
