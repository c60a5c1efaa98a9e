#pragma once

#include <QString>
#include <QtGlobal>

class QDataStream;

// Creates objects of a family by class name, either default-constructed or
// read from a stream written in the given format version.
template <typename T>
class AbstractFactory
{
public:
    virtual ~AbstractFactory() = default;
    virtual T *create(const QString &className) = 0;
    virtual T *createFromStream(const QString &className, QDataStream &stream, quint32 version) = 0;
};
