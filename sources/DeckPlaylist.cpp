/*
 * Turns the bytes of a playlist file into the list of items for one deck. parse() walks the
 * decoded text line by line, finds the wanted section with sectionOf() and hands its item lines to
 * parseLine(). sourceTypeOf() maps the resulting type letters to source kinds, and isMediaType()
 * rests on it. Entries with an unknown type or an empty path are returned too, so callers must
 * check them.
 */
#include "sources/DeckPlaylist.h"

#include "sources/SourceKinds.h"

#include <QTextCodec>
#include <QTextStream>

namespace DeckPlaylist {

QString sectionOf(const QString &line)
{
    QString name = line.mid(1);
    name.remove(QLatin1Char(']'));
    return name.trimmed().toUpper();
}

Entry parseLine(const QString &line)
{
    Entry e;
    if (!line.contains(QLatin1Char('|'))) {
        e.type = QStringLiteral("V");
        e.path = line;
        return e;
    }
    // "I|5000|a.png" fills parameter and path, "I||a.png" counts as two fields and has no
    // parameter, and "V|" or four fields leave the path empty.
    const QStringList fields = line.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    e.type = fields.isEmpty() ? QStringLiteral("V") : fields.first().trimmed().toUpper();
    if (fields.size() == 2) {
        e.path = fields.at(1).trimmed();
    } else if (fields.size() == 3) {
        e.parameter = fields.at(1).trimmed();
        e.path = fields.at(2).trimmed();
    }
    return e;
}

QList<Entry> parse(const QByteArray &bytes, const QString &section)
{
    QList<Entry> out;
    if (bytes.size() > MaxBytes)
        return out;
    QTextStream text(bytes);
    text.setCodec(QTextCodec::codecForLocale());
    text.setAutoDetectUnicode(true);
    bool inSection = false;
    bool headerSeen = false;
    QString raw;
    while (text.readLineInto(&raw)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const bool header = line.startsWith(QLatin1Char('['));
        if (!inSection) {
            if (header) {
                // section must be passed in upper case, since sectionOf() upper-cases the header.
                inSection = sectionOf(line) == section;
                headerSeen = true;
                continue;
            }
            if (headerSeen)
                continue;
            inSection = true; // lines before any header belong to the deck
        } else if (header) {
            // Also reached when items came before the first header: those lines are then the whole
            // result, whatever section was asked for.
            break;
        }
        if (out.size() >= MaxEntries)
            break;
        out.append(parseLine(line));
    }
    return out;
}

bool isMediaType(const QString &type)
{
    return sourceTypeOf(type) != 0;
}

int sourceTypeOf(const QString &type)
{
    if (type == QLatin1String("V"))
        return SourceKinds::FFmpegMovie;
    if (type == QLatin1String("I"))
        return SourceKinds::Image;
    if (type == QLatin1String("A"))
        return SourceKinds::Audio;
    return 0;
}

} // namespace DeckPlaylist
