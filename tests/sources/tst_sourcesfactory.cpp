#include "model/AreaSource.h"
#include "model/SelectorParameter.h"
#include "sources/AgentBindSource.h"
#include "sources/DefaultSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>
#include <QPointer>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// A registered kind for the tests: plays no media, is not loaded until asked.
class FakeSource : public AreaSource
{
public:
    FakeSource(SourceHost *host, const QString &path, const QString &id, int type)
        : AreaSource(host, path, id)
        , m_type(type)
    {
    }
    int sourceType() const override { return m_type; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Fake"); }
    bool isPlaying() const override { return false; }
    bool isLoaded() const override { return m_loaded; }
    void load() override
    {
        m_loaded = true;
        AreaSource::load();
    }

private:
    int m_type;
    bool m_loaded = false;
};

// A source whose load runs a hook first, as a load that opens a dialog lets
// timers run; it counts as loaded afterwards.
class HookedLoadSource : public AreaSource
{
public:
    HookedLoadSource(SourceHost *host, std::function<void()> onLoad)
        : AreaSource(host, QStringLiteral("hooked"), QStringLiteral("hooked"))
        , m_onLoad(std::move(onLoad))
    {
    }
    int sourceType() const override { return 3; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Hooked"); }
    bool isPlaying() const override { return false; }
    bool isLoaded() const override { return m_loaded; }
    void load() override
    {
        m_onLoad();
        m_loaded = true;
        AreaSource::load();
    }

private:
    std::function<void()> m_onLoad;
    bool m_loaded = false;
};

void addFakeKinds(SourcesFactory &f)
{
    for (int type : {3, 4, 9, 14}) {
        f.registerKind(type, [type](SourceHost *h, const QString &p, const QString &i,
                                    const SourcesFactory::Options &) -> AreaSource * {
            return new FakeSource(h, p, i, type);
        });
    }
}

AgentDescription describe(const char *name, int viewportRight)
{
    AgentDescription d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.positionName, name, sizeof d.positionName - 1);
    d.viewportRight = viewportRight;
    return d;
}

QByteArray blockOf(SourcesFactory &f)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    f.storeSources(out);
    return bytes;
}

} // namespace

class TestSourcesFactory : public QObject
{
    Q_OBJECT
private slots:
    void createByType();
    void defaultSourcePinned();
    void ghostExpiry_data();
    void ghostExpiry();
    void blockOrderAndCount();
    void blockRoundTrip();
    void loadMayRemoveWaitingSources();
    void damagedBlockRefused_data();
    void damagedBlockRefused();
    void findByReference();
    void agentBindPositions();
    void agentSlotRename();
    void agentSlotNameTakenByAnother();
    void placeholderPicture();
    void placeholderTexture();
    void placeholderOutlivesOneOfTwoFactories();
};

void TestSourcesFactory::createByType()
{
    SourcesFactory f;
    addFakeKinds(f);
    QSignalSpy changed(&f, &SourcesFactory::sourcesChanged);
    AreaSource *a = f.createSource(3, "C:/x.png", "id1");
    QVERIFY(a);
    QCOMPARE(changed.count(), 1);
    // A registered id returns the registered source whatever the type.
    QCOMPARE(f.createSource(4, "other", "id1"), a);
    QCOMPARE(f.sources().size(), 1);
    // Unknown kinds are refused.
    QTest::ignoreMessage(QtWarningMsg, "Creating is failed. Unknow source type: 2");
    QVERIFY(!f.createSource(2, "p", "q"));
    QCOMPARE(f.sources().size(), 1);
    // A bare UUID path becomes the id; the key is then the UUID alone.
    const QString uuid = QUuid::createUuid().toString();
    AreaSource *u = f.createSource(3, uuid, QString());
    QCOMPARE(u->id(), uuid);
    QCOMPARE(u->key(), uuid);
    // A mixer without id takes the path as id and "DECK" as path.
    AreaSource *m = f.createSource(14, "X", QString());
    QCOMPARE(m->id(), QStringLiteral("X"));
    QCOMPARE(m->path(), QStringLiteral("DECK"));
    // Type 1 is built in.
    auto *bind = qobject_cast<AgentBindSource *>(f.createSource(1, "agent", "b"));
    QVERIFY(bind);
    QCOMPARE(bind->agentId(), -1);
}

void TestSourcesFactory::defaultSourcePinned()
{
    SourcesFactory f;
    AreaSource *d = f.defaultSource();
    QVERIFY(qobject_cast<DefaultSource *>(d));
    QCOMPARE(d->path(), QStringLiteral("_DEFAULT_TEXTURE_"));
    QCOMPARE(d->frameSize(), QSize(1024, 1024));
    QCOMPARE(d->sourceType(), 3);
    QCOMPARE(d->caption(), QStringLiteral("No source"));
    QVERIFY(d->isLoaded());
    for (int i = 0; i < 1000; ++i)
        d->release();
    QCOMPARE(f.defaultSource(), d);
    QCOMPARE(d->refCount(), 0x0FFFFFFF);
    QVERIFY(!f.sourceById(d->id()));

    SourcesFactory agentMode;
    agentMode.agentKey = [] { return QStringLiteral("KEY"); };
    auto *bind = qobject_cast<AgentBindSource *>(agentMode.defaultSource());
    QVERIFY(bind);
    QCOMPARE(bind->agentId(), 0);
    QCOMPARE(bind->path(), QStringLiteral("_DEFAULT_AGENT_BIND_"));
}

void TestSourcesFactory::ghostExpiry_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("kept");
    QTest::newRow("young") << 6 << qint64(60000) << true;
    QTest::newRow("seven undo states") << 7 << qint64(0) << false;
    QTest::newRow("over a minute") << 0 << qint64(60001) << false;
}

void TestSourcesFactory::ghostExpiry()
{
    QFETCH(int, steps);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, kept);
    SourcesFactory f;
    addFakeKinds(f);
    int position = 10;
    qint64 now = 1000;
    f.historyPosition = [&] { return position; };
    f.nowMs = [&] { return now; };
    AreaSource *s = f.createAndLoadSource(3, "C:/a.png", "img", {});
    s->addRef();
    s->release();
    QVERIFY(s->isGhost());
    QCOMPARE(f.createSource(3, "C:/a.png", "img"), s); // found again while a ghost
    QPointer<AreaSource> watch(s);
    position += steps;
    now += elapsedMs;
    f.clearOldGhosts();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(!watch.isNull(), kept);
    QCOMPARE(f.sourceById("img") != nullptr, kept);
}

void TestSourcesFactory::blockOrderAndCount()
{
    SourcesFactory f;
    addFakeKinds(f);
    AreaSource *mixer = f.createSource(14, "DECK", "mix");
    AreaSource *deck = f.createSource(9, "DECK", "deck");
    AreaSource *movie = f.createSource(4, "C:/m.mov", "movie");
    AreaSource *unused = f.createSource(3, "C:/unused.png", "unused");
    Q_UNUSED(unused)
    for (AreaSource *s : {mixer, deck, movie})
        s->addRef();
    f.defaultSource();

    const QByteArray bytes = blockOf(f);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    qint32 count = 0;
    in >> count;
    QCOMPARE(count, 3);
    QStringList keys;
    QList<qint32> types;
    for (int i = 0; i < count; ++i) {
        qint32 type;
        QString key;
        in >> type >> key;
        types << type;
        keys << key;
        QVERIFY(in.device()->seek(in.device()->pos())); // skip the record below
        quint32 marker;
        QByteArray body;
        in >> marker >> body;
        QCOMPARE(marker, 0xBDEAFFFFu);
    }
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(types, (QList<qint32>{4, 9, 14}));
    QCOMPARE(keys, (QStringList{"C:/m.mov#movie", "DECK#deck", "DECK#mix"}));
}

void TestSourcesFactory::blockRoundTrip()
{
    QByteArray bytes;
    {
        SourcesFactory f;
        addFakeKinds(f);
        AreaSource *s = f.createSource(4, "C:/m#1.mov", "movie");
        s->durationParameter()->setDoubleValue(12.0);
        s->addRef();
        AreaSource *b = f.createSource(1, "KEYLeft", "KEYLeft");
        b->addRef();
        bytes = blockOf(f);
    }
    SourcesFactory g;
    addFakeKinds(g);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    bool ok = false;
    const QList<AreaSource *> toLoad = g.restoreSources(in, AreaSource::FramedVersion, &ok);
    QVERIFY(ok);
    QVERIFY(in.atEnd());
    AreaSource *movie = g.sourceById("movie");
    QVERIFY(movie);
    QCOMPARE(movie->path(), QStringLiteral("C:/m#1.mov"));
    QCOMPARE(movie->durationParameter()->toDouble(), 12.0);
    QCOMPARE(toLoad, (QList<AreaSource *>{movie}));
    // The agent-bind entry carries no record of its own; its key has no "#"
    // (path and id were equal), so it comes back under a new id.
    QCOMPARE(g.sourcesOfType(1).size(), 1);
    auto *bind = qobject_cast<AgentBindSource *>(g.sourcesOfType(1).first());
    QVERIFY(bind);
    QCOMPARE(bind->path(), QStringLiteral("KEYLeft"));
    QCOMPARE(bind->agentId(), -1);

    QSignalSpy finished(&g, &SourcesFactory::loadFinished);
    g.loadSources(toLoad);
    QCOMPARE(finished.count(), 1);
    QVERIFY(movie->isLoaded());
}

// While the first source loads, the ghost timer removes the second one from
// the factory (and so from the loading list): loading goes on and ends.
void TestSourcesFactory::loadMayRemoveWaitingSources()
{
    SourcesFactory f;
    addFakeKinds(f);
    AreaSource *ghost = f.createSource(3, "C:/ghost.png", "ghost");
    AreaSource *after = f.createSource(3, "C:/after.png", "after");
    HookedLoadSource first(&f, [&f, ghost] { f.removeSource(ghost); });
    QSignalSpy finished(&f, &SourcesFactory::loadFinished);
    f.loadSources({&first, ghost, after});
    QCOMPARE(finished.count(), 1);
    QVERIFY(first.isLoaded());
    QVERIFY(!ghost->isLoaded());
    QVERIFY(after->isLoaded());
    QVERIFY(!f.isLoading());
    delete ghost;
}

void TestSourcesFactory::damagedBlockRefused_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("cut inside a record") << 0;
    QTest::newRow("unknown type") << 1;
    QTest::newRow("impossible count") << 2;
    QTest::newRow("known key, other type") << 3;
}

void TestSourcesFactory::damagedBlockRefused()
{
    QFETCH(int, damage);
    QByteArray bytes;
    {
        SourcesFactory f;
        addFakeKinds(f);
        for (const char *id : {"one", "two"}) {
            AreaSource *s = f.createSource(3, QString("C:/") + id, id);
            s->durationParameter()->setDoubleValue(9.0);
            s->addRef();
        }
        bytes = blockOf(f);
    }
    SourcesFactory g;
    addFakeKinds(g);
    AreaSource *existing = g.createSource(damage == 3 ? 4 : 3, "C:/one", "one");
    existing->durationParameter()->setDoubleValue(1.0);

    switch (damage) {
    case 0:
        bytes.chop(3);
        break;
    case 1: {
        // The second entry's type word: after the count, the first entry
        // (type, key, record) ends where the second entry's type begins.
        QDataStream probe(bytes);
        probe.setVersion(QDataStream::Qt_5_9);
        qint32 count, type;
        QString key;
        quint32 marker;
        QByteArray body;
        probe >> count >> type >> key >> marker >> body;
        const int at = int(probe.device()->pos());
        bytes[at + 3] = char(2);
        break;
    }
    case 2:
        bytes[0] = char(0x7F);
        break;
    default:
        break;
    }

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    bool ok = true;
    const QList<AreaSource *> list = g.restoreSources(in, AreaSource::FramedVersion, &ok);
    QVERIFY(!ok);
    QVERIFY(list.isEmpty());
    QVERIFY(in.status() != QDataStream::Ok);
    // Nothing changed: only the source that was there, with its own values.
    QCOMPARE(g.sources(), (QList<AreaSource *>{existing}));
    QCOMPARE(existing->durationParameter()->toDouble(), 1.0);
}

void TestSourcesFactory::findByReference()
{
    SourcesFactory f;
    addFakeKinds(f);
    AreaSource *s = f.createSource(3, "C:/a.png", "{x}");
    const quint32 ref = SourcesFactory::sourceReference(s);
    QCOMPARE(ref, AreaSource::utf8Hash31("C:/a.png#{x}"));
    QCOMPARE(f.findByReference(qint32(ref)), s);
    QCOMPARE(f.findByReference(qint32(AreaSource::utf8Hash31("{x}"))), s);
    QCOMPARE(f.findByReference(qint32(qHash(QStringLiteral("C:/a.png#{x}"), 0))), s);
    QVERIFY(!f.findByReference(12345));
    // After a media replacement the old key's reference still finds it.
    s->setPreviousReferences(ref, SourcesFactory::legacyReference(s));
    s->setPath("D:/b.png");
    QCOMPARE(f.findByReference(qint32(ref)), s);
    QCOMPARE(f.findByPathReference(qint32(qHash(QStringLiteral("C:/a.png"), 0))), s);
    QCOMPARE(f.findByPathReference(qint32(AreaSource::utf8Hash31("D:/b.png"))), s);
}

void TestSourcesFactory::agentBindPositions()
{
    SourcesFactory f;
    f.agentKey = [] { return QStringLiteral("KEY"); };
    AreaSource *given = nullptr;
    bool called = false;
    f.setSourceOfCurrentSlice = [&](AreaSource *s) {
        called = true;
        given = s;
        return true;
    };
    auto *left = new AgentBindSource(5, &f, "Left");
    left->setAgentSlot(describe("Left", 100));
    auto *right = new AgentBindSource(6, &f, "Right");
    right->setAgentSlot(describe("Right", 100));
    f.registerSource(left);
    f.registerSource(right);
    QCOMPARE(left->id(), QStringLiteral("KEYLeft"));

    right->parameters();
    QCOMPARE(right->positionSelector()->cases(), (QStringList{"All", "Left", "Right"}));
    QCOMPARE(right->positionSelector()->toInt(), 2);

    left->addRef();
    right->positionSelector()->setIntValue(1);
    QVERIFY(called);
    QCOMPARE(given, left);
    right->positionSelector()->setIntValue(0); // "All": the default source
    QCOMPARE(given, nullptr);
    // A name with no registered source leaves the slice alone.
    called = false;
    right->positionSelector()->setCases({"All", "Left", "Right", "Gone"});
    right->positionSelector()->setIntValue(3);
    QVERIFY(!called);
    // An index from outside (OSC, a file) below the cases leaves the slice alone.
    called = false;
    right->positionSelector()->setIntValue(-1);
    QVERIFY(!called);
    QCoreApplication::sendPostedEvents(); // the selector's own hold is given back
    QCOMPARE(right->refCount(), 0);
}

void TestSourcesFactory::agentSlotRename()
{
    SourcesFactory f;
    f.agentKey = [] { return QStringLiteral("K"); };
    auto *s = new AgentBindSource(3, &f, "A");
    f.registerSource(s);
    s->setAgentSlot(describe("A", 10));
    QCOMPARE(s->id(), QStringLiteral("KA"));
    s->setAgentSlot(describe("B", 20));
    QCOMPARE(s->id(), QStringLiteral("KB"));
    QCOMPARE(f.sourceById("KB"), s);
    QVERIFY(!f.sourceById("KA"));
    // The same name with a new viewport changes nothing.
    s->setAgentSlot(describe("B", 99));
    QCOMPARE(s->description().viewportRight, 20);
}

void TestSourcesFactory::agentSlotNameTakenByAnother()
{
    SourcesFactory f;
    f.agentKey = [] { return QStringLiteral("K"); };
    auto *a = new AgentBindSource(3, &f, "A");
    auto *b = new AgentBindSource(4, &f, "B");
    f.registerSource(a);
    f.registerSource(b);
    a->setAgentSlot(describe("A", 10));
    b->setAgentSlot(describe("B", 10));
    const int listed = f.sources().size();
    // B's agent now names A's position: the name stays with A, B stays B.
    b->setAgentSlot(describe("A", 30));
    QCOMPARE(f.sourceById("KA"), a);
    QCOMPARE(f.sourceById("KB"), b);
    QCOMPARE(b->id(), QStringLiteral("KB"));
    QCOMPARE(b->positionName(), QStringLiteral("B"));
    QCOMPARE(f.sources().size(), listed);
}

void TestSourcesFactory::placeholderPicture()
{
    const QImage img = DefaultSource::placeholderImage(QSize(256, 256));
    // Background of an odd square away from the lines (square i=1, j=2 is
    // odd: background only).
    const QColor bg = img.pixelColor(16 + 8, 8 + 2);
    QCOMPARE(bg.alpha(), 128);
    // An even square (i=1, j=1: x 0..16, y 0..16) carries the grey on top.
    const QColor even = img.pixelColor(12, 3);
    QVERIFY(even.red() > bg.red());
    // The diagonal is white.
    QCOMPARE(img.pixelColor(100, 100).rgb(), QColor(Qt::white).rgb());
    // The red mark at (f, e), size f x e: f = e = 16.
    const QColor red = img.pixelColor(20, 20);
    QVERIFY(red.red() > red.green() + 40);
    // The green mark at (w - 2f, h - 2d).
    const QColor green = img.pixelColor(256 - 32 + 4, 256 - 32 + 4);
    QVERIFY(green.green() > green.red() + 40);
}

void TestSourcesFactory::placeholderTexture()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    SourcesFactory f;
    AreaSource *d = f.defaultSource();
    d->createGLResources(gl.context());
    QVERIFY(d->isGLReady());
    const unsigned tex = DefaultSource::placeholderTexture();
    QVERIFY(tex != 0);
    QCOMPARE(d->texture(), tex);
    // A second instance reuses the texture and is not marked ready.
    AgentBindSource other(&f, "p", "i");
    other.createGLResources(gl.context());
    QVERIFY(!other.isGLReady());
    QCOMPARE(other.texture(), tex);
}

namespace {

// The texture drawn 1:1 into a 64 x 64 target from its texel (x0, y0) on:
// pixel (x, y) of the target is texel (x0 + x, y0 + y), both from the bottom.
QImage drawTexels(GlTestContext &gl, unsigned texture, int x0, int y0)
{
    const int n = 64;
    const double size = DefaultSource::PlaceholderSize;
    gl.createTarget(QSize(n, n));
    QOpenGLFunctions_2_1 *f = gl.gl();
    f->glClearColor(0, 0, 1, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_BLEND);
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadIdentity();
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    f->glBegin(GL_QUADS);
    const double s0 = x0 / size, t0 = y0 / size, s1 = (x0 + n) / size, t1 = (y0 + n) / size;
    f->glTexCoord2d(s0, t0);
    f->glVertex2d(-1, -1);
    f->glTexCoord2d(s1, t0);
    f->glVertex2d(1, -1);
    f->glTexCoord2d(s1, t1);
    f->glVertex2d(1, 1);
    f->glTexCoord2d(s0, t1);
    f->glVertex2d(-1, 1);
    f->glEnd();
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_TEXTURE_2D);
    f->glFinish();
    return gl.readTarget();
}

} // namespace

// Each factory has its own default source over the one placeholder texture:
// when one factory goes, the other still draws the placeholder picture.
void TestSourcesFactory::placeholderOutlivesOneOfTwoFactories()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    auto first = std::make_unique<SourcesFactory>();
    auto second = std::make_unique<SourcesFactory>();
    for (SourcesFactory *f : {first.get(), second.get()})
        f->defaultSource()->createGLResources(gl.context());
    AreaSource *shown = second->defaultSource();
    const unsigned texture = shown->texture();
    QVERIFY(texture != 0);
    QCOMPARE(first->defaultSource()->texture(), texture);

    first.reset();
    QVERIFY(gl.makeCurrent());
    QVERIFY(gl.gl()->glIsTexture(shown->texture()));
    // The bottom-left corner of the picture: the lower half of the
    // diagonals and the grey mark, over the background and the squares.
    const QImage picture = DefaultSource::placeholderImage(QSize(DefaultSource::PlaceholderSize,
                                                                 DefaultSource::PlaceholderSize))
                               .convertToFormat(QImage::Format_RGBA8888);
    const QImage drawn = drawTexels(gl, shown->texture(), 40, 40);
    const int last = DefaultSource::PlaceholderSize - 1;
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // drawn is top row first; the picture's bottom row is texel row 0.
            const QColor got = drawn.pixelColor(x, drawn.height() - 1 - y);
            const QColor want = picture.pixelColor(40 + x, last - (40 + y));
            if (qAbs(got.red() - want.red()) > 2 || qAbs(got.green() - want.green()) > 2
                || qAbs(got.blue() - want.blue()) > 2)
                ++differing;
        }
    }
    QCOMPARE(differing, 0);
    // The last one takes the texture with it.
    const unsigned name = shown->texture();
    second.reset();
    QVERIFY(!gl.gl()->glIsTexture(name));
    QCOMPARE(DefaultSource::placeholderTexture(), 0u);
}

KORBO_TEST_GUI_MAIN(TestSourcesFactory)
#include "tst_sourcesfactory.moc"
