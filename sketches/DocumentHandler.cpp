/*
 * Reads and changes the formatting of a Qt Quick text item's document through text cursors built
 * afresh for each call. setTarget has to come first, as it finds the document; until then the
 * format getters return fixed defaults and the format setters change no text. Character setters go
 * through mergeFormatOnWordOrSelection and then signal their property. Files take another path:
 * setFileUrl decodes one into the text property, while saveAs writes the document out and hands
 * the resulting address back to setFileUrl.
 */
#include "sketches/DocumentHandler.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCodec>
#include <QTextDocument>

DocumentHandler::DocumentHandler(QObject *parent)
    : QObject(parent)
{
}

void DocumentHandler::setTarget(QQuickItem *target)
{
    // Dropped first, so that an item without a usable textDocument property does not leave the
    // handler working on the previous item's document.
    m_document = nullptr;
    m_target = target;
    if (!target)
        return;
    const QVariant holder = target->property("textDocument");
    if (auto *quickDocument = holder.value<QQuickTextDocument *>())
        m_document = quickDocument->textDocument();
    emit targetChanged();
}

void DocumentHandler::setCursorPosition(int position)
{
    if (position == m_cursorPosition)
        return;
    m_cursorPosition = position;
    // The new position may lie in text of another format, so listeners have to read every format
    // property again.
    notifyFormatChanged();
}

QTextCursor DocumentHandler::selectionCursor() const
{
    if (!m_document)
        return QTextCursor();
    QTextCursor cursor(m_document);
    // The count includes the closing paragraph separator, so the last valid position is one less:
    // "abc" counts 4 and gives 3. A selection from 2 to 10 is cut to 2 to 3, and the initial
    // cursor position of -1 becomes 0.
    const int last = qMax(0, m_document->characterCount() - 1);
    if (m_selectionStart != m_selectionEnd) {
        cursor.setPosition(qBound(0, m_selectionStart, last));
        // KeepAnchor leaves the other end at the selection start; a plain move would collapse the
        // selection.
        cursor.setPosition(qBound(0, m_selectionEnd, last), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(qBound(0, m_cursorPosition, last));
    }
    return cursor;
}

QTextCharFormat DocumentHandler::charFormat() const
{
    // Qt reports the format of the character before the cursor, except at the start of a non-empty
    // paragraph, where it takes the one after.
    const QTextCursor cursor = selectionCursor();
    return cursor.isNull() ? QTextCharFormat() : cursor.charFormat();
}

void DocumentHandler::mergeFormatOnWordOrSelection(const QTextCharFormat &format)
{
    QTextCursor cursor = selectionCursor();
    if (cursor.isNull())
        return;
    // Widens this local cursor only; the selection the user sees in the item stays as it is.
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    // Merging overwrites just the properties set in the given format, so making text bold keeps
    // its colour and italics.
    cursor.mergeCharFormat(format);
}

void DocumentHandler::notifyFormatChanged()
{
    emit fontFamilyChanged();
    emit alignmentChanged();
    emit boldChanged();
    emit italicChanged();
    emit underlineChanged();
    emit fontSizeChanged();
    emit textColorChanged();
}

QColor DocumentHandler::textColor() const
{
    if (selectionCursor().isNull())
        return QColor(Qt::white);
    return charFormat().foreground().color();
}

QString DocumentHandler::fontFamily() const
{
    if (selectionCursor().isNull())
        return QString();
    return charFormat().font().family();
}

Qt::Alignment DocumentHandler::alignment() const
{
    const QTextCursor cursor = selectionCursor();
    if (cursor.isNull())
        return Qt::AlignLeft;
    return cursor.blockFormat().alignment();
}

void DocumentHandler::setAlignment(Qt::Alignment alignment)
{
    if (!m_document)
        return;
    QTextBlockFormat format;
    // Alignment belongs to whole paragraphs: each paragraph the range touches changes, even when
    // the range is empty or covers a few letters.
    format.setAlignment(alignment);
    QTextCursor cursor(m_document);
    const int last = qMax(0, m_document->characterCount() - 1);
    cursor.setPosition(qBound(0, m_selectionStart, last));
    cursor.setPosition(qBound(0, m_selectionEnd, last), QTextCursor::KeepAnchor);
    cursor.mergeBlockFormat(format);
    emit alignmentChanged();
}

bool DocumentHandler::bold() const
{
    if (selectionCursor().isNull())
        return false;
    const QTextCharFormat format = charFormat();
    // Text that carries no weight of its own counts as normal. The test below is for exactly Bold,
    // so other heavy weights read as not bold.
    const int weight = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : int(QFont::Normal);
    return weight == QFont::Bold;
}

bool DocumentHandler::italic() const
{
    return !selectionCursor().isNull() && charFormat().fontItalic();
}

bool DocumentHandler::underline() const
{
    return !selectionCursor().isNull() && charFormat().fontUnderline();
}

int DocumentHandler::fontSize() const
{
    if (selectionCursor().isNull())
        return 14;
    // Qt gives -1 here when the font's size was set in pixels instead of points.
    return charFormat().font().pointSize();
}

QStringList DocumentHandler::defaultFontSizes() const
{
    QStringList sizes;
    for (int size : QFontDatabase::standardSizes())
        sizes << QString::number(size);
    return sizes;
}

void DocumentHandler::setBold(bool arg)
{
    QTextCharFormat format;
    format.setFontWeight(arg ? QFont::Bold : QFont::Normal);
    mergeFormatOnWordOrSelection(format);
    emit boldChanged();
}

void DocumentHandler::setItalic(bool arg)
{
    QTextCharFormat format;
    format.setFontItalic(arg);
    mergeFormatOnWordOrSelection(format);
    emit italicChanged();
}

void DocumentHandler::setUnderline(bool arg)
{
    QTextCharFormat format;
    format.setFontUnderline(arg);
    mergeFormatOnWordOrSelection(format);
    emit underlineChanged();
}

void DocumentHandler::setFontSize(int arg)
{
    if (!m_document)
        return;
    QTextCharFormat format;
    format.setFontPointSize(arg);
    mergeFormatOnWordOrSelection(format);
    emit fontSizeChanged();
}

void DocumentHandler::setTextColor(QColor arg)
{
    if (!m_document)
        return;
    QTextCharFormat format;
    format.setForeground(QBrush(arg));
    mergeFormatOnWordOrSelection(format);
    emit textColorChanged();
}

void DocumentHandler::setFontFamily(QString arg)
{
    if (!m_document)
        return;
    QTextCharFormat format;
    format.setFontFamily(arg);
    mergeFormatOnWordOrSelection(format);
    emit fontFamilyChanged();
}

// Stores the string and signals it; the document is not touched here, so showing the text is up to
// whoever listens to textChanged.
void DocumentHandler::setText(QString arg)
{
    if (arg == m_text)
        return;
    m_text = arg;
    emit textChanged();
}

void DocumentHandler::setDocumentTitle(QString arg)
{
    if (arg == m_documentTitle)
        return;
    m_documentTitle = arg;
    emit documentTitleChanged();
}

void DocumentHandler::setFileUrl(QUrl arg)
{
    if (arg == m_fileUrl)
        return;
    // Taken over before the file is opened, so the address changes and is signalled even when
    // loading fails; text and title then keep their old values.
    m_fileUrl = arg;
    QString path;
    // Qt opens resources by a leading colon: qrc:/docs/a.txt becomes :/docs/a.txt. An address that
    // is neither qrc nor a local file gives an empty path and loads nothing.
    if (arg.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + arg.path();
    else
        path = arg.toLocalFile();
    QFile file(path);
    if (!path.isEmpty() && file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        // A byte-order mark or an HTML charset declaration names the
        // encoding; anything else is read as Latin-1.
        QTextCodec *codec = QTextCodec::codecForHtml(data, QTextCodec::codecForName("ISO-8859-1"));
        setText(codec->toUnicode(data));
        // Has to follow setText: a textChanged handler that fills the document would otherwise
        // leave it marked as modified.
        if (m_document)
            m_document->setModified(false);
        setDocumentTitle(path.isEmpty() ? QStringLiteral("untitled.txt") : QFileInfo(path).fileName());
        // setText is silent when the content equals the stored text; this signal lets listeners
        // take the file's content even then.
        emit textChanged();
        emit documentTitleChanged();
        notifyFormatChanged();
    }
    emit fileUrlChanged();
}

void DocumentHandler::saveAs(QUrl arg, QString fileType)
{
    // Nothing to write: saying so beats creating an empty file.
    if (!m_document) {
        emit error(QStringLiteral("Cannot save: no document"));
        return;
    }
    const bool isHtml = fileType.contains(QLatin1String("htm"));
    const QString ext = isHtml ? QStringLiteral(".html") : QStringLiteral(".txt");
    QString localPath = arg.toLocalFile();
    // With the type "txt", a chosen name "notes" becomes notes.txt, while notes.txt is kept.
    if (!localPath.endsWith(ext))
        localPath += ext;
    QFile file(localPath);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    // Text mode writes line ends in the platform's manner; HTML goes out unchanged.
    if (!isHtml)
        mode |= QIODevice::Text;
    if (!file.open(mode)) {
        emit error(QStringLiteral("Cannot save: ") + file.errorString());
        return;
    }
    file.write((isHtml ? m_document->toHtml() : m_document->toPlainText()).toLocal8Bit());
    // Closed before the next call, which may read the same file back and needs all of it on disk.
    file.close();
    // A new address runs the whole load, so text and title follow the saved file; an unchanged one
    // returns at setFileUrl's first test.
    setFileUrl(QUrl::fromLocalFile(localPath));
}
