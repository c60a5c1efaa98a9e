/*
 * Parses FBX bytes, binary or text, into one tree of named records and then picks camera, texture
 * and global-setting data out of that tree. parse chooses a reader by the leading bytes; both
 * readers fill the same Record type, so the extraction step does not care which form was read. The
 * readers descend recursively, count records across the whole input and stop at the first
 * inconsistency by returning false up the call chain. Extraction runs on the finished tree: it
 * first indexes objects by their numeric id, then follows the connection records, which refer to
 * objects by those ids.
 */
#include "platform/FbxRecords.h"

#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace FbxRecords {

namespace {

const char BinaryMagic[] = "Kaydara FBX Binary  ";   // then '\0', 0x1A, 0x00
constexpr int BinaryHeaderSize = 27;                // magic, 3 bytes, u32 version
// Deflate cannot expand data by more than about 1032:1; an array that claims
// to inflate further than that from its stored bytes is refused unread.
constexpr qint64 MaxInflateRatio = 1032;

struct Failure
{
    QString reason;
};

// ---- binary records -------------------------------------------------------

class BinaryReader
{
public:
    // The reader keeps a pointer into the caller's bytes, so the array must outlive it. From
    // version 7500 on, the three header words are 8 bytes wide instead of 4; with the name-length
    // byte a header takes 3 * 8 + 1 = 25 bytes, before that 3 * 4 + 1 = 13.
    BinaryReader(const QByteArray &bytes, quint32 version)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData())), m_size(bytes.size()),
          m_wide(version >= 7500), m_headerSize(version >= 7500 ? 25 : 13)
    {
    }

    // Succeeds both at a null record and when the rest is shorter than a header. Records read
    // before a failure stay in out, so the caller must discard them.
    bool readAll(QVector<Record> &out, QString *error)
    {
        qint64 pos = BinaryHeaderSize;
        // Top-level records run until a null record or until too few bytes
        // for a record header remain (the file's footer follows).
        while (m_size - pos >= m_headerSize) {
            Record record;
            bool isNull = false;
            if (!readRecord(pos, m_size, 0, record, isNull, error))
                return false;
            if (isNull)
                break;
            out.append(std::move(record));
        }
        return true;
    }

private:
    // Widens both layouts to 64 bits so that readRecord needs only one set of range checks. It
    // does no bounds check itself: the whole header must already be known to fit.
    quint64 readWord(qint64 pos) const
    {
        return m_wide ? qFromLittleEndian<quint64>(m_data + pos) : qFromLittleEndian<quint32>(m_data + pos);
    }

    // Always returns false, so a check can report and leave in one statement. A null error pointer
    // is allowed and drops the message.
    bool fail(QString *error, const QString &reason, qint64 pos) const
    {
        if (error)
            *error = QStringLiteral("%1 at byte %2").arg(reason).arg(pos);
        return false;
    }

    // Reads one record and its subtree. limit is the absolute offset where the parent ends; on
    // success pos stands just past the record, or past the header of a null record. The caller
    // must look at isNull before using out.
    bool readRecord(qint64 &pos, qint64 limit, int depth, Record &out, bool &isNull, QString *error)
    {
        isNull = false;
        // Top-level records have depth 0, so depths 0 to 32 pass and 33 is refused. This bounds
        // the recursion and with it the stack use.
        if (depth > MaxDepth)
            return fail(error, QStringLiteral("records nested too deep"), pos);
        if (++m_records > MaxRecords)
            return fail(error, QStringLiteral("too many records"), pos);
        if (limit - pos < m_headerSize)
            return fail(error, QStringLiteral("truncated record header"), pos);
        const int w = m_wide ? 8 : 4;
        // The end word is an offset from the start of the file, not a length, which is why it can
        // be compared directly with limit.
        const quint64 end = readWord(pos);
        const quint64 propCount = readWord(pos + w);
        const quint64 propBytes = readWord(pos + 2 * w);
        const int nameLength = m_data[pos + 3 * w];
        if (end == 0 && propCount == 0 && propBytes == 0 && nameLength == 0) {
            isNull = true;
            pos += m_headerSize;
            return true;
        }
        const qint64 nameStart = pos + m_headerSize;
        // Compared unsigned, so a 64-bit value too large for qint64 is refused before the cast
        // below. The lower bound guarantees that each record moves the position forward by at
        // least one header, so the loops over siblings come to an end.
        if (end > quint64(limit) || end < quint64(nameStart))
            return fail(error, QStringLiteral("record end outside its parent"), pos);
        const qint64 recordEnd = qint64(end);
        // Must come before the property check: it keeps recordEnd - propStart from going negative,
        // which would turn into a huge number once cast to unsigned.
        if (nameLength > recordEnd - nameStart)
            return fail(error, QStringLiteral("record name past the record's end"), pos);
        const qint64 propStart = nameStart + nameLength;
        if (propBytes > quint64(recordEnd - propStart))
            return fail(error, QStringLiteral("property list past the record's end"), pos);
        // Every property takes at least its type byte.
        if (propCount > propBytes)
            return fail(error, QStringLiteral("more properties than property bytes"), pos);
        out.name = QByteArray(reinterpret_cast<const char *>(m_data + nameStart), nameLength);
        const qint64 propEnd = propStart + qint64(propBytes);
        qint64 p = propStart;
        for (quint64 i = 0; i < propCount; ++i) {
            if (!readProperty(p, propEnd, out, error))
                return false;
        }
        // Each property is checked against propEnd, so p cannot have run past it. A difference
        // here means bytes were left over after the stated number of properties.
        if (p != propEnd)
            return fail(error, QStringLiteral("property list length disagrees with its properties"), p);

        // Nested records, closed by a null record when there are any.
        p = propEnd;
        while (p < recordEnd) {
            // The closing null record is accepted only as the last header-sized run of zeros: with
            // 13-byte headers, exactly when 13 zero bytes remain. Recognising it here keeps it
            // from being read as a child. Children that end exactly at recordEnd without a closing
            // null record are accepted too.
            if (recordEnd - p == m_headerSize && isZero(p, m_headerSize)) {
                p = recordEnd;
                break;
            }
            Record child;
            bool childNull = false;
            if (!readRecord(p, recordEnd, depth + 1, child, childNull, error))
                return false;
            if (childNull)
                return fail(error, QStringLiteral("null record before the record's end"), p);
            out.children.append(std::move(child));
        }
        pos = recordEnd;
        return true;
    }

    // The caller must have made sure that count bytes exist from pos on.
    bool isZero(qint64 pos, int count) const
    {
        for (int i = 0; i < count; ++i) {
            if (m_data[pos + i] != 0)
                return false;
        }
        return true;
    }

    // Keeps the leading values but counts them all: a record with 20 properties ends up with 16
    // values and a valueCount of 20.
    static void store(Record &record, Value &&value)
    {
        if (record.values.size() < MaxStoredValues)
            record.values.append(std::move(value));
        ++record.valueCount;
    }

    // Reads the type byte and its payload, leaving p at the next property. A value is stored only
    // once its payload has been read in full, so a failing property adds nothing to the record.
    bool readProperty(qint64 &p, qint64 end, Record &record, QString *error)
    {
        if (end - p < 1)
            return fail(error, QStringLiteral("truncated property"), p);
        const char type = char(m_data[p++]);
        // Measured after the type byte, so need() compares payload sizes only.
        const qint64 left = end - p;
        Value value;
        auto need = [&](qint64 n) { return left >= n; };
        switch (type) {
        case 'C':
            if (!need(1))
                return fail(error, QStringLiteral("truncated property"), p);
            // A fresh Value is already of kind Integer, so the integer cases set just the number.
            // The byte is taken as unsigned, giving 0 to 255.
            value.integer = m_data[p];
            p += 1;
            break;
        case 'Y':
            if (!need(2))
                return fail(error, QStringLiteral("truncated property"), p);
            value.integer = qFromLittleEndian<qint16>(m_data + p);
            p += 2;
            break;
        case 'I':
            if (!need(4))
                return fail(error, QStringLiteral("truncated property"), p);
            value.integer = qFromLittleEndian<qint32>(m_data + p);
            p += 4;
            break;
        case 'L':
            if (!need(8))
                return fail(error, QStringLiteral("truncated property"), p);
            value.integer = qFromLittleEndian<qint64>(m_data + p);
            p += 8;
            break;
        case 'F': {
            if (!need(4))
                return fail(error, QStringLiteral("truncated property"), p);
            // The bits go through an integer of the same size so that the byte order is corrected
            // first; memcpy then reinterprets them without breaking the aliasing rules.
            const quint32 bits = qFromLittleEndian<quint32>(m_data + p);
            float f;
            std::memcpy(&f, &bits, 4);
            value.kind = Value::Number;
            value.number = f;
            p += 4;
            break;
        }
        case 'D': {
            if (!need(8))
                return fail(error, QStringLiteral("truncated property"), p);
            const quint64 bits = qFromLittleEndian<quint64>(m_data + p);
            std::memcpy(&value.number, &bits, 8);
            value.kind = Value::Number;
            p += 8;
            break;
        }
        case 'S':
        case 'R': {
            if (!need(4))
                return fail(error, QStringLiteral("truncated property"), p);
            const quint32 length = qFromLittleEndian<quint32>(m_data + p);
            // need(4) has already passed, so left - 4 is not negative when it is compared as
            // unsigned.
            if (length > quint64(left - 4))
                return fail(error, QStringLiteral("text longer than the bytes left"), p);
            value.kind = Value::Text;
            // Copied by length, not up to a terminator: binary object names contain a zero byte,
            // which objectName needs to find the end of the name.
            value.text = QByteArray(reinterpret_cast<const char *>(m_data + p + 4), int(length));
            p += 4 + qint64(length);
            break;
        }
        case 'f':
        case 'i':
        case 'd':
        case 'l':
        case 'b':
            if (!readArray(type, p, end, value, error))
                return false;
            break;
        default:
            // p has already moved past the type byte, so p - 1 reports the byte that was not
            // understood.
            return fail(error, QStringLiteral("unknown property type"), p - 1);
        }
        store(record, std::move(value));
        return true;
    }

    // The payload starts with three 32-bit words: element count, encoding and stored size. Only
    // the count reaches the Value; the contents are checked for size and skipped.
    bool readArray(char type, qint64 &p, qint64 end, Value &value, QString *error)
    {
        if (end - p < 12)
            return fail(error, QStringLiteral("truncated array header"), p);
        const quint32 count = qFromLittleEndian<quint32>(m_data + p);
        const quint32 encoding = qFromLittleEndian<quint32>(m_data + p + 4);
        const quint32 stored = qFromLittleEndian<quint32>(m_data + p + 8);
        p += 12;
        if (stored > quint64(end - p))
            return fail(error, QStringLiteral("array longer than the bytes left"), p);
        const qint64 elementSize = (type == 'd' || type == 'l') ? 8 : (type == 'b' ? 1 : 4);
        // Computed in 64 bits, because a 32-bit count times 8 can exceed 32 bits. Three elements
        // of type 'd' give 24 bytes, which an uncompressed array must match exactly.
        const qint64 plainBytes = qint64(count) * elementSize;
        if (encoding == 0) {
            if (plainBytes != qint64(stored))
                return fail(error, QStringLiteral("array length disagrees with its count"), p);
        } else if (encoding == 1) {
            // Both limits apply before the scratch buffer grows. The extra 64 bytes give very
            // short arrays some room: 20 stored bytes may claim up to 20 * 1032 + 64 = 20704
            // bytes, or 2588 doubles. The absolute limit also keeps the size within the int that
            // resize takes.
            if (plainBytes > MaxArrayBytes || plainBytes > qint64(stored) * MaxInflateRatio + 64)
                return fail(error, QStringLiteral("compressed array claims too much data"), p);
            if (!inflateExactly(m_data + p, stored, plainBytes))
                return fail(error, QStringLiteral("compressed array does not inflate to its count"), p);
        } else {
            return fail(error, QStringLiteral("unknown array encoding"), p);
        }
        value.kind = Value::Array;
        value.arrayCount = count;
        // Advances by the stored size, not the inflated one, since p walks the file's bytes.
        p += stored;
        return true;
    }

    // Inflates into a scratch buffer of exactly expected bytes: a stream that
    // ends early, runs past it or is damaged is refused.
    bool inflateExactly(const uchar *input, quint32 inputSize, qint64 expected)
    {
        // The buffer only grows and is reused by later arrays, so it may be larger than this array
        // needs.
        if (m_scratch.size() < expected)
            m_scratch.resize(int(expected));
        z_stream stream;
        // Zeroed allocator fields make zlib use its default allocation functions.
        std::memset(&stream, 0, sizeof stream);
        if (inflateInit(&stream) != Z_OK)
            return false;
        stream.next_in = const_cast<Bytef *>(input);
        stream.avail_in = inputSize;
        stream.next_out = reinterpret_cast<Bytef *>(m_scratch.data());
        // Offers the expected size rather than the buffer's size. A longer stream then runs out of
        // room and does not reach Z_STREAM_END; a shorter one does reach it, but fails the
        // total_out comparison.
        stream.avail_out = uInt(expected);
        const int result = inflate(&stream, Z_FINISH);
        const bool ok = result == Z_STREAM_END && qint64(stream.total_out) == expected;
        // Runs for good and bad streams alike, since zlib's state has to be released either way.
        inflateEnd(&stream);
        return ok;
    }

    const uchar *m_data;
    qint64 m_size;
    bool m_wide;
    int m_headerSize;
    int m_records = 0;
    QByteArray m_scratch;
};

// ---- text records ---------------------------------------------------------

class TextReader
{
public:
    // Like the binary reader, it borrows the caller's bytes, which must stay alive and unchanged
    // while it reads.
    explicit TextReader(const QByteArray &bytes)
        : m_data(bytes.constData()), m_size(bytes.size())
    {
    }

    bool readAll(QVector<Record> &out, QString *error)
    {
        return readBlock(out, 0, error);
    }

private:
    // A Key is a name with a colon directly after it, a Word the same without the colon.
    // "Vertices: *24 {" gives Key, Number and Open.
    enum class Token { End, Key, Text, Number, Word, Comma, Open, Close, Bad };

    bool fail(QString *error, const QString &reason) const
    {
        if (error)
            *error = QStringLiteral("%1 on line %2").arg(reason).arg(m_line);
        return false;
    }

    // Covers names and numbers together, including signs, the decimal point and the '*' of array
    // counts. next() scans one run of these characters and only then decides what it is.
    static bool isNameChar(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '|' || c == '-' || c == '+' || c == '.' || c == '*';
    }

    void skipSpace()
    {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else if (c == ';') {
                // Stops at the newline without consuming it, so the next pass of the outer loop
                // counts the line.
                while (m_pos < m_size && m_data[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    // Reads the next token; its text (without quotes or colon) in m_token.
    Token next()
    {
        skipSpace();
        if (m_pos >= m_size)
            return Token::End;
        const char c = m_data[m_pos];
        if (c == ',') {
            ++m_pos;
            return Token::Comma;
        }
        if (c == '{') {
            ++m_pos;
            return Token::Open;
        }
        if (c == '}') {
            ++m_pos;
            return Token::Close;
        }
        if (c == '"') {
            // Quoted text has no escape handling: it runs to the next quote, may span lines and
            // may be empty. Without a closing quote the result is Bad and the position stays at
            // the opening quote.
            const qint64 start = m_pos + 1;
            qint64 p = start;
            while (p < m_size && m_data[p] != '"') {
                if (m_data[p] == '\n')
                    ++m_line;
                ++p;
            }
            if (p >= m_size)
                return Token::Bad;
            m_token = QByteArray(m_data + start, int(p - start));
            m_pos = p + 1;
            return Token::Text;
        }
        if (!isNameChar(c))
            return Token::Bad;
        const qint64 start = m_pos;
        while (m_pos < m_size && isNameChar(m_data[m_pos]))
            ++m_pos;
        m_token = QByteArray(m_data + start, int(m_pos - start));
        if (m_pos < m_size && m_data[m_pos] == ':') {
            ++m_pos;
            return Token::Key;
        }
        // The token holds at least one character here, because c passed isNameChar. The colon test
        // comes first, so a name that starts with a digit is still a Key.
        const char first = m_token.at(0);
        if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.' || first == '*')
            return Token::Number;
        return Token::Word;
    }

    // Runs next() and then restores the position, the line and the token text. Without restoring
    // the line, newlines before the token would be counted twice.
    Token peek()
    {
        const qint64 pos = m_pos;
        const int line = m_line;
        const QByteArray token = m_token;
        const Token t = next();
        m_pos = pos;
        m_line = line;
        m_token = token;
        return t;
    }

    static bool isValue(Token t) { return t == Token::Text || t == Token::Number || t == Token::Word; }

    // Works on m_token, so it must be called straight after the next() that returned t.
    Value valueOf(Token t) const
    {
        Value v;
        if (t == Token::Text || t == Token::Word) {
            v.kind = Value::Text;
            v.text = m_token;
            return v;
        }
        if (m_token.startsWith('*')) {
            // "*N": the element count of the array block that follows.
            bool ok = false;
            v.kind = Value::Array;
            v.arrayCount = m_token.mid(1).toUInt(&ok);
            return v;
        }
        bool ok = false;
        // Integers are tried first so that 64-bit object ids keep their full precision; a double
        // would round large ones. "1.5" fails here and becomes a Number, and text that is no
        // number at all becomes 0.
        const qlonglong i = m_token.toLongLong(&ok);
        if (ok) {
            v.integer = i;
            return v;
        }
        v.kind = Value::Number;
        v.number = m_token.toDouble(&ok);
        if (!ok)
            v.number = 0;
        return v;
    }

    // Reads records up to the '}' that closes this block and consumes it. Depth 0 is the file
    // itself, which must end at the end of the input instead.
    bool readBlock(QVector<Record> &out, int depth, QString *error)
    {
        if (depth > MaxDepth)
            return fail(error, QStringLiteral("records nested too deep"));
        for (;;) {
            const Token t = next();
            if (t == Token::End) {
                if (depth > 0)
                    return fail(error, QStringLiteral("file ends inside a block"));
                return true;
            }
            if (t == Token::Close) {
                if (depth == 0)
                    return fail(error, QStringLiteral("'}' without a block"));
                return true;
            }
            if (t != Token::Key)
                return fail(error, QStringLiteral("a record name was expected"));
            if (++m_records > MaxRecords)
                return fail(error, QStringLiteral("too many records"));
            Record record;
            record.name = m_token;
            // Values and the commas between them, as the writers leave them:
            // an empty value ("Content: ,") is no value.
            Token p = peek();
            bool valueMayFollow = true; // at the start and after a comma
            while ((isValue(p) && valueMayFollow) || p == Token::Comma) {
                // Two values without a comma between them end this loop, and the second then fails
                // the record-name check on the next pass. For ', "x"' the comma adds nothing and
                // the text gives a valueCount of 1.
                const Token v = next();
                valueMayFollow = v == Token::Comma;
                if (isValue(v)) {
                    if (record.values.size() < MaxStoredValues)
                        record.values.append(valueOf(v));
                    ++record.valueCount;
                }
                p = peek();
            }
            if (p == Token::Open) {
                // The brace was only peeked at, so it is consumed before descending. A following
                // key, closing brace or end of input is left for the next pass of the outer loop.
                next();
                if (!readBlock(record.children, depth + 1, error))
                    return false;
            } else if (p == Token::Bad) {
                return fail(error, QStringLiteral("unreadable text"));
            }
            out.append(std::move(record));
        }
    }

    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    int m_line = 1;
    int m_records = 0;
    QByteArray m_token;
};

// ---- what the scene layer takes -------------------------------------------

void readProperties(const Record *block, Properties &out)
{
    // A missing block leaves out unchanged, so callers can pass the result of child() without
    // checking it.
    if (!block)
        return;
    for (const Record &p : block->children) {
        if (p.name != "P" || p.values.isEmpty() || p.values.at(0).kind != Value::Text)
            continue;
        Property property;
        // Value 0 is the key and values 1 to 3 are skipped; the data starts at index 4. An entry
        // with the values "Roll", "Roll", "", "A", 15 gives the key "Roll" and the numbers {15}.
        // Since a record keeps 16 values, at most 12 are seen here.
        for (int i = 4; i < p.values.size(); ++i) {
            const Value &v = p.values.at(i);
            if (v.isNumeric())
                property.numbers.append(v.toNumber());
            else if (v.kind == Value::Text && property.text.isEmpty())
                property.text = v.text;
        }
        // A later entry with the same name replaces the earlier one.
        out.insert(p.values.at(0).text, property);
    }
}

QVector<double> numbersOf(const Record &record)
{
    QVector<double> out;
    for (const Value &v : record.values) {
        if (v.isNumeric())
            out.append(v.toNumber());
    }
    return out;
}

// A missing child, a child without values and a first value that is not text all give an empty
// array.
QByteArray textChild(const Record &record, const char *name)
{
    const Record *c = record.child(name);
    if (!c || c->values.isEmpty() || c->values.at(0).kind != Value::Text)
        return QByteArray();
    return c->values.at(0).text;
}

// Returns the first match as a pointer into the document, valid only while its records are neither
// changed nor destroyed.
const Record *topRecord(const Document &document, const char *name)
{
    for (const Record &r : document.records) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

} // namespace

const Record *Record::child(const char *childName) const
{
    for (const Record &c : children) {
        if (c.name == childName)
            return &c;
    }
    return nullptr;
}

QByteArray objectName(const QByteArray &stored)
{
    // The length is given because the separator begins with a zero byte, which would otherwise end
    // the string at once. Binary names put the name first and text names the class first, hence
    // left() here and mid() below. Testing this form first keeps a "::" inside a binary name
    // intact.
    const int binarySep = stored.indexOf(QByteArray("\x00\x01", 2));
    if (binarySep >= 0)
        return stored.left(binarySep);
    const int textSep = stored.indexOf("::");
    if (textSep >= 0)
        return stored.mid(textSep + 2);
    return stored;
}

bool parse(const QByteArray &bytes, Document &out, QString *error)
{
    out = Document();
    // The size check covers both the 20-byte comparison and the version read at bytes 23 to 26.
    // Input without the magic is read as text, and empty input parses as a document without
    // records.
    if (bytes.size() >= BinaryHeaderSize && std::memcmp(bytes.constData(), BinaryMagic, 20) == 0) {
        out.binary = true;
        out.version = qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData()) + 23);
        BinaryReader reader(bytes, out.version);
        if (!reader.readAll(out.records, error)) {
            // Drops the records that were read before the failure, along with the version and the
            // binary flag.
            out = Document();
            return false;
        }
        return true;
    }
    TextReader reader(bytes);
    if (!reader.readAll(out.records, error)) {
        out = Document();
        return false;
    }
    return true;
}

void extractSceneExtras(const Document &document, SceneExtras &out)
{
    out = SceneExtras();
    if (const Record *header = topRecord(document, "FBXHeaderExtension")) {
        const Record *version = header->child("FBXVersion");
        if (version && !version->values.isEmpty() && version->values.at(0).isNumeric()) {
            const double v = version->values.at(0).toNumber();
            // Checked before the cast, because converting a double outside the range of quint32 is
            // undefined.
            if (v > 0 && v < 4294967296.0)
                out.fbxVersion = quint32(v);
        }
    }
    if (const Record *settings = topRecord(document, "GlobalSettings"))
        readProperties(settings->child("Properties70"), out.globalSettings);

    // Collected before the objects are visited, because each camera starts from a copy of it.
    Properties cameraTemplate;
    if (const Record *definitions = topRecord(document, "Definitions")) {
        for (const Record &type : definitions->children) {
            if (type.name != "ObjectType" || type.values.isEmpty() || type.values.at(0).text != "NodeAttribute")
                continue;
            for (const Record &t : type.children) {
                if (t.name == "PropertyTemplate" && !t.values.isEmpty() && t.values.at(0).text == "FbxCamera")
                    readProperties(t.child("Properties70"), cameraTemplate);
            }
        }
    }

    // Connections name objects only by id, so models and camera attributes are indexed first and
    // joined afterwards.
    QHash<qint64, QByteArray> modelNames;
    QHash<qint64, Properties> cameraAttributes;
    const Record *objects = topRecord(document, "Objects");
    if (objects) {
        for (const Record &o : objects->children) {
            if (o.values.size() < 2 || !o.values.at(0).isNumeric() || o.values.at(1).kind != Value::Text)
                continue;
            const qint64 id = o.values.at(0).integer;
            if (o.name == "Model") {
                modelNames.insert(id, objectName(o.values.at(1).text));
            } else if (o.name == "NodeAttribute" && o.values.size() >= 3 && o.values.at(2).text == "Camera") {
                Properties properties = cameraTemplate;
                Properties own;
                readProperties(o.child("Properties70"), own);
                // The camera's own entries replace template entries whole; numbers and text are
                // not merged.
                for (auto it = own.cbegin(); it != own.cend(); ++it)
                    properties.insert(it.key(), it.value());
                // Older writers keep the eye, up and interest points as
                // records of their own.
                const char *legacy[][2] = {{"Position", "Position"}, {"Up", "UpVector"}, {"LookAt", "InterestPosition"}};
                for (const auto &pair : legacy) {
                    const Record *r = o.child(pair[0]);
                    if (r && !properties.contains(pair[1])) {
                        Property p;
                        p.numbers = numbersOf(*r);
                        // Only a record with exactly three numbers is taken as a point or
                        // direction.
                        if (p.numbers.size() == 3)
                            properties.insert(pair[1], p);
                    }
                }
                cameraAttributes.insert(id, properties);
            } else if (o.name == "Texture") {
                TextureFile texture;
                texture.fileName = textChild(o, "FileName");
                texture.relativeFileName = textChild(o, "RelativeFilename");
                // Appended even when a name is missing, with that field left empty.
                out.textures.append(texture);
            }
        }
    }

    const Record *connections = topRecord(document, "Connections");
    if (!connections)
        return;
    // Kept apart from out.cameras because a target link may come before the link that creates the
    // camera's entry.
    QHash<QByteArray, QByteArray> targets;
    for (const Record &c : connections->children) {
        if (c.name != "C" || c.values.size() < 3 || c.values.at(0).kind != Value::Text
            || !c.values.at(1).isNumeric() || !c.values.at(2).isNumeric())
            continue;
        const qint64 child = c.values.at(1).integer;
        const qint64 parent = c.values.at(2).integer;
        // With attribute 200 and a model 100 stored as "Model::Cam", the connection "OO", 200, 100
        // creates cameras["Cam"]. The key is the name, so of two models with the same name the
        // later link wins.
        if (c.values.at(0).text == "OO" && cameraAttributes.contains(child) && modelNames.contains(parent)) {
            out.cameras[modelNames.value(parent)].properties = cameraAttributes.value(child);
        } else if (c.values.at(0).text == "OP" && c.values.size() >= 4 && c.values.at(3).text == "LookProperty"
                   && modelNames.contains(child) && modelNames.contains(parent)) {
            // The child is the model being looked at and the parent the one that looks, so the map
            // leads from the looking model to its target.
            targets.insert(modelNames.value(parent), modelNames.value(child));
        }
    }
    // A target link alone does not make a camera.
    for (auto it = out.cameras.begin(); it != out.cameras.end(); ++it)
        it->targetModel = targets.value(it.key());
}

bool readSceneExtras(const QByteArray &bytes, SceneExtras &out, QString *error)
{
    Document document;
    if (!parse(bytes, document, error)) {
        // Clears results a caller may have left in out from an earlier read.
        out = SceneExtras();
        return false;
    }
    extractSceneExtras(document, out);
    return true;
}

} // namespace FbxRecords
