/*
 * Tests slices against a source factory filled with stubs, so no media is opened and no GL
 * functions are needed. Each test gets a new WorkContext and factory, with both hosts installed on
 * the context, because a slice is given only that context and finds its default source and the
 * current item through it. The tests then change parameters, sources or masks and compare what the
 * slice hands out, such as its render block, mask records and vertices. Layers need
 * updateSourceLayers() first, and mask vertices need updateGeometry() followed by
 * updateAppearance(). The slices are locals of the test functions, so they are gone before
 * cleanup() deletes the factory and context.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "model/Parameter.h"
#include "model/PerspectiveCorrector.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "model/SelectorParameter.h"
#include "model/VectorMask.h"
#include "sources/SourcesFactory.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A source of a fixed kind that plays nothing; decks and mixers answer the
// questions a slice asks of them from plain fields.
class StubSource : public AreaSource
{
public:
    // The type decides which questions a slice asks: the tests use 3 and 4 for plain media, 9 for
    // a deck and 14 for a mixer.
    StubSource(SourceHost *host, const QString &path, const QString &id, int type)
        : AreaSource(host, path, id), m_type(type)
    {
    }
    int sourceType() const override { return m_type; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Stub"); }
    bool isPlaying() const override { return false; }
    unsigned texture() override { return textureName; }
    bool isVFlipped() const override { return flipped; }
    float fadeLevel() const override { return fade; }
    int agentNumber() const override { return agent; }
    int currentIndex() const override { return index; }
    int itemCount() const override { return items.size(); }
    // QList::value() gives a null pointer for an index outside the list, so a bad index here does
    // not crash.
    AreaSource *itemSource(int i) const override { return items.value(i); }
    // Wraps round: with items {a, b}, 0 is followed by 1 and 1 by 0. The empty list is answered
    // first because a modulo by zero is undefined.
    int nextIndex(int i) const override { return items.isEmpty() ? -1 : (i + 1) % items.size(); }
    float deckLevel() const override { return level; }
    float crossfadeValue() const override { return crossfade; }
    AreaSource *liveDeck() const override { return live; }
    AreaSource *nextDeck() const override { return next; }
    float crossfaderValue() const override { return crossfader; }

    unsigned textureName = 0;
    bool flipped = false;
    // Fades and levels start at 1 and crossfades at 0, so a stub that a test leaves alone does not
    // alter the products the layer checks compute.
    float fade = 1.0f;
    int agent = 0;
    // -1 stands for no current item; sourceLayers() relies on it for its empty deck.
    int index = -1;
    QList<AreaSource *> items;
    float level = 1.0f;
    float crossfade = 0.0f;
    AreaSource *live = nullptr;
    AreaSource *next = nullptr;
    float crossfader = 0.0f;

private:
    int m_type;
};

// The project side of a slice's world: a current item for sharesCurrentSource.
class TestHost : public ElementHost
{
public:
    // The host is a member of the test object and init() does not rebuild it, so ids keep rising
    // from one test to the next.
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
    MapPrimitive *currentPrimitive() const override { return current; }
    // Not owned. A test that points this at a local slice has to clear it before that slice goes.
    MapPrimitive *current = nullptr;

private:
    int m_next = 1;
};

} // namespace

// QtTest runs the private slots as tests in the order of declaration, with init() and cleanup()
// around each one and around each data row. The _data slots only supply rows.
class TestArea : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newSliceDefaults();
    void nameCounter();
    void parameterLists();
    void colourParametersDriveTheBlock_data();
    void colourParametersDriveTheBlock();
    void sourceReferences();
    void selfRemovedSourceFallsBack();
    void meshQuality();
    void hiddenGroupAndOpacity();
    void sourceLayers();
    void mixerLayers_data();
    void mixerLayers();
    void sharesCurrentSource();
    void copyKeepsValuesAndOwnsMasks();
    void combinedInvertedMasks();
    void extremeMaskNodesAreTessellated();

private:
    StubSource *makeSource(int type, const QString &path);

    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
    TestHost m_host;
};

// The tests never delete what they get from here; they set its fields and hand it to slices.
StubSource *TestArea::makeSource(int type, const QString &path)
{
    auto *s = new StubSource(m_factory, path, QString(), type);
    m_factory->registerSource(s);
    return s;
}

void TestArea::init()
{
    m_context = new WorkContext;
    m_factory = new SourcesFactory;
    // This factory is built without a context, so it has to be made the context's source host by
    // hand, before the first slice is constructed.
    SourceHost::install(m_context, m_factory);
    ElementHost::install(m_context, &m_host);
    // A failed check returns from its test function at once, so a pointer set by an earlier test
    // may still be here and refer to a slice that is gone.
    m_host.current = nullptr;
}

void TestArea::cleanup()
{
    // Both hosts are taken off the context before anything is deleted, so it never holds a dead
    // factory. The element host is a member and is not deleted.
    ElementHost::uninstall(m_context, &m_host);
    SourceHost::uninstall(m_context, m_factory);
    delete m_factory;
    delete m_context;
}

void TestArea::newSliceDefaults()
{
    // The counter belongs to the class, not to a context, so slices from earlier tests would
    // otherwise have moved it on from 1.
    Area::resetSliceCounter();
    Area area(m_context, 4);
    QCOMPARE(area.name(), QStringLiteral("Slice 1"));
    QCOMPARE(area.sliceNumber(), -1);
    QVERIFY(area.hasFlags(Element::SliceFlag | Element::MapPrimitiveFlag));
    QCOMPARE(area.objectType(), int(Element::SliceObject));
    QVERIFY(area.source());
    QVERIFY(area.showsDefaultSource());
    // The default source's count is a fixed marker and not a tally: it stays the same however many
    // slices show that source.
    QCOMPARE(area.source()->refCount(), AreaSource::PinnedRefCount);
    QCOMPARE(area.meshQualityParameter()->toInt(), 1);
    QVERIFY(area.rectangleInputParameter()->isVisible());
    QCOMPARE(area.rectangleInputParameter()->toBool(), false);
    QVERIFY(area.perspective());
    QCOMPARE(area.targetSize(), QSize(0, 0));

    const AreaRenderBlock block = area.renderBlockCopy();
    QCOMPARE(block.mesh.qualityLevel, 1);
    // A new slice has no layers yet; they are filled in by updateSourceLayers().
    QCOMPARE(block.layerCount, 0);
    QCOMPARE(block.layers[0].target, 0u);
    QCOMPARE(block.contrast, 0.0f);
    QCOMPARE(block.bright, 0.0f);
    QCOMPARE(block.opacity, 1.0f);
    QCOMPARE(block.gammaR, 1.0f);
    QCOMPARE(block.inputRealWidth, 1.0);
    const EdgeBlendCurves curves = area.blendCurvesCopy();
    QCOMPARE(curves.gamma, 2.0f);
    QCOMPARE(curves.corr, 0.5f);
    QCOMPARE(curves.curvature, 2.0f);
    QCOMPARE(area.maskBufferInfoCopy().smooth, 1.0f);
}

void TestArea::nameCounter()
{
    Area::resetSliceCounter();
    {
        Area a(m_context, 4);
        Area b(m_context, 3);
        QCOMPARE(a.name(), QStringLiteral("Slice 1"));
        QCOMPARE(b.name(), QStringLiteral("Slice 2"));
    }
    // Destroying the two slices does not give their numbers back, so the next one is 3. The reset
    // below is what makes 1 available again.
    QCOMPARE(Area::nextSliceNumber(), 3);
    Area::resetSliceCounter();
    Area c(m_context, 4);
    QCOMPARE(c.name(), QStringLiteral("Slice 1"));
}

void TestArea::parameterLists()
{
    Area four(m_context, 4);
    QStringList names;
    for (Parameter *p : *four.parameters())
        names << p->name();
    QCOMPARE(names.first(), QStringLiteral("Rectangle input"));
    QVERIFY(names.contains(QStringLiteral("Auto perspective")));
    QVERIFY(names.indexOf(QStringLiteral("Auto perspective")) < names.indexOf(QStringLiteral("Mesh quality")));
    // Opacity is listed with the colour parameters instead, where the check further down expects
    // it first.
    QVERIFY(!names.contains(QStringLiteral("Opacity")));

    // With 3 in place of 4 there is no Auto perspective. Rectangle input is hidden yet still
    // listed, followed by Mesh quality and then the source's own parameters, hence the expected
    // size of 2 plus the source's count.
    Area three(m_context, 3);
    QVERIFY(!three.rectangleInputParameter()->isVisible());
    names.clear();
    for (Parameter *p : *three.parameters())
        names << p->name();
    QCOMPARE(names.mid(0, 2), QStringList({QStringLiteral("Rectangle input"), QStringLiteral("Mesh quality")}));
    QCOMPARE(names.size(), 2 + three.source()->parameters().size());

    QStringList colour;
    for (Parameter *p : four.colourParameters())
        colour << p->name();
    QCOMPARE(colour, QStringList({"Opacity", "Gamma", "Red 1/gamma", "Green 1/gamma", "Blue 1/gamma", "Saturation",
                                  "Contrast", "Bright", "White level", "Black level"}));
    QCOMPARE(four.rectangleInputParameter()->groupCaption(), QStringLiteral("Slice properties"));
    QVERIFY(four.rectangleInputParameter()->startsGroup());
}

void TestArea::colourParametersDriveTheBlock_data()
{
    // The offset is a byte position in AreaRenderBlock, so the rows pin down the layout as well as
    // the values. The ten floats lie 4 bytes apart from 189 to 225; moving or padding a member
    // before them breaks the rows.
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("offset");
    QTest::addColumn<float>("expected");
    QTest::newRow("gamma") << "Gamma" << 1.5 << 193 << 1.5f;
    // The three channel rows expect the reciprocal of the parameter: 1 / 0.5 = 2, 1 / 2 = 0.5 and
    // 1 / 0.25 = 4. The overall gamma above goes over unchanged.
    QTest::newRow("red") << "Red 1/gamma" << 0.5 << 197 << 2.0f;
    QTest::newRow("green") << "Green 1/gamma" << 2.0 << 201 << 0.5f;
    QTest::newRow("blue") << "Blue 1/gamma" << 0.25 << 205 << 4.0f;
    QTest::newRow("saturation") << "Saturation" << 3.0 << 209 << 3.0f;
    // Contrast and Bright are rescaled on their way to the block, 0.7 to 2 and 0.75 to 0.5,
    // whereas saturation, the two levels and opacity arrive as they were set.
    QTest::newRow("contrast") << "Contrast" << 0.7 << 213 << 2.0f;
    QTest::newRow("bright") << "Bright" << 0.75 << 217 << 0.5f;
    QTest::newRow("white") << "White level" << 0.5 << 221 << 0.5f;
    QTest::newRow("black") << "Black level" << 0.25 << 225 << 0.25f;
    QTest::newRow("opacity") << "Opacity" << 0.5 << 189 << 0.5f;
}

void TestArea::colourParametersDriveTheBlock()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(int, offset);
    QFETCH(float, expected);
    Area area(m_context, 4);
    area.updateAppearance(); // leaves nothing to do without GL, but must not clear the mark
    Parameter *target = nullptr;
    for (Parameter *p : area.colourParameters()) {
        if (p->name() == name)
            target = p;
    }
    QVERIFY(target);
    target->setDoubleValue(value);
    // There is no second updateAppearance() before this copy: setting the parameter has to reach
    // the block by itself.
    const AreaRenderBlock block = area.renderBlockCopy();
    float got;
    // The offsets are not multiples of 4, so the float is copied out byte by byte instead of being
    // read through a misaligned pointer.
    std::memcpy(&got, reinterpret_cast<const char *>(&block) + offset, 4);
    QVERIFY2(qAbs(got - expected) < 1e-5f, qPrintable(QString::number(got)));
    QVERIFY(area.appearanceDirty());
}

void TestArea::sourceReferences()
{
    StubSource *movie = makeSource(4, QStringLiteral("/media/a.mp4"));
    AreaSource *defaultSource = m_factory->defaultSource();
    // Counts the context's notices, so that the checks below can tell a real change of source from
    // one that changes nothing.
    QSignalSpy changes(m_context, &WorkContext::elementsChanged);
    {
        Area area(m_context, 4);
        area.setSource(movie);
        QCOMPARE(area.source(), movie);
        QCOMPARE(movie->refCount(), 1);
        QVERIFY(movie->users().contains(&area));
        // The reference is a hash of the source's key, while a slice on the default source has 0,
        // as checked after the fall back.
        QCOMPARE(area.sourceReference(), AreaSource::utf8Hash31(movie->key()));
        QCOMPARE(changes.count(), 1);

        area.setSource(movie); // the same source: nothing happens
        QCOMPARE(movie->refCount(), 1);
        QCOMPARE(changes.count(), 1);

        // Null means the default source, so source() does not become null. The movie loses its
        // last user here and turns into a ghost, but the object stays usable.
        area.setSource(nullptr);
        QCOMPARE(area.source(), defaultSource);
        QCOMPARE(area.sourceReference(), 0u);
        QVERIFY(movie->isGhost());
        QVERIFY(!movie->users().contains(&area));
        QCOMPARE(m_factory->defaultSource()->refCount(), AreaSource::PinnedRefCount);

        // Taking the ghost up again revives it, and leaves the slice holding a reference at the
        // end of the block for its destructor to return.
        area.setSource(movie);
        QVERIFY(!movie->isGhost());
    }
    // The destroyed slice gave its reference back.
    QCOMPARE(movie->refCount(), 0);
    QVERIFY(movie->isGhost());
}

void TestArea::selfRemovedSourceFallsBack()
{
    StubSource *movie = makeSource(4, QStringLiteral("/media/b.mp4"));
    Area area(m_context, 4);
    area.setSource(movie);
    // No event loop runs before the next check, so the slice has to drop the source while the
    // signal is being emitted.
    movie->emitSelfRemove();
    QVERIFY(area.showsDefaultSource());
    QCOMPARE(movie->refCount(), 0);
}

void TestArea::meshQuality()
{
    Area area(m_context, 4);
    QSignalSpy quality(&area, &MapPrimitive::qualityChanged);
    // 7 is above the highest level and is clamped to 2. Both the slice and the parameter must show
    // the clamped value, with one signal for the change.
    area.meshQualityParameter()->applyOSCValue(QString(), 7);
    QCOMPARE(area.quality(), 2);
    QCOMPARE(area.meshQualityParameter()->toInt(), 2);
    QCOMPARE(quality.count(), 1);
    // Setting the level it already has must not signal again.
    area.meshQualityParameter()->setIntValue(2);
    QCOMPARE(quality.count(), 1);

    // The other direction: the level is stored first, then setQuality(true) brings the parameter
    // into line. The count stays at 1, so this route does not emit qualityChanged.
    area.setQualityLevel(0);
    area.setQuality(true);
    QCOMPARE(area.meshQualityParameter()->toInt(), 0);
    QCOMPARE(quality.count(), 1);
}

void TestArea::hiddenGroupAndOpacity()
{
    Area area(m_context, 4);
    area.setHideInRender(true);
    // The signal is emitted by hand to make the slice refresh its opacity; the way back calls
    // updateOpacity() directly. Hiding changes only the block, so the parameter keeps its 1.0 and
    // the old opacity returns afterwards.
    emit area.hideInRenderChange();
    QCOMPARE(area.renderBlockCopy().opacity, 0.0f);
    QCOMPARE(area.opacityParameter()->toDouble(), 1.0);
    area.setHideInRender(false);
    area.updateOpacity();
    QCOMPARE(area.renderBlockCopy().opacity, 1.0f);
}

void TestArea::sourceLayers()
{
    StubSource *image = makeSource(3, QStringLiteral("/media/c.png"));
    image->textureName = 17;
    image->flipped = true;
    image->fade = 0.5f;
    image->agent = 3;
    image->setFrameSize(QSize(640, 480));
    Area area(m_context, 4);
    area.setSource(image);
    // The frame block is filled by this call, so it has to come after the stub's fields and the
    // slice's source are set, and again after each later change.
    area.updateSourceLayers();
    AreaRenderBlock block = *area.frameRenderBlock();
    QCOMPARE(block.layerCount, 1);
    QCOMPARE(block.layers[0].texture, 17u);
    QCOMPARE(block.layers[0].target, 0x0DE1u);
    QCOMPARE(block.layers[0].width, 640);
    QCOMPARE(block.layers[0].height, 480);
    QCOMPARE(block.layers[0].opacity, 0.5f);
    QCOMPARE(block.layers[0].flipped, 1);
    QCOMPARE(block.agentId, 3);

    // A deck without a current item shows the fill colour.
    StubSource *deck = makeSource(9, QStringLiteral("deck"));
    area.setSource(deck);
    area.updateSourceLayers();
    QCOMPARE(area.frameRenderBlock()->layerCount, 0);

    // A crossfading deck gives its item and the next one.
    StubSource *a = makeSource(3, QStringLiteral("a"));
    StubSource *b = makeSource(3, QStringLiteral("b"));
    a->fade = 0.5f;
    b->textureName = 9;
    deck->items = {a, b};
    // With index 0, nextIndex() gives 1, so a is the outgoing item and b the incoming one.
    deck->index = 0;
    deck->level = 0.5f;
    deck->crossfade = 0.25f;
    area.updateSourceLayers();
    block = *area.frameRenderBlock();
    QCOMPARE(block.layerCount, 2);
    QCOMPARE(block.layers[0].opacity, 0.25f); // deck fade 1 x item fade 0.5 x level 0.5
    QCOMPARE(block.layers[1].texture, 9u);
    // b keeps its fade of 1, so 1 x 1 x 0.5 = 0.5. The crossfade of 0.25 goes into this layer's
    // mix and enters neither opacity.
    QCOMPARE(block.layers[1].opacity, 0.5f);
    QCOMPARE(block.layers[1].mix, 0.25f);
}

void TestArea::mixerLayers_data()
{
    QTest::addColumn<bool>("liveCrossfading");
    QTest::addColumn<int>("mixLayer");
    QTest::addColumn<int>("mixOrder");
    // The live deck's layers come first. If it is the one crossfading, it fills layers 0 and 1 and
    // the next deck starts at 2; otherwise it fills layer 0 and the next deck takes 1 and 2. The
    // crossfader belongs in the first layer of the next deck.
    QTest::newRow("live 2 + next 1") << true << 2 << 1;
    QTest::newRow("live 1 + next 2") << false << 1 << 0;
}

void TestArea::mixerLayers()
{
    QFETCH(bool, liveCrossfading);
    QFETCH(int, mixLayer);
    QFETCH(int, mixOrder);
    StubSource *mixer = makeSource(14, QStringLiteral("mixer"));
    StubSource *live = makeSource(9, QStringLiteral("live"));
    StubSource *next = makeSource(9, QStringLiteral("next"));
    StubSource *a = makeSource(3, QStringLiteral("a"));
    StubSource *b = makeSource(3, QStringLiteral("b"));
    live->items = {a, b};
    live->index = 0;
    next->items = {b, a};
    next->index = 0;
    (liveCrossfading ? live : next)->crossfade = 0.5f;
    mixer->live = live;
    mixer->next = next;
    // Differs from the decks' crossfade of 0.5, so the check on mix cannot pass with the wrong one
    // of the two.
    mixer->crossfader = 0.75f;
    Area area(m_context, 4);
    area.setSource(mixer);
    area.updateSourceLayers();
    const AreaRenderBlock block = *area.frameRenderBlock();
    QCOMPARE(block.layerCount, 3);
    QCOMPARE(block.layers[mixLayer].mix, 0.75f);
    QCOMPARE(int(block.mixOrder), mixOrder);
}

void TestArea::sharesCurrentSource()
{
    StubSource *movie = makeSource(4, QStringLiteral("/media/d.mp4"));
    Area current(m_context, 4);
    Area other(m_context, 4);
    QVERIFY(other.sharesCurrentSource()); // no current item
    m_host.current = &current;
    QVERIFY(other.sharesCurrentSource()); // both on the default source
    current.setSource(movie);
    QVERIFY(!other.sharesCurrentSource());
    other.setSource(movie);
    QVERIFY(other.sharesCurrentSource());
    // The slice dies at the end of this function while the host lives on, so the pointer is taken
    // back.
    m_host.current = nullptr;
}

void TestArea::copyKeepsValuesAndOwnsMasks()
{
    StubSource *movie = makeSource(4, QStringLiteral("/media/e.mp4"));
    Area original(m_context, 4);
    original.setSource(movie);
    original.setQualityLevel(2);
    original.setQuality(true);
    original.rectangleInputParameter()->setBoolValue(true);
    original.saturationParameter()->setDoubleValue(4.0);
    original.blendCurvatureParameter()->setDoubleValue(3.0);
    original.addMask(new VectorMask(&original, VectorMask::InputSide));
    original.setTargetSize(QSize(1920, 1080));

    Area copy(original);
    QCOMPARE(copy.source(), movie);
    // One reference for each slice: the copy takes its own and does not share the original's.
    QCOMPARE(movie->refCount(), 2);
    QCOMPARE(copy.meshQualityParameter()->toInt(), 2);
    QCOMPARE(copy.rectangleInputParameter()->toBool(), true);
    QCOMPARE(copy.saturationParameter()->toDouble(), 4.0);
    // Copying the parameter is not enough; its value must have reached the copy's own block too.
    QCOMPARE(copy.renderBlockCopy().saturation, 4.0f);
    QCOMPARE(copy.blendCurvesCopy().curvature, 3.0f);
    QCOMPARE(copy.inputMasks().size(), 1);
    // The mask has to name the copy as its owner, not the slice it was copied from.
    QCOMPARE(copy.inputMasks().first()->owner(), &copy);
    // The copy starts without a mask buffer. A slice deletes its buffers when it goes, so a shared
    // one would be deleted twice.
    QCOMPARE(copy.maskBufferInfoCopy().inputBuffer, 0u);
    QCOMPARE(copy.targetSize(), QSize(1920, 1080));
    QCOMPARE(copy.sliceNumber(), -1);
    QVERIFY(copy.perspective());
    QVERIFY(copy.perspective() != original.perspective());
}

void TestArea::combinedInvertedMasks()
{
    // This sets state of the class, which cleanup() does not undo, so it also holds for the tests
    // that run later.
    MapPrimitive::initMeshIndexBuffers(nullptr); // ready, without GL functions
    auto square = [](Area &area, double x0, double y0, double size, bool inverted) {
        auto *mask = new VectorMask(&area, VectorMask::OutputSide);
        for (QPointF p : {QPointF(x0, y0), QPointF(x0 + size, y0), QPointF(x0 + size, y0 + size),
                          QPointF(x0, y0 + size)}) {
            VectorFigureNode node;
            // Both handles sit on the node itself, which makes the edges straight.
            node.point = node.handleIn = node.handleOut = p;
            mask->appendNode(node);
        }
        mask->invert.setBoolValue(inverted);
        area.addMask(mask);
    };
    auto tessellate = [](const QPolygonF &polygon) {
        QByteArray out;
        QOpenGLTrapezoidToArrayTessellator2::appendPolygon(polygon, out);
        return out;
    };
    const QPolygonF unit({{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}});

    Area abc(m_context, 4);
    square(abc, 0.1, 0.1, 0.2, true);  // A
    square(abc, 0.5, 0.5, 0.2, true);  // B
    square(abc, 0.2, 0.6, 0.1, false); // C
    abc.updateGeometry();
    QVERIFY(abc.updateAppearance());
    const QList<PolygonRecord> records = abc.outputMaskPolygons();
    QCOMPARE(records.size(), 3);
    QCOMPARE(int(records[0].inverted), 1);
    // Inverted masks are cut out of the unit square together. Taken one by one, the square without
    // B would cover A again and the square without A would cover B, leaving no hole at all. C is
    // not inverted and is tessellated by itself.
    const QPolygonF combined = unit.subtracted(records[0].polygon.united(records[1].polygon));
    const QByteArray expected = tessellate(combined) + tessellate(records[2].polygon);
    QCOMPARE(abc.outputMaskVertices(), expected);
    QCOMPARE(abc.maskBufferInfoCopy().outputBytes, expected.size());
    QCOMPARE(abc.maskBufferInfoCopy().inputBytes, 0);

    // The same squares with C first: the output follows the order of the masks, so C's vertices
    // now precede the combined polygon. The records of the first slice serve again because the
    // shapes are equal.
    Area cab(m_context, 4);
    square(cab, 0.2, 0.6, 0.1, false);
    square(cab, 0.1, 0.1, 0.2, true);
    square(cab, 0.5, 0.5, 0.2, true);
    cab.updateGeometry();
    QVERIFY(cab.updateAppearance());
    QCOMPARE(cab.outputMaskVertices(), tessellate(records[2].polygon) + tessellate(combined));
    // Twelve bytes a vertex, four vertices a quad.
    QCOMPARE(cab.outputMaskVertices().size() % 48, 0);
}

void TestArea::extremeMaskNodesAreTessellated()
{
    MapPrimitive::initMeshIndexBuffers(nullptr); // ready, without GL functions
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto mask = [](Area &area, const QList<QPointF> &points, bool inverted) {
        auto *m = new VectorMask(&area, VectorMask::OutputSide);
        for (QPointF p : points) {
            VectorFigureNode node;
            node.point = node.handleIn = node.handleOut = p;
            m->appendNode(node);
        }
        m->invert.setBoolValue(inverted);
        m->absoluteCoordinates.setValueQuiet(true);
        area.addMask(m);
    };
    Area area(m_context, 4);
    // Apart from NaN and infinity there are finite values such as 1e300, far beyond a float's
    // limit of about 3.4e38, which would become infinite if simply narrowed. The two inverted
    // masks go through the combined path, the third through the single one.
    mask(area, {{1e300, -1e300}, {nan, 0.5}, {0.5, inf}, {-inf, 1e-300}}, true);
    mask(area, {{0.1, 0.1}, {1e308, 0.2}, {0.2, nan}}, true);
    mask(area, {{-1e300, 0}, {1, 1e300}, {nan, nan}}, false);
    area.updateGeometry();
    QVERIFY(area.updateAppearance());
    const QByteArray vertices = area.outputMaskVertices();
    QCOMPARE(vertices.size() % 48, 0);
    // A vertex of twelve bytes is three floats, so steps of 4 visit every coordinate.
    for (int at = 0; at + 4 <= vertices.size(); at += 4) {
        float v = 0;
        std::memcpy(&v, vertices.constData() + at, 4);
        QVERIFY(std::isfinite(v));
    }
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the definition.
KORBO_TEST_GUI_MAIN(TestArea)
#include "tst_area.moc"
