// The update check against a real HTTP endpoint on the loopback: the version
// packing, the request it sends, which replies announce an update, and the
// package fetched and handed to the desktop only as the caller asks.
#include "services/UpdaterSupport.h"

#include "app/SettingsStore.h"
#include "services/AboutWindow.h"

#include "tests/support/HttpSink.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Wraps one package entry in the nesting the updater walks: platform, then edition, then
// architecture. The edition defaults to the one most tests set on the updater, and passing another
// one builds a reply that holds nothing for it.
QByteArray replyFor(const QByteArray &entry, const QByteArray &edition = "Vuze")
{
    return "{\"Linux\":{\"" + edition + "\":{\"x64\":" + entry + "}}}";
}

// Receives the files the program hands to the desktop.
class FileCatcher : public QObject
{
    Q_OBJECT
public:
    // The handler is registered for the whole process, so while this object lives a file URL
    // opened through QDesktopServices lands in urls and starts no desktop program. Qt calls the
    // method by its name, which is why open has to stay a slot spelled exactly like the string.
    FileCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// A web endpoint on the loopback that answers the first request of each
// connection with a 200 and then keeps sending spaces: as fast as the client
// takes them, or one every 100 ms. It stops by itself after capBytes or when
// the client goes away.
class EndlessReply : public QTcpServer
{
public:
    enum Pace { Flood, Trickle };
    // Everything runs on the test's own thread: accepting, reading and pumping happen only while
    // the event loop turns, which the QTRY macros see to while they wait.
    EndlessReply(Pace pace, const QByteArray &extraHeader = QByteArray())
    {
        connect(this, &QTcpServer::newConnection, this, [this, pace, extraHeader] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pace, extraHeader] {
                    m_request += socket->readAll();
                    // A request may arrive in several pieces, so nothing is answered until the
                    // blank line that ends its headers is in. The property on the socket keeps
                    // later data from starting a second pump on the same connection.
                    if (!m_request.contains("\r\n\r\n") || socket->property("answering").toBool())
                        return;
                    socket->setProperty("answering", true);
                    // Without a Content-Length an HTTP/1.0 body ends only when the connection
                    // closes, so the client cannot know how much is still to come. extraHeader
                    // must bring its own line ending, because the last CRLF here is the blank line
                    // that closes the headers.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n" + extraHeader + "\r\n");
                    // The socket owns the timer, so the pump cannot outlive the connection it
                    // writes to.
                    auto *pump = new QTimer(socket);
                    connect(pump, &QTimer::timeout, socket, [this, socket, pace, pump] {
                        if (sentBytes >= capBytes || socket->state() != QAbstractSocket::ConnectedState) {
                            pump->stop();
                            socket->disconnectFromHost();
                            return;
                        }
                        const QByteArray chunk(pace == Flood ? 16384 : 1, ' ');
                        // Skips a tick while more than 256 KiB wait to be sent. This bounds the
                        // server's own memory when the client stops reading, and keeps sentBytes
                        // at most one chunk plus that backlog ahead of what has left the socket's
                        // buffer.
                        if (pace == Flood && socket->bytesToWrite() > 262144)
                            return;
                        sentBytes += socket->write(chunk);
                    });
                    // Flooding offers up to 16 KiB per millisecond tick, while trickling comes to
                    // about ten bytes a second.
                    pump->start(pace == Flood ? 1 : 100);
                });
            }
        });
        // No port is given, so the system picks a free one. url() reads it back and is meaningful
        // only once this call has succeeded.
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/s/updateinfo.php").arg(serverPort()); }

    // 256 MiB. The tests demand that less than a quarter of it, 64 MiB, was sent, which tells a
    // client that hung up from a server that ran to its end.
    static constexpr qint64 capBytes = 256LL * 1024 * 1024;
    qint64 sentBytes = 0;
    int disconnects = 0;

private:
    QByteArray m_request;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot named like another with _data added supplies
// the rows for it. Each test builds its own updater and server, while the TempXdg and the
// SettingsStore are shared by all of them.
class TstUpdaterSupport : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase() { m_xdg = std::make_unique<TempXdg>(); }
    void cleanupTestCase() { m_xdg.reset(); }

    // The rows fix the layout of the packed number: the first part starts at bit 28, the second at
    // bit 24 and the build fills the low bits. So 2.3.0.2790 is 0x23000000 + 2790 = 587205350, and
    // the next build is one more.
    void packing_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<quint32>("packed");
        QTest::newRow("own version") << "2.3.0.2790" << quint32(587205350);
        QTest::newRow("next build") << "2.3.0.2791" << quint32(0x23000AE7);
        // The second part has four bits: 16 is binary 10000, its low four bits are zero, and the
        // overflow must not spill into the first part.
        QTest::newRow("minor of 16 keeps its low bits") << "2.16.0.0" << quint32(0x20000000);
        // Anything but four parts packs to 0, which is below every real version and so can never
        // announce an update.
        QTest::newRow("three parts") << "2.3.0" << quint32(0);
        QTest::newRow("five parts") << "2.3.0.1.1" << quint32(0);
        // A part that is no number counts as 0 while the others keep their places, unlike a wrong
        // number of parts, which voids the whole version.
        QTest::newRow("not a number") << "2.x.0.1" << quint32(0x20000001);
        // The empty part still counts as a part. If it were dropped while splitting, three parts
        // would be left and the result would be 0.
        QTest::newRow("empty part") << "3..0.0" << quint32(0x30000000);
    }

    void packing()
    {
        QFETCH(QString, version);
        QFETCH(quint32, packed);
        QCOMPARE(packVersion(version), packed);
    }

    void packedOrder()
    {
        // Large lower parts must not outweigh the first one. The comparison also has to stay
        // unsigned, since a first part of 8 or more sets the top bit.
        QVERIFY(packVersion("3.0.0.0") > packVersion("2.9.255.65535"));
        QVERIFY(packVersion("2.3.0.2791") > packVersion("2.3.0.2790"));
        QVERIFY(!(packVersion("2.3.0.2789") > packVersion("2.3.0.2790")));
        // The query carries the program's own version in its packed form, written in decimal.
        QCOMPARE(UpdaterSupport::programQuery(), QStringLiteral("v=587205350;p=KORBO2Vuze(64bits)"));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("dateValid");
        QTest::newRow("newer build") << replyFor("{\"Version\":\"2.3.0.2791\",\"Status\":\"stable\",\"Date\":\"01/12/2026\",\"Description\":\"Fixes\","
                                              "\"Filesize\":1234,\"DownloadURL\":\"http://h/k.deb\",\"InfoURL\":\"http://h/info\"}")
                                     << true << "2.3.0.2791" << true;
        // An update needs a strictly greater version. The version text is kept even when the reply
        // announces nothing new.
        QTest::newRow("same build") << replyFor("{\"Version\":\"2.3.0.2790\"}") << false << "2.3.0.2790" << false;
        QTest::newRow("older build") << replyFor("{\"Version\":\"2.3.0.2789\"}") << false << "2.3.0.2789" << false;
        QTest::newRow("another edition only")
            << replyFor("{\"Version\":\"9.0.0.0\"}", "Pro") << false << "" << false;
        // The date is only informative: one in another form than the slashed one above is left
        // invalid but does not hold back the update.
        QTest::newRow("bad date, still newer")
            << replyFor("{\"Version\":\"3.0.0.0\",\"Date\":\"2026-12-01\"}") << true << "3.0.0.0" << false;
        // A body that cannot be parsed counts as no update and not as a network error, since the
        // test waits only for existUpdate or noUpdate.
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << "" << false;
        // Three parts pack to 0, so this is not newer, yet the text is kept as it came.
        QTest::newRow("three-part version") << replyFor("{\"Version\":\"9.0.0\"}") << false << "9.0.0" << false;
    }

    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, newer);
        QFETCH(QString, version);
        QFETCH(bool, dateValid);
        HttpSink sink;
        sink.setResponse("/s/updateinfo.php", body);
        UpdaterSupport updater(QString::fromLatin1(sink.url("/s/updateinfo.php")), UpdaterSupport::programQuery(),
                               QStringLiteral("2.3.0.2790"));
        // The edition selects the entry to read, so it is set before the reply can arrive.
        updater.edition = QStringLiteral("Vuze");
        QSignalSpy exist(&updater, &UpdaterSupport::existUpdate);
        QSignalSpy none(&updater, &UpdaterSupport::noUpdate);
        updater.check();
        // Waiting for the sum lets either outcome end the wait. With the sum at 1, the next line
        // settles which signal it was.
        QTRY_COMPARE_WITH_TIMEOUT(exist.count() + none.count(), 1, 20000);
        QCOMPARE(exist.count(), newer ? 1 : 0);
        QCOMPARE(updater.versionText(), version);
        QCOMPARE(updater.date().isValid(), dateValid);
        QCOMPARE(sink.requests.size(), 1);
        QCOMPARE(sink.requests.first().path, QByteArray("/s/updateinfo.php?v=587205350;p=KORBO2Vuze(64bits)"));
    }

    void failuresAndNoEndpoint()
    {
        HttpSink sink(500);
        UpdaterSupport failing(QString::fromLatin1(sink.url("/s/updateinfo.php")), "v=1", "2.3.0.2790");
        QSignalSpy error(&failing, &UpdaterSupport::networkError);
        failing.check();
        // A failed check reports networkError and leaves no version text behind.
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QVERIFY(failing.versionText().isEmpty());

        for (const QString &endpoint : {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h/x")}) {
            UpdaterSupport idle(endpoint, "v=1", "2.3.0.2790");
            // The spy must exist before check(), because noUpdate is expected before check()
            // returns; the count is compared without any wait.
            QSignalSpy none(&idle, &UpdaterSupport::noUpdate);
            idle.check();
            QCOMPARE(none.count(), 1);
        }
        // The next check that does ask arrives as the second request.
        failing.check();
        // The same updater can check again after a failure, and each failed check reports once
        // more.
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 2, 20000);
        QCOMPARE(sink.requests.size(), 2);
        QCOMPARE(sink.requests.at(1).path, QByteArray("/s/updateinfo.php?v=1"));
    }

    // A reply that never ends is cut as soon as it passes the limit, and one
    // that trickles is cut at the check's deadline: the check ends with an
    // error either way, and the memory it takes stays bounded.
    void endlessReplies_data()
    {
        // The enum travels as an int and is cast back in the test, so it needs no metatype
        // declaration.
        QTest::addColumn<int>("pace");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("spaces as fast as they go") << int(EndlessReply::Flood) << QByteArray() << "longer than 65536 bytes"
                                                   << int(UpdaterSupport::CheckDeadlineMs);
        // The announced length alone is over the limit, so the expected reason names the 10000000
        // bytes and not the limit that was passed.
        QTest::newRow("announced too long") << int(EndlessReply::Flood) << QByteArray("Content-Length: 10000000\r\n")
                                            << "announces 10000000 bytes" << int(UpdaterSupport::CheckDeadlineMs);
        // Never near the size limit: only the deadline ends it.
        QTest::newRow("a space every 100 ms") << int(EndlessReply::Trickle) << QByteArray() << "not complete after 2 s"
                                              << 2000;
    }

    void endlessReplies()
    {
        QFETCH(int, pace);
        QFETCH(QByteArray, header);
        QFETCH(QString, reason);
        QFETCH(int, deadlineMs);
        EndlessReply server(EndlessReply::Pace(pace), header);
        UpdaterSupport updater(server.url(), UpdaterSupport::programQuery(), QStringLiteral("2.3.0.2790"));
        updater.edition = QStringLiteral("Vuze");
        // Set before check() so that the row's deadline applies to this request.
        updater.setCheckDeadlineMs(deadlineMs);
        QSignalSpy error(&updater, &UpdaterSupport::networkError);
        QSignalSpy exist(&updater, &UpdaterSupport::existUpdate);
        QSignalSpy none(&updater, &UpdaterSupport::noUpdate);
        updater.check();
        // All three signals are counted so that a wrong outcome also ends the wait and then fails
        // on the next line, instead of running into the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(error.count() + exist.count() + none.count(), 1, 90000);
        QCOMPARE(error.count(), 1);
        QVERIFY2(error.first().first().toString().contains(reason), qPrintable(error.first().first().toString()));
        // The client hung up long before the server's own stop.
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnects, 1, 20000);
        QVERIFY(server.sentBytes < EndlessReply::capBytes / 4);
        QVERIFY(updater.versionText().isEmpty());
    }

    // A package reply that goes on past its size is cut as soon as it does,
    // one announcing more is cut at its headers, and one that trickles is cut
    // at the download's deadline: the download ends with an error each time,
    // keeps no package, and the server is left long before its own stop.
    void endlessPackages_data()
    {
        QTest::addColumn<int>("pace");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("spaces as fast as they go") << int(EndlessReply::Flood) << QByteArray()
                                                   << "longer than the 100000 bytes offered"
                                                   << int(UpdaterSupport::DownloadDeadlineMs);
        QTest::newRow("announced too long") << int(EndlessReply::Flood) << QByteArray("Content-Length: 10000000\r\n")
                                            << "announces 10000000 bytes, more than the 100000 offered"
                                            << int(UpdaterSupport::DownloadDeadlineMs);
        // A byte every 100 ms: never silent long, never near the size.
        QTest::newRow("a space every 100 ms") << int(EndlessReply::Trickle) << QByteArray() << "not complete after 2 s"
                                              << 2000;
    }

    void endlessPackages()
    {
        QFETCH(int, pace);
        QFETCH(QByteArray, header);
        QFETCH(QString, reason);
        QFETCH(int, deadlineMs);
        EndlessReply server(EndlessReply::Pace(pace), header);
        UpdaterSupport updater(QString(), QString(), "2.3.0.2790");
        updater.edition = QStringLiteral("Vuze");
        // The offer is fed in directly, with no check and no endpoint. Its Filesize of 100000 is
        // the limit the download is held to.
        updater.takeReply(replyFor("{\"Version\":\"2.3.0.2791\",\"Filesize\":100000,\"DownloadURL\":\""
                                   + server.url().toUtf8() + "\"}"));
        updater.setDownloadDeadlineMs(deadlineMs);
        QSignalSpy error(&updater, &UpdaterSupport::networkError);
        QSignalSpy ready(&updater, &UpdaterSupport::distributionReady);
        QSignalSpy progress(&updater, &UpdaterSupport::downloadProgress);
        updater.download();
        QTRY_COMPARE_WITH_TIMEOUT(error.count() + ready.count(), 1, 60000);
        QCOMPARE(error.count(), 1);
        QVERIFY2(error.first().first().toString().contains(reason), qPrintable(error.first().first().toString()));
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnects, 1, 20000);
        QVERIFY(server.sentBytes < EndlessReply::capBytes / 4);
        QVERIFY(updater.packageData().isEmpty());
        QVERIFY(!updater.install());
        // What the operator was shown never passed the size on offer.
        for (const QList<QVariant> &step : progress)
            QVERIFY2(step.at(0).toLongLong() <= 100001, qPrintable(step.at(0).toString()));
    }

    // Without an endpoint the About window's update line says so, and with
    // one it waits for the answer.
    void aboutWindowSaysNotConfigured()
    {
        const QString key = QString::fromLatin1(UpdaterSupport::endpointKey);
        // The window takes its endpoint from the settings as it is built, so the key is removed or
        // set before each construction.
        SettingsStore::instance()->remove(key);
        AboutWindow idle;
        QCOMPARE(idle.versionLabelUpdate->text(),
                 QStringLiteral("The update check is not configured (setting UPDATE_CHECK_URL)."));

        HttpSink sink;
        sink.setResponse("/s/updateinfo.php", replyFor("{\"Version\":\"2.3.0.2790\"}"));
        SettingsStore::instance()->setValue(key, QString::fromLatin1(sink.url("/s/updateinfo.php")));
        AboutWindow asking;
        // Looked at before the wait below turns the event loop, so the answer has not been handled
        // yet. The window starts the check by itself; nothing here calls check().
        QVERIFY(asking.versionLabelUpdate->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(sink.requests.size(), 1, 20000);
        // The settings store is one shared instance, so the endpoint is taken out again for
        // whatever runs next.
        SettingsStore::instance()->remove(key);
    }

    void packageFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/dl/korbo2_2.3.1.deb" << "korbo2_2.3.1.deb";
        // The name is cut after unescaping: the last segment becomes ../../etc/passwd, of which
        // only passwd remains. Cutting first would let the escaped slashes through.
        QTest::newRow("escaped folders") << "http://h/dl/..%2F..%2Fetc%2Fpasswd" << "passwd";
        // The space, $, ; and backtick are dropped, not replaced, which leaves korbo.msi.
        QTest::newRow("odd characters") << "http://h/dl/k o$r;b`o.msi" << "korbo.msi";
        QTest::newRow("dots") << "http://h/dl/a..b" << "a.b";
        // A URL without a file name gets a fixed name, so there is always something to write to.
        QTest::newRow("none") << "http://h/" << "korbo2-update.package";
    }

    void packageFileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        UpdaterSupport updater(QString(), QString(), "2.3.0.2790");
        // The edition is left at its default here, so the rows rely on that default reading the
        // Pro entry. The entry has no version either: the file name depends on the URL alone.
        updater.takeReply(replyFor("{\"DownloadURL\":\"" + url.toUtf8() + "\"}", "Pro"));
        QCOMPARE(updater.packageFileName(), name);
    }

    void downloadAndHandOver()
    {
        const QByteArray package(300000, 'p');
        HttpSink sink;
        sink.setResponse("/dl/", package);
        FileCatcher catcher;
        UpdaterSupport updater(QString(), QString(), "2.3.0.2790");
        updater.edition = QStringLiteral("Vuze");
        // Replaces the current offer with one of the given size for the same file, so the
        // announced size can differ from the 300000 bytes served.
        auto announce = [&](int size) {
            updater.takeReply(replyFor("{\"Version\":\"2.3.0.2791\",\"Filesize\":" + QByteArray::number(size)
                                       + ",\"DownloadURL\":\"" + sink.url("/dl/korbo2.deb") + "\"}"));
        };

        // A package of another size than announced is not taken.
        announce(package.size() - 1);
        // Both spies live to the end of the test, so the counts expected below are running totals.
        QSignalSpy ready(&updater, &UpdaterSupport::distributionReady);
        QSignalSpy error(&updater, &UpdaterSupport::networkError);
        updater.download();
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QCOMPARE(ready.count(), 0);
        QVERIFY(updater.packageData().isEmpty());
        QVERIFY(!updater.install());
        QVERIFY(catcher.urls.isEmpty());

        // Nothing is fetched before it is asked for, and nothing handed over
        // before install.
        announce(package.size());
        updater.download();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 20000);
        QCOMPARE(updater.packageData(), package);
        QVERIFY(catcher.urls.isEmpty());
        // The hand-over happens within install(), so the catcher is checked straight away without
        // waiting.
        QVERIFY(updater.install());
        QCOMPARE(catcher.urls.size(), 1);
        const QString written = catcher.urls.first().toLocalFile();
        QCOMPARE(written, updater.installedFile());
        QCOMPARE(QFileInfo(written).fileName(), QStringLiteral("korbo2.deb"));
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), package);
        // Deletes the whole folder around the file, which relies on install() writing into a
        // folder that holds nothing else.
        QDir(QFileInfo(written).absolutePath()).removeRecursively();

        // A package too large, or from outside the web, is never fetched.
        const int before = sink.requests.size();
        updater.takeReply(replyFor("{\"Filesize\":1000,\"DownloadURL\":\"file:///etc/passwd\"}"));
        updater.download();
        updater.takeReply(replyFor("{\"Filesize\":2147483647,\"DownloadURL\":\"" + sink.url("/dl/big.deb") + "\"}"));
        updater.download();
        // One error from the size mismatch plus one for each refusal. There is no wait, so both
        // refusals must be reported before download() returns.
        QCOMPARE(error.count(), 3);
        // The next package that may be fetched is the next request.
        announce(package.size());
        updater.download();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 20000);
        // Had the oversized package been requested, the sink would have counted one more.
        QCOMPARE(sink.requests.size(), before + 1);
        QCOMPARE(sink.requests.last().path, QByteArray("/dl/korbo2.deb"));
    }
};

// The moc output is included below because the classes with Q_OBJECT are defined in this source
// file and not in a header.
KORBO_TEST_GUI_MAIN(TstUpdaterSupport)
#include "tst_updatersupport.moc"
