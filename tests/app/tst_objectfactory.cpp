/*
 * Creates objects by class name through the process-wide ObjectFactory, from nothing or from a
 * data stream, and runs delayed functions through CallAfterHere. The small classes below differ in
 * which constructor they offer, and that decides whether a creation succeeds, returns null or
 * falls back to a generic object. Created objects have no parent, so the cases hold them in
 * unique_ptr.
 */
#include "app/CallAfterHere.h"
#include "app/ObjectFactory.h"
#include "tests/support/TestMain.h"

#include <QDataStream>
#include <QPointer>
#include <QThread>

// Has only the default constructor.
class PlainThing : public QObject
{
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object; without it, creation through the
    // meta-object cannot find it.
    Q_INVOKABLE PlainThing() = default;
};

// Like the warp operations: only a stream constructor.
class StreamedThing : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE StreamedThing(QDataStream &stream, quint32 version)
        : m_version(version)
    {
        stream >> m_value;
    }
    qint32 value() const { return m_value; }
    quint32 version() const { return m_version; }

private:
    qint32 m_value = 0;
    quint32 m_version = 0;
};

// Not registered statically; it serves as the second class behind one name in
// reRegisteringKeepsTheLast.
class OtherThing : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE OtherThing() = default;
};

// Registers at static initialization, so both names are known before the first case runs and no
// case has to register them.
KORBO_REGISTER_OBJECT_CLASS(PlainThing)
KORBO_REGISTER_OBJECT_CLASS(StreamedThing)

class TestObjectFactory : public QObject
{
    Q_OBJECT

private slots:
    void staticRegistrationRan();
    void createsRegisteredClass();
    void unknownClassGivesGenericObject();
    void missingConstructorGivesNull();
    void createsFromStream();
    void reRegisteringKeepsTheLast();
    void callAfterHereRunsLaterOnce();
    void callAfterHereFromWorkerRunsInGuiThread();
};

void TestObjectFactory::staticRegistrationRan()
{
    QVERIFY(ObjectFactory::instance()->isRegistered("PlainThing"));
    QVERIFY(ObjectFactory::instance()->isRegistered("StreamedThing"));
    QCOMPARE(ObjectFactory::instance(), ObjectFactory::instance());
}

void TestObjectFactory::createsRegisteredClass()
{
    std::unique_ptr<QObject> object(ObjectFactory::instance()->create("PlainThing"));
    QVERIFY(qobject_cast<PlainThing *>(object.get()));
    QVERIFY(!object->parent());
}

// An unknown name still gives an object: a plain QObject that carries the requested name in its
// className property. Both ways of creation do this and log a warning.
void TestObjectFactory::unknownClassGivesGenericObject()
{
    QTest::ignoreMessage(QtWarningMsg, "Class not found. Generic QObject created for new NoSuchOperation");
    std::unique_ptr<QObject> object(ObjectFactory::instance()->create("NoSuchOperation"));
    QVERIFY(object);
    // Comparing meta-objects demands exactly QObject; a cast would accept a subclass as well.
    QCOMPARE(object->metaObject(), &QObject::staticMetaObject);
    QCOMPARE(object->property("className").toString(), QString("NoSuchOperation"));
    QVERIFY(!object->parent());

    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QTest::ignoreMessage(QtWarningMsg, "Class not found. Generic QObject created for new Gone");
    std::unique_ptr<QObject> streamed(ObjectFactory::instance()->createFromStream("Gone", stream, 1));
    QCOMPARE(streamed->property("className").toString(), QString("Gone"));
}

// Unlike an unknown name, a registered class without the fitting constructor gives null.
// StreamedThing cannot be made without a stream, and PlainThing cannot be made from one.
void TestObjectFactory::missingConstructorGivesNull()
{
    QTest::ignoreMessage(QtWarningMsg, "Error creating StreamedThing");
    QCOMPARE(ObjectFactory::instance()->create("StreamedThing"), nullptr);

    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QTest::ignoreMessage(QtWarningMsg, "Error creating PlainThing");
    QCOMPARE(ObjectFactory::instance()->createFromStream("PlainThing", stream, 1), nullptr);
}

void TestObjectFactory::createsFromStream()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        // Each number takes four bytes. The constructor consumes the first, so the caller's next
        // read finds 99.
        out << qint32(-1234) << qint32(99);
    }
    QDataStream in(bytes);
    // Has to equal the version used for writing, since the stream's format depends on it.
    in.setVersion(QDataStream::Qt_5_9);
    std::unique_ptr<QObject> object(ObjectFactory::instance()->createFromStream("StreamedThing", in, 0x20300));
    auto thing = qobject_cast<StreamedThing *>(object.get());
    QVERIFY(thing);
    QCOMPARE(thing->value(), -1234);
    QCOMPARE(thing->version(), 0x20300u);
    // The constructor read from the caller's stream, which moved on.
    qint32 next = 0;
    in >> next;
    QCOMPARE(next, 99);
}

// The factory lives as long as the process, so the name Alias stays registered after this case.
void TestObjectFactory::reRegisteringKeepsTheLast()
{
    ObjectFactory *factory = ObjectFactory::instance();
    factory->registerClass("Alias", PlainThing::staticMetaObject);
    factory->registerClass("Alias", OtherThing::staticMetaObject);
    std::unique_ptr<QObject> object(factory->create("Alias"));
    QVERIFY(qobject_cast<OtherThing *>(object.get()));
}

void TestObjectFactory::callAfterHereRunsLaterOnce()
{
    int runs = 0;
    // The QPointer turns null when the object is deleted, which makes the self-deletion visible.
    QPointer<CallAfterHere> zero = new CallAfterHere(0, [&runs] { ++runs; });
    QCOMPARE(runs, 0); // never inside the constructor
    QTRY_COMPARE(runs, 1);
    QTRY_VERIFY(zero.isNull()); // deleted itself after the call

    int delayed = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAfterMs = -1;
    new CallAfterHere(60, [&] {
        ++delayed;
        ranAfterMs = clock.elapsed();
    });
    QTRY_COMPARE(delayed, 1);
    QVERIFY2(ranAfterMs >= 40, qPrintable(QString::number(ranAfterMs))); // coarse timers may be 5% early
    // Spans three more periods of 60 ms, so a repeating timer would raise the count above 1.
    QTest::qWait(200);
    QCOMPARE(delayed, 1);
}

// The worker runs no event loop and is gone before the GUI thread handles events again. The call
// can therefore only happen if it does not depend on the thread that created it.
void TestObjectFactory::callAfterHereFromWorkerRunsInGuiThread()
{
    QThread *ranIn = nullptr;
    QThread *worker = QThread::create([&ranIn] {
        new CallAfterHere(0, [&ranIn] { ranIn = QThread::currentThread(); });
    });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    QTRY_VERIFY(ranIn != nullptr);
    QCOMPARE(ranIn, QCoreApplication::instance()->thread());
}

KORBO_TEST_GUILESS_MAIN(TestObjectFactory)
#include "tst_objectfactory.moc"
