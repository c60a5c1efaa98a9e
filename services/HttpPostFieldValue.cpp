/*
 * Keeps a text field as UTF-8 bytes and hands them out through a read-only buffer; the length
 * signal also fires when a new text has the same length.
 */
#include "services/HttpPostFieldValue.h"

#include <QBuffer>

HttpPostFieldValue::HttpPostFieldValue(QObject *parent)
    : HttpPostField(FieldValue, parent)
{
}

void HttpPostFieldValue::setValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    if (bytes == m_value)
        return;
    m_value = bytes;
    emit contentLengthChanged();
}

QIODevice *HttpPostFieldValue::openDevice(QObject *parent)
{
    auto *buffer = new QBuffer(parent);
    buffer->setData(m_value);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}
