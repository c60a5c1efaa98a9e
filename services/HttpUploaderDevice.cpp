/*
 * Lays out form fields as a multipart body and serves it to a reader as one stretch of bytes.
 * build() walks the fields once and appends pieces through addBytes and addFieldContent, each
 * piece taking the next free byte positions in m_ranges while m_total grows. readData then maps
 * m_position back to a piece, seeks that piece's device and copies on across the borders between
 * pieces. Nothing resets the ranges, so build() is to run once, before any reading.
 */
#include "services/HttpUploaderDevice.h"

#include "app/LogCategory.h"
#include "services/HttpPostField.h"
#include "services/HttpPostFieldFile.h"

#include <QBuffer>

#include <limits>

namespace {

const QByteArray Crlf("\r\n");

} // namespace

HttpUploaderDevice::HttpUploaderDevice(const QByteArray &boundary, QObject *parent)
    : QIODevice(parent)
    , m_boundary(QByteArray(27, '-') + boundary)
{
}

bool HttpUploaderDevice::fits(qint64 more) const
{
    // The sum is taken in 64 bits because positions are kept in int: with 2147483600 bytes laid
    // out, 47 more fit and 48 do not.
    return qint64(m_total) + more <= std::numeric_limits<int>::max();
}

bool HttpUploaderDevice::build(const QList<HttpPostField *> &fields)
{
    m_contentType = "multipart/form-data; boundary=" + m_boundary;
    bool first = true;
    for (HttpPostField *field : fields) {
        if (!field)
            continue;
        // The line break before a delimiter belongs to the delimiter, not to the content in front
        // of it, so the first part has none.
        QByteArray header = first ? QByteArray() : Crlf;
        header += "--" + m_boundary + Crlf;
        first = false;
        header += "Content-Disposition: form-data; name=\"" + field->name().toLocal8Bit() + "\"";
        if (field->type() == HttpPostField::FieldValue) {
            header += Crlf + "Content-Transfer-Encoding: 8bit" + Crlf + Crlf;
            QIODevice *content = field->openDevice(this);
            if (!content)
                return false;
            header += content->readAll();
            delete content;
            if (!addBytes(header))
                return false;
            continue;
        }
        auto *file = static_cast<HttpPostFieldFile *>(field);
        header += "; filename=\"" + file->fileName().toUtf8() + "\"" + Crlf;
        header += "Content-Transfer-Encoding: base64" + Crlf;
        const QString mime = file->mimeType();
        header += "Content-Type: " + (mime.isEmpty() ? QByteArray("application/octet-stream") : mime.toUtf8()) + Crlf;
        header += Crlf;
        // A file that vanished or turned unreadable since the fields were
        // checked ends the build: a part without its content would be a
        // different upload than the one asked for.
        QIODevice *content = field->openDevice(this);
        if (!content)
            return false;
        // The file counts with its raw size here: 3000 bytes add 3000 to this sum, though base64
        // turns them into 4000 in the body.
        if (qint64(header.size()) + content->size() + m_total < InlineLimit) {
            header += content->readAll().toBase64();
            delete content;
            if (!addBytes(header))
                return false;
        } else if (!addBytes(header) || !addFieldContent(content)) {
            return false;
        }
    }
    // With no fields, or only null ones, there is no delimiter to close and the body stays empty.
    if (!first && !addBytes(Crlf + "--" + m_boundary + "--" + Crlf))
        return false;
    return true;
}

bool HttpUploaderDevice::addBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (!fits(bytes.size()))
        return false;
    auto *buffer = new QBuffer(this);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    // The last position is inclusive: 120 bytes laid out at 500 take 500 to 619, and the next
    // piece starts at 620.
    m_ranges.append(Range{m_total, m_total + int(bytes.size()) - 1, buffer});
    m_total += bytes.size();
    return true;
}

bool HttpUploaderDevice::addFieldContent(QIODevice *device)
{
    device->setParent(this);
    const qint64 size = device->size();
    if (!fits(size))
        return false;
    // An empty file gets no range, as its last position would lie before its first.
    if (size > 0) {
        m_ranges.append(Range{m_total, m_total + int(size) - 1, device});
        m_total += int(size);
    }
    return true;
}

bool HttpUploaderDevice::seek(qint64 pos)
{
    // An empty body may still be rewound to its start.
    if (pos < 0 || (pos >= m_total && pos != 0))
        return false;
    m_position = int(pos);
    // Range 0 is just a first guess; readData searches again when the position lies elsewhere.
    m_currentRange = 0;
    return QIODevice::seek(pos);
}

qint64 HttpUploaderDevice::readData(char *data, qint64 maxSize)
{
    qint64 wanted = qMin<qint64>(maxSize, qint64(m_total) - m_position);
    if (wanted <= 0)
        return 0;
    qint64 done = 0;
    while (wanted > 0) {
        if (m_currentRange >= m_ranges.size() || m_position < m_ranges.at(m_currentRange).first
            || m_position > m_ranges.at(m_currentRange).last) {
            m_currentRange = -1;
            for (int i = 0; i < m_ranges.size(); ++i) {
                if (m_ranges.at(i).first <= m_position && m_position <= m_ranges.at(i).last) {
                    m_currentRange = i;
                    break;
                }
            }
            if (m_currentRange < 0) {
                m_currentRange = 0;
                return done;
            }
        }
        const Range &range = m_ranges.at(m_currentRange);
        QIODevice *inner = range.device;
        // The seek is relative to the piece: with ranges 0 to 99 and 100 to 299, position 150 is
        // byte 50 of the second device.
        if (!inner->seek(m_position - range.first)) {
            qCWarning(lcMsg) << "HttpUploaderDevice: Failed to seek inner device";
            return done;
        }
        const qint64 step = qMin(wanted, inner->size() - inner->pos());
        const qint64 got = inner->read(data, step);
        if (got < step) {
            qCWarning(lcMsg) << "HttpUploaderDevice: Failed to read requested amount of data";
            if (got > 0) {
                // A short read still moves the position by what arrived, so it agrees with the
                // count returned.
                m_position += int(got);
                done += got;
            }
            return done;
        }
        m_position += int(got);
        data += got;
        done += got;
        wanted -= got;
    }
    return done;
}

qint64 HttpUploaderDevice::writeData(const char *, qint64)
{
    return -1;
}
