#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

// Colours the sketch editor's QML text line by line: a fixed list of
// keywords, "//" comments, double-quoted strings, names followed by an
// opening parenthesis and "/* ... */" comments that may span lines. Later
// rules win where ranges overlap; multi-line comments win over everything.
// Block state 1 means the line ends inside an unclosed multi-line comment.
class QMLSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit QMLSyntaxHighlighter(QTextDocument *parent);

protected:
    void highlightBlock(const QString &text) override;

private:
    struct HighlightRule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };

    QVector<HighlightRule> m_rules;
    QRegularExpression m_commentStart;
    QRegularExpression m_commentEnd;
    QTextCharFormat m_keywordFormat;
    QTextCharFormat m_singleLineCommentFormat;
    QTextCharFormat m_multiLineCommentFormat;
    QTextCharFormat m_stringFormat;
    QTextCharFormat m_functionFormat;
};
