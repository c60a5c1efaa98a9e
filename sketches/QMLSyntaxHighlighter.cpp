/*
 * Colours text from one ordered table of patterns, built once in the constructor and run over each
 * line in turn. setFormat replaces what an earlier match set, so the order of the appends decides
 * which colour stays. Block comments are handled after the table, because they need the state
 * carried over from the previous line.
 */
#include "sketches/QMLSyntaxHighlighter.h"

#include <QStringList>

QMLSyntaxHighlighter::QMLSyntaxHighlighter(QTextDocument *parent)
    : QSyntaxHighlighter(parent)
{
    m_keywordFormat.setForeground(QColor(Qt::black));
    m_keywordFormat.setFontWeight(QFont::Bold);
    static const char *const keywords[] = {
        "char",      "class",    "const",    "double",   "enum",    "explicit",  "friend", "inline",
        "int",       "long",     "namespace", "operator", "private", "protected", "public", "short",
        "signals",   "signed",   "slots",    "static",   "struct",  "template",  "typedef", "typename",
        "union",     "unsigned", "virtual",  "void",     "volatile"};
    // The word boundaries keep "int" from matching inside "print".
    for (const char *word : keywords)
        m_rules.append({QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(word))), m_keywordFormat});

    m_singleLineCommentFormat.setForeground(QColor(Qt::gray));
    // Appended after the keywords, so a keyword inside a comment loses its bold black.
    m_rules.append({QRegularExpression(QStringLiteral("//[^\n]*")), m_singleLineCommentFormat});

    m_multiLineCommentFormat.setForeground(QColor(Qt::gray));

    // Greedy on purpose: from the first to the last double quote of the line.
    m_stringFormat.setForeground(QColor(Qt::darkGreen));
    m_rules.append({QRegularExpression(QStringLiteral("\".*\"")), m_stringFormat});

    m_functionFormat.setFontItalic(true);
    m_functionFormat.setForeground(QColor(128, 128, 255, 255));
    // The lookahead leaves the parenthesis out of the match: in "foo(" only three characters are
    // coloured.
    m_rules.append({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), m_functionFormat});

    m_commentStart = QRegularExpression(QStringLiteral("/\\*"));
    m_commentEnd = QRegularExpression(QStringLiteral("\\*/"));
}

void QMLSyntaxHighlighter::highlightBlock(const QString &text)
{
    for (const HighlightRule &rule : qAsConst(m_rules)) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }

    // The state is stored with the line, so it must be reset, or a line whose comment has been
    // closed would still count as open.
    setCurrentBlockState(0);

    int start = 0;
    // A line that begins inside a comment starts at 0 without looking for an opener; the first
    // line has previous state -1 and takes the search.
    if (previousBlockState() != 1) {
        start = text.indexOf(m_commentStart);
        if (start < 0)
            return;
    }
    while (start >= 0) {
        const QRegularExpressionMatch end = m_commentEnd.match(text, start);
        int length;
        if (!end.hasMatch()) {
            setCurrentBlockState(1);
            length = text.length() - start;
        } else {
            length = end.capturedStart() - start + end.capturedLength();
        }
        setFormat(start, length, m_multiLineCommentFormat);
        start = text.indexOf(m_commentStart, start + length);
    }
}
