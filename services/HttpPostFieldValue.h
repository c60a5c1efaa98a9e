/*
 * Declares a form field that holds its text already encoded, so that length and content agree.
 */
#pragma once

#include "services/HttpPostField.h"

#include <QByteArray>

// A text field, sent as its UTF-8 bytes.
class HttpPostFieldValue : public HttpPostField
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue)
public:
    explicit HttpPostFieldValue(QObject *parent = nullptr);

    QString value() const { return QString::fromUtf8(m_value); }
    void setValue(const QString &value);

    // Counts bytes, not characters: "é" gives 2.
    int contentLengthOf() const override { return m_value.size(); }
    QIODevice *openDevice(QObject *parent) override;
    // An empty text is a legitimate form value.
    bool isValid() const override { return true; }

private:
    QByteArray m_value;
};
