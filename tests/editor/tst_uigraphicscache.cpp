// The cache of painted user-interface textures on a real OpenGL context
// (llvmpipe under Xvfb), with the cache's clock under the test's control.
#include "editor/UIGraphicsCache.h"

#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QMutexLocker>
#include <QPainter>
#include <QRecursiveMutex>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Top half red, bottom half transparent; counts its paints.
class HalfRed : public UIGraphic
{
public:
    explicit HalfRed(const QString &key)
        : m_key(key)
    {
    }
    QString key() const override { return m_key; }
    QSize size() const override { return {16, 8}; }
    void paint(QPainter *painter) override
    {
        ++paints;
        painter->fillRect(QRect(0, 0, 16, 4), QColor(255, 0, 0));
    }
    int paints = 0;

private:
    QString m_key;
};

} // namespace

class TstUIGraphicsCache : public QObject
{
    Q_OBJECT
    GlTestContext m_gl;
    qint64 m_now = 1000000;
    UIGraphicsCache *m_cache = nullptr;

    bool exists(unsigned name) { return m_gl.gl()->glIsTexture(name) == GL_TRUE; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_gl.isValid());
        m_cache = UIGraphicsCache::instance();
        m_cache->setClock([this] { return m_now; });
        QCOMPARE(m_cache->timer().interval(), 60000);
        QVERIFY(m_cache->timer().isActive());
    }
    void init()
    {
        QVERIFY(m_gl.makeCurrent());
        m_cache->cleanup(true);
    }

    void paintsOnceIntoATexture()
    {
        HalfRed graphic(QStringLiteral("a"));
        const unsigned name = m_cache->texture(graphic);
        QVERIFY(name != 0);
        QVERIFY(exists(name));
        m_now += 1000;
        HalfRed same(QStringLiteral("a"));
        QCOMPARE(m_cache->texture(same), name);
        QCOMPARE(graphic.paints, 1);
        QCOMPARE(same.paints, 0);
        QCOMPARE(m_cache->count(), 1);

        // The picture's top rows are the texture's last rows (t = 1).
        QImage pixels(16, 8, QImage::Format_RGBA8888);
        m_gl.gl()->glBindTexture(GL_TEXTURE_2D, name);
        m_gl.gl()->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.bits());
        m_gl.gl()->glBindTexture(GL_TEXTURE_2D, 0);
        QCOMPARE(pixels.pixelColor(8, 7), QColor(255, 0, 0));
        QCOMPARE(pixels.pixelColor(8, 0).alpha(), 0);

        HalfRed other(QStringLiteral("b"));
        QVERIFY(m_cache->texture(other) != name);
        QCOMPARE(m_cache->count(), 2);
        // Without a context there is nothing to hand out.
        m_gl.context()->doneCurrent();
        QCOMPARE(m_cache->texture(other), 0u);
    }

    void unusedForThreeMinutesIsDeleted_data()
    {
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("179 s") << qint64(179000) << true;
        QTest::newRow("exactly three minutes") << qint64(180000) << true;
        QTest::newRow("one millisecond more") << qint64(180001) << false;
        QTest::newRow("181 s") << qint64(181000) << false;
    }
    void unusedForThreeMinutesIsDeleted()
    {
        QFETCH(qint64, idleMs);
        QFETCH(bool, kept);
        HalfRed graphic(QStringLiteral("idle"));
        const unsigned name = m_cache->texture(graphic);
        m_now += idleMs;
        m_cache->cleanup();
        QCOMPARE(m_cache->count(), kept ? 1 : 0);
        QCOMPARE(exists(name), kept);
        // A deleted picture is painted again on its next request.
        m_cache->texture(graphic);
        QCOMPARE(graphic.paints, kept ? 1 : 2);
    }

    void everythingGoesOnRequest()
    {
        HalfRed a(QStringLiteral("a"));
        HalfRed b(QStringLiteral("b"));
        const unsigned first = m_cache->texture(a);
        const unsigned second = m_cache->texture(b);
        m_cache->cleanup(true);
        QCOMPARE(m_cache->count(), 0);
        QVERIFY(!exists(first) && !exists(second));
    }

    void withoutAContextDeletionWaitsForTheNextRequest()
    {
        HalfRed a(QStringLiteral("a"));
        const unsigned name = m_cache->texture(a);
        m_gl.context()->doneCurrent();
        // The minute's check runs from the event loop with no context.
        m_now += 200000;
        m_cache->cleanup();
        QCOMPARE(m_cache->count(), 0);
        QCOMPARE(m_cache->pendingDeletes(), 1);
        QVERIFY(m_gl.makeCurrent());
        QVERIFY(exists(name));
        // The canvas's next request deletes it (a new texture may reuse the name).
        HalfRed b(QStringLiteral("b"));
        m_cache->texture(b);
        QCOMPARE(m_cache->pendingDeletes(), 0);
        QCOMPARE(m_cache->count(), 1);
    }

    // The output loop draws in the same share group on its own thread: a
    // texture is made, and deleted, only while the given lock is free.
    void texturesChangeOnlyUnderTheLock()
    {
        QRecursiveMutex lock;
        m_cache->setLock(&lock);
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
        // Holds the lock as a frame would, for long enough that a request
        // that does not wait for it returns first.
        auto frame = [&] {
            QMutexLocker locker(&lock);
            held.store(true);
            QThread::msleep(300);
            released.store(true);
        };

        std::unique_ptr<QThread> holder(QThread::create(frame));
        holder->start();
        QTRY_VERIFY(held.load());
        HalfRed a(QStringLiteral("a"));
        const unsigned name = m_cache->texture(a);
        QVERIFY(name != 0);
        QVERIFY(released.load());
        QVERIFY(holder->wait(10000));

        held.store(false);
        released.store(false);
        holder.reset(QThread::create(frame));
        holder->start();
        QTRY_VERIFY(held.load());
        m_cache->cleanup(true);
        QVERIFY(released.load());
        QVERIFY(!exists(name));
        QVERIFY(holder->wait(10000));

        // A request for a picture already made needs no lock.
        const unsigned again = m_cache->texture(a);
        QMutexLocker mine(&lock); // recursive: this thread may hold it meanwhile
        QCOMPARE(m_cache->texture(a), again);
        m_cache->setLock(nullptr);
    }
};

KORBO_TEST_GL_MAIN(TstUIGraphicsCache)
#include "tst_uigraphicscache.moc"
