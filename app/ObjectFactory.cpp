#include "app/ObjectFactory.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QPointer>

namespace {

// Created before any other thread exists (static initialisation or start-up),
// so no lock. Function-local: registrations in other files run during static
// initialisation in any order. A QPointer: a factory parented to the
// application object goes with it, and the next use must not see a dangling
// pointer.
QPointer<ObjectFactory> &factoryPointer()
{
    static QPointer<ObjectFactory> factory;
    return factory;
}

} // namespace

ObjectFactory::ObjectFactory(QObject *parent)
    : QObject(parent)
{
}

ObjectFactory *ObjectFactory::instance()
{
    QPointer<ObjectFactory> &factory = factoryPointer();
    if (!factory)
        factory = new ObjectFactory(QCoreApplication::instance());
    return factory;
}

void ObjectFactory::registerClass(const QString &className, const QMetaObject &metaObject)
{
    m_classes.insert(className, Entry{metaObject, -2});
}

bool ObjectFactory::isRegistered(const QString &className) const
{
    return m_classes.contains(className);
}

QObject *ObjectFactory::genericObject(const QString &className) const
{
    qWarning("Class not found. Generic QObject created for new %s", qPrintable(className));
    auto object = new QObject;
    object->setProperty("className", className);
    return object;
}

QObject *ObjectFactory::create(const QString &className)
{
    const auto it = m_classes.constFind(className);
    if (it == m_classes.constEnd())
        return genericObject(className);
    QObject *object = it->metaObject.newInstance();
    if (!object)
        qWarning("Error creating %s", qPrintable(className));
    return object;
}

QObject *ObjectFactory::createFromStream(const QString &className, QDataStream &stream,
                                         quint32 version)
{
    const auto it = m_classes.find(className);
    if (it == m_classes.end())
        return genericObject(className);
    const QMetaObject &meta = it->metaObject;
    if (it->streamConstructor == -2) {
        // As QMetaObject::newInstance looks it up, once.
        const QByteArray signature = QByteArray(meta.className()) + "(QDataStream&,quint32)";
        int index = meta.indexOfConstructor(signature.constData());
        if (index < 0)
            index = meta.indexOfConstructor(QMetaObject::normalizedSignature(signature.constData()).constData());
        it->streamConstructor = index;
    }
    QObject *object = nullptr;
    if (it->streamConstructor >= 0) {
        quint32 streamVersion = version;
        void *arguments[] = {&object, &stream, &streamVersion};
        if (meta.static_metacall(QMetaObject::CreateInstance, it->streamConstructor, arguments) >= 0)
            object = nullptr;
    }
    if (!object)
        qWarning("Error creating %s", qPrintable(className));
    return object;
}
