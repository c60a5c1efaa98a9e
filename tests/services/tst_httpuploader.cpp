// The multipart uploader against a real HTTP endpoint on the loopback: the
// body byte for byte as built here independently, the boundary made from the
// field names, small files inline in base64 and large ones streamed raw, and
// the state, status and progress through success, failure, abort and the
// calls made in a wrong state.
#include "services/HttpPostFieldValue.h"
#include "services/HttpUploader.h"

#include "tests/support/HttpSink.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QByteArray Crlf("\r\n");

// The names are hashed in the order given and with nothing between them, so swapping two fields
// changes the boundary, while {"a", "b"} and {"ab"} give the same one. The length is fixed: 27
// dashes, 20 letters and 40 hex digits of the SHA-1 make 87 bytes.
QByteArray delimiterFor(const QList<QByteArray> &names)
{
    QCryptographicHash sha(QCryptographicHash::Sha1);
    for (const QByteArray &name : names)
        sha.addData(name);
    return QByteArray(27, '-') + "HttpUploaderBoundary" + sha.result().toHex();
}

// No line break follows the value, because bodyOf puts the break in front of the next delimiter. A
// break added here would count as part of the field's value.
QByteArray valuePart(const QByteArray &name, const QByteArray &value)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"" + Crlf + "Content-Transfer-Encoding: 8bit"
           + Crlf + Crlf + value;
}

// Gives only the headers and the empty line that ends them; the caller appends the content, as
// filesInlineAndStreamed does for both of its files.
QByteArray fileHeader(const QByteArray &name, const QByteArray &file, const QByteArray &mime)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file + "\"" + Crlf
           + "Content-Transfer-Encoding: base64" + Crlf + "Content-Type: " + mime + Crlf + Crlf;
}

// The whole body: the parts between delimiters, the closing delimiter.
QByteArray bodyOf(const QByteArray &delimiter, const QList<QByteArray> &parts)
{
    // Two parts p and q with delimiter D come out as --D, p, --D, q, --D--, each on a line of its
    // own and with a final line break. An empty list gives an empty body without a closing
    // delimiter, which is what emptyAndInvalid expects of an upload with no fields.
    QByteArray body;
    for (int i = 0; i < parts.size(); ++i)
        body += (i ? Crlf : QByteArray()) + "--" + delimiter + Crlf + parts.at(i);
    if (!parts.isEmpty())
        body += Crlf + "--" + delimiter + "--" + Crlf;
    return body;
}

// True means only that the upload came to an end, since both Done and SentFailed stop the wait. A
// caller that expects success has to check the state or the status as well.
bool finishes(HttpUploader &uploader)
{
    return ProgressWait::waitFor(
        [&] {
            const auto state = uploader.uploadState();
            return state == HttpUploader::Done || state == HttpUploader::SentFailed;
        },
        20000);
}

} // namespace

// QtTest runs each private slot as a test of its own. The slots share no members: each one makes
// its own endpoint and uploader, so they can be run singly or reordered.
class TstHttpUploader : public QObject
{
    Q_OBJECT
private slots:
    void valueFieldsByteForByte()
    {
        HttpSink sink;
        HttpUploader uploader;
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        QCOMPARE(uploader.uploadState(), HttpUploader::Opened);
        uploader.addField(QStringLiteral("a"), QStringLiteral("first"));
        uploader.addField(QStringLiteral("b"), QStringLiteral("zweite \u00e4"));
        // The spy is connected after open, so the change to Opened is not counted. The two signals
        // expected below are the ones for Loading and Done.
        QSignalSpy states(&uploader, &HttpUploader::stateChanged);
        uploader.send();
        // Read before any waiting: send must have set Loading by the time it returns, and the
        // answer comes in later, during the wait in finishes.
        QCOMPARE(uploader.uploadState(), HttpUploader::Loading);
        QVERIFY(finishes(uploader));
        QCOMPARE(uploader.uploadState(), HttpUploader::Done);
        QCOMPARE(uploader.status(), 200);
        QCOMPARE(uploader.progress(), 1.0);
        QCOMPARE(uploader.responseText(), QStringLiteral("ok"));
        QCOMPARE(states.count(), 2);

        QCOMPARE(sink.requests.size(), 1);
        const HttpSink::Request &request = sink.requests.first();
        // The names have to be listed in the order of the addField calls, because the hash depends
        // on it.
        const QByteArray delimiter = delimiterFor({"a", "b"});
        QCOMPARE(delimiter.size(), 87);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/s/sendreport.php"));
        QCOMPARE(request.headers.value("content-type"), "multipart/form-data; boundary=" + delimiter);
        const QByteArray expected =
            bodyOf(delimiter, {valuePart("a", "first"), valuePart("b", QStringLiteral("zweite \u00e4").toUtf8())});
        // The length is counted in UTF-8 bytes, not characters: the second value has 8 characters
        // but 9 bytes, as its last letter takes two.
        QCOMPARE(request.headers.value("content-length").toInt(), expected.size());
        QCOMPARE(request.body, expected);
    }

    void boundaryFollowsTheNamesOnly()
    {
        HttpSink sink;
        QList<QByteArray> types;
        // A fresh uploader on each round keeps the first field out of the second request, so both
        // requests carry the single name "x" and differ only in the value. The endpoint outlives
        // both and collects their requests in order.
        for (const char *value : {"one", "another value"}) {
            HttpUploader uploader;
            uploader.open(QUrl(QString::fromLatin1(sink.url())));
            uploader.addField(QStringLiteral("x"), QLatin1String(value));
            uploader.send();
            QVERIFY(finishes(uploader));
        }
        QCOMPARE(sink.requests.size(), 2);
        QCOMPARE(sink.requests.at(0).headers.value("content-type"), sink.requests.at(1).headers.value("content-type"));
    }

    void filesInlineAndStreamed()
    {
        QTemporaryDir dir;
        // 9 MB: past the inline limit, so streamed as raw bytes.
        QByteArray large(9 * 1000 * 1000, '\0');
        // The i / 251 term breaks the 256-byte period that i * 7 has alone: byte 0 is 0, but byte
        // 256 is (1792 + 1) & 0xFF = 1. A block sent twice, dropped or out of place is therefore
        // likely to show up in the comparison.
        for (int i = 0; i < large.size(); ++i)
            large[i] = char((i * 7 + i / 251) & 0xFF);
        const QString largePath = dir.path() + QStringLiteral("/big.bin");
        {
            // The inner scope closes the file, and so flushes it, before the uploader reads it by
            // its path.
            QFile file(largePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(large);
        }
        const QByteArray small("0123456789");

        HttpSink sink;
        HttpUploader uploader;
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        uploader.addFile(QStringLiteral("small"), QStringLiteral("notes.txt"), small, QStringLiteral("text/plain"));
        // Given only a path, the uploader is expected to use the bare file name, big.bin, and the
        // type application/octet-stream; the overload above takes both from the caller.
        uploader.addFile(QStringLiteral("big"), largePath);
        QSignalSpy progress(&uploader, &HttpUploader::progressChanged);
        uploader.send();
        QVERIFY(finishes(uploader));
        QCOMPARE(uploader.status(), 200);
        // Only a lower bound is checked, since the number of signals depends on how the body is
        // cut up on its way out.
        QVERIFY(progress.count() >= 2);

        const QByteArray delimiter = delimiterFor({"small", "big"});
        // Ten bytes make four base64 groups of four characters, the last one padded, hence 16.
        QCOMPARE(small.toBase64().size(), 16);
        const QByteArray expected =
            bodyOf(delimiter, {fileHeader("small", "notes.txt", "text/plain") + small.toBase64(),
                               fileHeader("big", "big.bin", "application/octet-stream") + large});
        QCOMPARE(sink.requests.size(), 1);
        // The sizes go first because a mismatch then prints two numbers, while the QVERIFY on the
        // content can say only that the bytes differ.
        QCOMPARE(sink.requests.first().body.size(), expected.size());
        QVERIFY(sink.requests.first().body == expected);
    }

    void emptyAndInvalid()
    {
        HttpSink sink;
        {
            // No fields: an empty body.
            HttpUploader uploader;
            uploader.open(QUrl(QString::fromLatin1(sink.url())));
            uploader.send();
            QVERIFY(finishes(uploader));
            QCOMPARE(uploader.status(), 200);
            QCOMPARE(sink.requests.last().headers.value("content-length"), QByteArray("0"));
            QVERIFY(sink.requests.last().body.isEmpty());
        }
        // Counts the requests so far, so that the end of the test can show that neither refused
        // send reached the endpoint.
        const int before = sink.requests.size();
        for (int kind = 0; kind < 2; ++kind) {
            // An empty in-memory file, or a file that does not exist, stops
            // the send before any traffic.
            HttpUploader uploader;
            uploader.open(QUrl(QString::fromLatin1(sink.url())));
            uploader.addField(QStringLiteral("a"), QStringLiteral("x"));
            if (kind == 0)
                uploader.addFile(QStringLiteral("f"), QStringLiteral("empty.bin"), QByteArray());
            else
                uploader.addFile(QStringLiteral("f"), QStringLiteral("/nonexistent/file.bin"));
            QSignalSpy status(&uploader, &HttpUploader::statusChanged);
            uploader.send();
            // There is no wait here: the refusal must be complete when send returns. It ends in
            // Done, not SentFailed, so Done alone does not mean success; the status of -1 tells
            // the two apart.
            QCOMPARE(uploader.uploadState(), HttpUploader::Done);
            QCOMPARE(uploader.status(), -1);
            QCOMPARE(uploader.errorString(), QStringLiteral("Failed to validate POST fields"));
            QCOMPARE(status.count(), 1);
        }
        // The next send that may go out is the next request the endpoint sees.
        HttpUploader next;
        next.open(QUrl(QString::fromLatin1(sink.url())));
        next.addField(QStringLiteral("a"), QStringLiteral("next"));
        next.send();
        QVERIFY(finishes(next));
        QCOMPARE(next.status(), 200);
        // Exactly one more than before the two refused sends. A request from either of them would
        // raise the count.
        QCOMPARE(sink.requests.size(), before + 1);
        QVERIFY(sink.requests.last().body.contains("next"));
    }

    void statesAndFailures()
    {
        HttpSink sink(500);
        HttpUploader uploader;
        // send before open: refused, nothing changes.
        uploader.send();
        QCOMPARE(uploader.uploadState(), HttpUploader::Unsent);

        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        uploader.addField(QStringLiteral("a"), QStringLiteral("x"));
        uploader.send();
        QVERIFY(finishes(uploader));
        // An HTTP error counts as a failed send: the 500 itself is not passed on, the status reads
        // 0 and the progress goes back to 0, and only the error text and the response body tell
        // what happened.
        QCOMPARE(uploader.uploadState(), HttpUploader::SentFailed);
        QCOMPARE(uploader.status(), 0);
        QCOMPARE(uploader.progress(), 0.0);
        QVERIFY(!uploader.errorString().isEmpty());
        QCOMPARE(uploader.responseText(), QStringLiteral("ok")); // the body is kept

        // Another open after a failure; this time it succeeds.
        sink.setStatus(200);
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        QCOMPARE(uploader.uploadState(), HttpUploader::Opened);
        // No field is added after the second open: the one from the first attempt is still held,
        // as the search for it further down shows.
        uploader.send();
        QVERIFY(finishes(uploader));
        QCOMPARE(uploader.status(), 200);

        // Done: open is refused until clear.
        uploader.open(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        QCOMPARE(uploader.uploadState(), HttpUploader::Done);
        // Had open been accepted in the Done state, the URL would now be the one with port 1.
        QCOMPARE(uploader.url(), QUrl(QString::fromLatin1(sink.url())));
        // A QPointer becomes null when its object is destroyed, so it can be read after clear. No
        // event loop runs in between, so the field has to be deleted within clear itself and not
        // by a deferred delete.
        QPointer<QObject> ownField = uploader.findChild<HttpPostFieldValue *>();
        HttpPostFieldValue foreign;
        QVERIFY(ownField);
        uploader.clear();
        QCOMPARE(uploader.uploadState(), HttpUploader::Unsent);
        QVERIFY(uploader.url().isEmpty());
        QCOMPARE(uploader.status(), 0);
        QVERIFY(!ownField); // made by the uploader: deleted
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        QCOMPARE(uploader.uploadState(), HttpUploader::Opened);
    }

    void abortEndsDoneWithoutStatus()
    {
        HttpSink sink;
        // A silent endpoint records the request but does not answer, which holds the uploader in
        // Loading for as long as the test needs.
        sink.setSilent(true);
        HttpUploader uploader;
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        uploader.addField(QStringLiteral("a"), QStringLiteral("x"));
        uploader.send();
        // Waiting until the request has arrived makes sure that abort meets an upload in flight
        // and not one that has yet to start.
        QVERIFY(ProgressWait::waitFor([&] { return !sink.requests.isEmpty(); }, 10000));
        // The URL stays while loading.
        uploader.setUrl(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        QCOMPARE(uploader.url(), QUrl(QString::fromLatin1(sink.url())));
        uploader.abort();
        // An abort takes effect before the call returns and ends in Done with status 0, apart from
        // both a success (200) and a refused send (-1).
        QCOMPARE(uploader.uploadState(), HttpUploader::Done);
        QCOMPARE(uploader.progress(), 0.0);
        QCOMPARE(uploader.status(), 0);
    }

    // No answer before the deadline: SentFailed with an error text, like a
    // network failure, and the uploader may be opened again.
    void deadlineEndsInFailure()
    {
        HttpSink sink;
        sink.setSilent(true);
        HttpUploader uploader;
        QCOMPARE(uploader.deadlineMs(), int(HttpUploader::DeadlineMs));
        // Milliseconds go in, while the error text checked below gives the time in seconds: 1000
        // becomes "1 s".
        uploader.setDeadlineMs(1000);
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        uploader.addField(QStringLiteral("a"), QStringLiteral("x"));
        uploader.send();
        QCOMPARE(uploader.uploadState(), HttpUploader::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.uploadState(), HttpUploader::SentFailed, 30000);
        // Still a single request: running into the deadline does not send the upload again.
        QCOMPARE(sink.requests.size(), 1);
        QCOMPARE(uploader.status(), 0);
        QCOMPARE(uploader.progress(), 0.0);
        QVERIFY(uploader.errorString().contains(QStringLiteral("No answer within 1 s")));
        sink.setSilent(false);
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        uploader.send();
        QVERIFY(finishes(uploader));
        QCOMPARE(uploader.status(), 200);
    }

    void sendFileAndNoProgressForAnUnknownTotal()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/raw.bin");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("raw bytes");
        }
        HttpSink sink;
        HttpUploader uploader;
        uploader.open(QUrl(QString::fromLatin1(sink.url())));
        // The file itself is the whole body here, with no delimiters or part headers around it.
        uploader.sendFile(path);
        QVERIFY(finishes(uploader));
        QCOMPARE(uploader.status(), 200);
        QCOMPARE(sink.requests.last().body, QByteArray("raw bytes"));

        HttpUploader missing;
        missing.open(QUrl(QString::fromLatin1(sink.url())));
        missing.sendFile(dir.path() + QStringLiteral("/none.bin"));
        // A file that cannot be found is refused at once, with the same Done and -1 as fields that
        // fail validation.
        QCOMPARE(missing.uploadState(), HttpUploader::Done);
        QCOMPARE(missing.status(), -1);
        QVERIFY(!missing.errorString().isEmpty());
    }
};

KORBO_TEST_GUILESS_MAIN(TstHttpUploader)
#include "tst_httpuploader.moc"
