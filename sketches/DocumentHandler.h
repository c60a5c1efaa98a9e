/*
 * Holds the link between a text item and the controls that format it. Cursor and selection arrive
 * as plain numbers, normally bound to the item's own properties, and are kept as given. The format
 * is not stored at all: each getter works it out from the document at those positions, so the
 * change signals mean "read again". The text, title and file address, by contrast, are stored
 * copies that loading a file fills.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QUrl>

class QQuickItem;
class QTextCharFormat;
class QTextDocument;

// The helper a sketch builds a small rich-text editor with: attached to a
// Qt Quick text item, it reports and changes the character and paragraph
// format at the item's cursor or selection, loads a text or HTML file and
// saves the item's document as HTML or plain text. GUI thread.
class DocumentHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectionStartChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd WRITE setSelectionEnd NOTIFY selectionEndChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontFamilyChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
    Q_PROPERTY(bool italic READ italic WRITE setItalic NOTIFY italicChanged)
    Q_PROPERTY(bool underline READ underline WRITE setUnderline NOTIFY underlineChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QStringList defaultFontSizes READ defaultFontSizes NOTIFY defaultFontSizesChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl WRITE setFileUrl NOTIFY fileUrlChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString documentTitle READ documentTitle WRITE setDocumentTitle NOTIFY documentTitleChanged)
public:
    explicit DocumentHandler(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    // Null until setTarget finds a document, and null again once that document is destroyed.
    QTextDocument *document() const { return m_document; }

    int cursorPosition() const { return m_cursorPosition; }
    void setCursorPosition(int position);
    int selectionStart() const { return m_selectionStart; }
    // Neither this nor setSelectionEnd checks the range; selectionCursor clamps both when they are
    // used, since the document's length may change in between.
    void setSelectionStart(int position) { m_selectionStart = position; }
    int selectionEnd() const { return m_selectionEnd; }
    void setSelectionEnd(int position) { m_selectionEnd = position; }

    QColor textColor() const;
    QString fontFamily() const;
    Qt::Alignment alignment() const;
    void setAlignment(Qt::Alignment alignment);
    bool bold() const;
    bool italic() const;
    bool underline() const;
    int fontSize() const;
    QStringList defaultFontSizes() const;
    QUrl fileUrl() const { return m_fileUrl; }
    // The last string given to setText or loaded from a file; edits made in the document do not
    // show up here.
    QString text() const { return m_text; }
    QString documentTitle() const { return m_documentTitle; }

    // The working cursor: the selection when there is one, else the cursor
    // position; a null cursor without a document.
    QTextCursor selectionCursor() const;
    // Signals all format properties at once, without comparing old and new values.
    void notifyFormatChanged();

signals:
    void targetChanged();
    void cursorPositionChanged();
    void selectionStartChanged();
    void selectionEndChanged();
    void fontFamilyChanged();
    void textColorChanged();
    void alignmentChanged();
    void boldChanged();
    void italicChanged();
    void underlineChanged();
    void fontSizeChanged();
    void defaultFontSizesChanged();
    void fileUrlChanged();
    void textChanged();
    void documentTitleChanged();
    void error(QString message);

public slots:
    void setBold(bool arg);
    void setItalic(bool arg);
    void setUnderline(bool arg);
    void setFontSize(int arg);
    void setTextColor(QColor arg);
    void setFontFamily(QString arg);
    void setFileUrl(QUrl arg);
    void setText(QString arg);
    // A fileType containing "htm" selects HTML, anything else plain text; failures are reported
    // through error().
    void saveAs(QUrl arg, QString fileType);
    void setDocumentTitle(QString arg);

private:
    void mergeFormatOnWordOrSelection(const QTextCharFormat &format);
    QTextCharFormat charFormat() const;

    QPointer<QQuickItem> m_target;
    // Guarded pointers: the item owns its document and may go first, after which these read as
    // null and the getters fall back to their defaults.
    QPointer<QTextDocument> m_document;
    // No real position, so even a first move to 0 counts as a change and triggers the format
    // signals.
    int m_cursorPosition = -1;
    // Equal start and end mean no selection; selectionCursor then uses the cursor position
    // instead.
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    QUrl m_fileUrl;
    QString m_text;
    QString m_documentTitle;
};
