#pragma once

#include "app/AbstractFactory.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>

// Creates QObject subclasses by class name through their invokable
// constructors. Classes register during static initialisation (see
// KORBO_REGISTER_OBJECT_CLASS); afterwards the registry is only read, from the
// GUI thread.
//
// An unregistered name never yields null: the caller gets a plain QObject
// whose dynamic property "className" holds the requested name, and must check
// the type it got. A registered class without a matching invokable
// constructor yields null.
class ObjectFactory : public QObject, public AbstractFactory<QObject>
{
    Q_OBJECT

public:
    // The process-wide factory, created on first use (parented to the
    // application object when one exists).
    static ObjectFactory *instance();

    // Adds the class, or replaces the meta-object stored under that name.
    void registerClass(const QString &className, const QMetaObject &metaObject);
    bool isRegistered(const QString &className) const;

    // Uses the constructor taking no arguments.
    QObject *create(const QString &className) override;
    // Uses the constructor taking (QDataStream &, quint32 version).
    QObject *createFromStream(const QString &className, QDataStream &stream, quint32 version) override;

private:
    explicit ObjectFactory(QObject *parent);
    QObject *genericObject(const QString &className) const;

    struct Entry
    {
        QMetaObject metaObject;
        // The (QDataStream &, quint32) constructor's index, found on first
        // use: a project asks for it once per stored object. -2 unknown, -1 none.
        int streamConstructor = -2;
    };
    QHash<QString, Entry> m_classes;
};

// Registers Class under its meta-object's class name when the program starts.
// Put it in the class's own .cpp file: a static library drops object files
// that nothing references, so a registration in a file of its own would never
// run.
#define KORBO_REGISTER_OBJECT_CLASS(Class)                                                       \
    namespace {                                                                                \
    const bool korboRegistered##Class = [] {                                                   \
        ObjectFactory::instance()->registerClass(                                              \
            QString::fromLatin1(Class::staticMetaObject.className()), Class::staticMetaObject); \
        return true;                                                                           \
    }();                                                                                       \
    }
