#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The text of a deck playlist file: media files, one per line, possibly for
// several decks in sections ("[DECK0]"). Lines are trimmed; empty lines and
// lines beginning with ";" or "#" are comments. An item line is a path
// alone (a movie), "type|path" or "type|parameter|path", split at "|" with
// empty fields dropped. Types: "V" movie, "I" still image (the parameter is
// its display time in ms), "A" audio.
//
// A pure reader of outside bytes: the file is decoded in the system's 8-bit
// encoding unless it begins with a Unicode byte-order mark, a file larger
// than MaxBytes is refused, and at most MaxEntries item lines are taken.
namespace DeckPlaylist {

constexpr qint64 MaxBytes = 4 * 1024 * 1024;
constexpr int MaxEntries = 4096;

struct Entry
{
    QString type;      // upper case
    QString parameter;
    QString path;      // as written (empty when the line has no usable path)
};

// The section header name of a line beginning with "[": the rest of the line
// without any "]", trimmed and upper-cased.
QString sectionOf(const QString &line);

// One item line.
Entry parseLine(const QString &line);

// The item lines that belong to section (e.g. "DECK0"): lines before the
// first header belong to every deck; after a header, the lines of the first
// section with that name, up to the next header.
QList<Entry> parse(const QByteArray &bytes, const QString &section);

// Whether the type names a medium the deck can play ("V", "I", "A").
bool isMediaType(const QString &type);
// The source kind of a media type (movie 4, image 3, audio 15); 0 otherwise.
int sourceTypeOf(const QString &type);

} // namespace DeckPlaylist
