// The sketches' rich-text helper on a real QML TextEdit: formats at the cursor
// and the selection, loading files in their character sets, saving as HTML or
// plain text.
#include "sketches/DocumentHandler.h"

#include "tests/support/TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <memory>

namespace {

// A short write counts as failure too, not just a file that cannot be opened. The QFile closes
// when the function returns, so the bytes are on disk before the handler opens the same path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty. In saving() that makes a missing file fail the
// content checks, so it needs no check of its own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstDocumentHandler : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    // One directory serves all test functions and data rows, so each file name used in it must
    // stay distinct. It is removed together with the test object.
    QTemporaryDir m_dir;

    // Returns null if the QML does not compile or its root is no QQuickItem; otherwise the caller
    // owns the item. The text is set after creation, when textFormat is already RichText, so
    // markup such as "<p>hello</p><p>world</p>" becomes two paragraphs. Declare the result before
    // the handler that targets it: locals go in reverse order, and the handler then goes first.
    std::unique_ptr<QQuickItem> textEdit(const QString &text)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick 2.0\nTextEdit { textFormat: TextEdit.RichText }\n", QUrl());
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (item)
            item->setProperty("text", text);
        return std::unique_ptr<QQuickItem>(item);
    }
    // Positions count characters from 0, while a cursor stands between characters and reports the
    // format to its left. For character 6, the "w" of "hello world", the cursor therefore goes to
    // 7.
    static QTextCharFormat formatAt(QTextDocument *document, int position)
    {
        QTextCursor cursor(document);
        cursor.setPosition(position + 1); // the format of the character before
        return cursor.charFormat();
    }

private slots:
    // No target is set here, so the getters have no cursor to read and must answer with their
    // defaults.
    void withoutADocument()
    {
        DocumentHandler handler;
        QCOMPARE(handler.textColor(), QColor(Qt::white));
        QCOMPARE(handler.fontFamily(), QString());
        QCOMPARE(handler.alignment(), Qt::Alignment(Qt::AlignLeft));
        QCOMPARE(handler.bold(), false);
        QCOMPARE(handler.italic(), false);
        QCOMPARE(handler.underline(), false);
        QCOMPARE(handler.fontSize(), 14);
        QVERIFY(handler.defaultFontSizes().contains(QStringLiteral("12")));
        // Bold, italic and underline announce themselves even so; the rest do nothing.
        QSignalSpy bold(&handler, &DocumentHandler::boldChanged);
        QSignalSpy size(&handler, &DocumentHandler::fontSizeChanged);
        handler.setBold(true);
        handler.setFontSize(30);
        QCOMPARE(bold.count(), 1);
        QCOMPARE(size.count(), 0);
        // Saving needs a document: an error, no file.
        QSignalSpy error(&handler, &DocumentHandler::error);
        const QString path = m_dir.filePath(QStringLiteral("none"));
        handler.saveAs(QUrl::fromLocalFile(path), QStringLiteral("text/html"));
        QCOMPARE(error.count(), 1);
        QVERIFY(error.first().first().toString().startsWith(QStringLiteral("Cannot save: ")));
        // For "text/html" the handler would add the suffix, so "none.html" is the name to look
        // for, not "none".
        QVERIFY(!QFile::exists(path + QStringLiteral(".html")));
        QVERIFY(handler.fileUrl().isEmpty());
    }

    void formatsAtTheCursorAndTheSelection()
    {
        auto edit = textEdit(QStringLiteral("hello world"));
        QVERIFY(edit);
        DocumentHandler handler;
        QSignalSpy target(&handler, &DocumentHandler::targetChanged);
        handler.setTarget(edit.get());
        QCOMPARE(target.count(), 1);
        QTextDocument *document = handler.document();
        QVERIFY(document);
        // The same cursor position twice: the format signals once.
        QSignalSpy family(&handler, &DocumentHandler::fontFamilyChanged);
        QSignalSpy colour(&handler, &DocumentHandler::textColorChanged);
        // Position 8 lies inside "world", which takes up positions 6 to 10. setBold() below picks
        // its word from here, so another position would change the expected range.
        handler.setCursorPosition(8);
        handler.setCursorPosition(8);
        QCOMPARE(family.count(), 1);
        QCOMPARE(colour.count(), 1);
        // Inside a word without a selection: the whole word.
        handler.setBold(true);
        // The eleven characters are "hello" at 0 to 4, the space at 5 and "world" at 6 to 10. The
        // space has to stay unbold, hence the limit of 6.
        for (int i = 0; i < 11; ++i)
            QCOMPARE(formatAt(document, i).fontWeight() == QFont::Bold, i >= 6);
        QVERIFY(handler.bold());
        // With a selection: exactly the selection.
        handler.setSelectionStart(1);
        // The end is exclusive: 1 to 3 covers characters 1 and 2, the "el" of "hello".
        handler.setSelectionEnd(3);
        handler.setItalic(true);
        handler.setUnderline(true);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(formatAt(document, i).fontItalic(), i == 1 || i == 2);
            QCOMPARE(formatAt(document, i).fontUnderline(), i == 1 || i == 2);
        }
        // These values differ from the defaults checked in withoutADocument() (white, 14, no
        // family), so reading them back shows that they went through the document.
        handler.setTextColor(QColor(255, 0, 0));
        handler.setFontSize(31);
        handler.setFontFamily(QStringLiteral("Serif"));
        QCOMPARE(handler.textColor(), QColor(255, 0, 0));
        QCOMPARE(handler.fontSize(), 31);
        QCOMPARE(handler.fontFamily(), QStringLiteral("Serif"));
        handler.setAlignment(Qt::AlignRight);
        QCOMPARE(handler.alignment(), Qt::Alignment(Qt::AlignRight));
        // No target: the document is forgotten, no signal.
        handler.setTarget(nullptr);
        QCOMPARE(target.count(), 1);
        QVERIFY(!handler.document());
    }

    void loading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The literal is split after the mark because "c", "a" and "f" are hex digits: unsplit,
        // "\xBFcaf" would be read as one escape. The expected text has no mark in it.
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9") << QString::fromUtf8("caf\u00E9");
        // The length is given because the zero bytes would otherwise end the string: 2 bytes of
        // mark and 4 characters of 2 bytes make 10. The low byte comes first, as the mark FF FE
        // says.
        QTest::newRow("UTF-16 mark") << QByteArray("\xFF\xFE" "c\0a\0f\0\xE9\0", 10) << QString::fromUtf8("caf\u00E9");
        // There is no mark here, so the charset in the meta tag has to decide: C3 A9 becomes one
        // "é" where Latin-1 would give two characters. The expected text keeps the tags.
        QTest::newRow("HTML declaration")
            << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                          "</head><body>\xC3\xA9</body></html>")
            << QString::fromUtf8("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                                 "</head><body>\u00E9</body></html>");
        // A lone E9 at the end is not valid UTF-8, and nothing names a charset, so the byte stands
        // for the character of the same number.
        QTest::newRow("Latin-1 otherwise") << QByteArray("caf\xE9") << QString::fromUtf8("caf\u00E9");
    }
    void loading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString path = m_dir.filePath(QStringLiteral("sub/In %1.txt").arg(QTest::currentDataTag()));
        // QFile does not create folders, so the folder has to exist before writeFile() runs.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("sub"))));
        QVERIFY(writeFile(path, bytes));
        DocumentHandler handler;
        QSignalSpy url(&handler, &DocumentHandler::fileUrlChanged);
        handler.setFileUrl(QUrl::fromLocalFile(path));
        QCOMPARE(handler.text(), text);
        // The title is the bare file name: the folder "sub" is dropped, while the spaces from the
        // row's name stay.
        QCOMPARE(handler.documentTitle(), QStringLiteral("In %1.txt").arg(QTest::currentDataTag()));
        QCOMPARE(url.count(), 1);
        // A missing file changes only the URL.
        handler.setFileUrl(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.txt"))));
        QCOMPARE(url.count(), 2);
        QCOMPARE(handler.text(), text);
    }

    void saving_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("written");
        QTest::newRow("html type") << "a" << "text/html" << "a.html";
        QTest::newRow("other type") << "b" << "text/plain" << "b.txt";
        QTest::newRow("already .html") << "c.html" << "htm" << "c.html";
        // The type is compared exactly. "HTML" is not taken for an HTML type, so the file gets
        // ".txt" and plain text.
        QTest::newRow("case counts") << "d" << "HTML" << "d.txt";
        QTest::newRow("already .txt") << "e.txt" << "" << "e.txt";
    }
    void saving()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, written);
        auto edit = textEdit(QStringLiteral("<p>hello</p><p>world</p>"));
        QVERIFY(edit);
        DocumentHandler handler;
        handler.setTarget(edit.get());
        QSignalSpy error(&handler, &DocumentHandler::error);
        handler.saveAs(QUrl::fromLocalFile(m_dir.filePath(name)), type);
        QCOMPARE(error.count(), 0);
        const QString path = m_dir.filePath(written);
        const QByteArray bytes = readFile(path);
        if (written.endsWith(QLatin1String(".html"))) {
            QVERIFY(bytes.contains("<html"));
            QVERIFY(bytes.contains("hello"));
            QVERIFY(!bytes.contains("charset"));
        } else {
            // Two paragraphs are joined by one line feed, with none after the last.
            QCOMPARE(bytes, QByteArray("hello\nworld"));
        }
        // The handler takes over the name actually written, suffix included: saving "a" as
        // "text/html" leaves it at "a.html".
        QCOMPARE(handler.fileUrl(), QUrl::fromLocalFile(path));
        QCOMPARE(handler.documentTitle(), written);
        // After a save, text() holds what went into the file, so for the HTML rows it is the
        // markup and not the visible words.
        QCOMPARE(handler.text(), QString::fromLocal8Bit(bytes));
    }

    // Saving does not create missing folders, so a path below one that does not exist is a
    // dependable way to make it fail.
    void savingWhereItCannot()
    {
        auto edit = textEdit(QStringLiteral("x"));
        DocumentHandler handler;
        handler.setTarget(edit.get());
        QSignalSpy error(&handler, &DocumentHandler::error);
        handler.saveAs(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("no/such/folder/f"))), QStringLiteral("txt"));
        QCOMPARE(error.count(), 1);
        QVERIFY(error.first().first().toString().startsWith(QStringLiteral("Cannot save: ")));
        // "Cannot save: " is 13 characters long, so a longer message has a reason after it.
        QVERIFY(error.first().first().toString().size() > 13);
        QVERIFY(handler.fileUrl().isEmpty());
    }
};

KORBO_TEST_GUI_MAIN(TstDocumentHandler)
#include "tst_documenthandler.moc"
