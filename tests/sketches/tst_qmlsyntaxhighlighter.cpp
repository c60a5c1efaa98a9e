// The sketch editor's highlighter on a real text document: each character's
// format per line, written as a mask (k keyword, c comment, s string,
// f function call, . plain), and multi-line comments across lines.
#include "sketches/QMLSyntaxHighlighter.h"

#include "tests/support/TestMain.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest/QtTest>

namespace {

// The tests run in order and the first match wins; the string and comment tests ignore the weight.
// A format that fits none gives '?', which no expected mask contains, so an unknown format fails
// the comparison.
char kindOf(const QTextCharFormat &format)
{
    const QColor colour = format.foreground().color();
    if (format.fontWeight() == 75 && colour == QColor(Qt::black) && !format.fontItalic())
        return 'k';
    if (format.fontItalic() && colour == QColor(128, 128, 255, 255) && format.fontWeight() != 75)
        return 'f';
    if (colour == QColor(Qt::darkGreen) && !format.fontItalic())
        return 's';
    if (colour == QColor(Qt::gray) && !format.fontItalic())
        return 'c';
    return '?';
}

// A block's length includes its paragraph separator, hence the 1 taken off; an empty line gives an
// empty mask. Where ranges overlap, the later one overwrites the earlier.
QString maskOf(const QTextBlock &block)
{
    QString mask(block.length() - 1, QLatin1Char('.'));
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        const char kind = kindOf(range.format);
        for (int i = range.start; i < range.start + range.length && i < mask.size(); ++i)
            mask[i] = QLatin1Char(kind);
    }
    return mask;
}

QStringList masksOf(const QTextDocument &document)
{
    QStringList masks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        masks << maskOf(block);
    return masks;
}

// State 1 marks a line that ends inside an open comment, 0 one that does not. Qt reports -1 for a
// block whose state was never set.
QList<int> statesOf(const QTextDocument &document)
{
    QList<int> states;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        states << block.userState();
    return states;
}

} // namespace

class TstQmlSyntaxHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void singleLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("mask");
        QTest::newRow("keywords, whole words") << "unsigned int signals:" << "kkkkkkkk.kkk.kkkkkkk.";
        QTest::newRow("no part words, case-sensitive") << "integer Int intx" << "................";
        // One string format runs from the first quote to the last, 9 characters, so the "b"
        // between the two strings is coloured as well.
        QTest::newRow("two strings and what lies between") << "a \"x\" b \"y\" c" << "..sssssssss..";
        QTest::newRow("string inside a line comment") << "x // see \"here\"" << "..cccccccssssss";
        QTest::newRow("call, also inside a string") << "foo(1) \"bar(2)\"" << "fff....sfffssss";
        QTest::newRow("keywords around a closed comment") << "int /* c */ int" << "kkk.ccccccc.kkk";
        QTest::newRow("slash star slash opens and closes") << "a /*/ b" << "..ccc..";
        QTest::newRow("multi-line comment beats everything") << "/* int \"s\" f( */ g(" << "cccccccccccccccc.f.";
        QTest::newRow("QML property line") << "property int count: 0" << ".........kkk.........";
    }

    void singleLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, mask);
        QTextDocument document(line);
        QMLSyntaxHighlighter highlighter(&document);
        // The constructor only schedules its first pass for the event loop; this call formats the
        // document at once.
        highlighter.rehighlight();
        QCOMPARE(masksOf(document), QStringList{mask});
        QCOMPARE(statesOf(document), QList<int>{0});
    }

    void commentAcrossLines()
    {
        QTextDocument document(QStringLiteral("int a; /* open\nint still\n\nend */ int b(\nint"));
        QMLSyntaxHighlighter highlighter(&document);
        highlighter.rehighlight();
        QCOMPARE(masksOf(document), (QStringList{"kkk....ccccccc", "ccccccccc", "", "cccccc.kkk.f.", "kkk"}));
        // The empty third line carries state 1 as well, otherwise the comment would break off
        // there. The fourth line closes it and ends at 0.
        QCOMPARE(statesOf(document), (QList<int>{1, 1, 1, 0, 0}));

        // Removing the opening "/*" recolours the lines after it. A document
        // reports edits only once it has a layout, as an editor's always has.
        document.documentLayout();
        // Lets the pass scheduled by the constructor run now, so that later changes come from the
        // edit alone.
        QCoreApplication::processEvents();
        QTextCursor cursor(&document);
        cursor.setPosition(7);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // Only the first line was edited. Its state falls from 1 to 0, and a changed state makes
        // the highlighter go on to the next line, and so on down.
        QCOMPARE(masksOf(document), (QStringList{"kkk.........", "kkk......", "", ".......kkk.f.", "kkk"}));
        QCOMPARE(statesOf(document), (QList<int>{0, 0, 0, 0, 0}));
    }
};

KORBO_TEST_GUI_MAIN(TstQmlSyntaxHighlighter)
#include "tst_qmlsyntaxhighlighter.moc"
