/*
 * Keeps a form field's type and name, signalling only when the name really changes.
 */
#include "services/HttpPostField.h"

HttpPostField::HttpPostField(FieldType type, QObject *parent)
    : QObject(parent)
    , m_type(type)
{
}

void HttpPostField::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}
