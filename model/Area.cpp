/*
 * Implements the slice of the canvas that shows one source: its parameters, its masks, its hold on
 * the source and the packed records drawn from. Parameter callbacks write single fields into the
 * render block and blend curves under m_blockMutex. Once per frame updateSourceLayers() rebuilds
 * the source layers, then refreshFrameRecords() copies the working records into the frame's own
 * set, so later edits wait for the next refresh. Changing or dropping the source happens under the
 * context's render lock, because the output loop reads it. Where both locks matter they guard
 * different things: the render lock the source and GL buffers, m_blockMutex the records.
 */
#include "model/Area.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "model/Parameter.h"
#include "model/PerspectiveCorrector.h"
#include "model/ProcessorTypeIds.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "model/VectorMask.h"

#include <QMutexLocker>
#include <QOpenGLFunctions_2_1>

#include <atomic>
#include <cstring>

namespace {

// The render block and the blend curves are packed records: a float inside
// them may sit at any address, so it is stored bytewise, never through a
// float pointer.
void storePacked(float *unaligned, float value)
{
    std::memcpy(static_cast<void *>(unaligned), &value, sizeof value);
}

// The number the next new slice is named with; a new project sets it back.
std::atomic<int> sliceCounter{1};

// Values of sourceType() that updateSourceLayers() tells apart; a source of another type is drawn
// as one plain layer.
constexpr int deckType = 9;
constexpr int mixerType = 14;

// A layer that is not in use: every field 0.
SourceLayer emptyLayer()
{
    SourceLayer layer;
    layer.target = 0;
    return layer;
}

// The layer of one source as the area shader reads it.
SourceLayer layerOf(AreaSource *source)
{
    SourceLayer layer = emptyLayer();
    if (!source)
        return layer;
    layer.texture = source->texture();
    layer.target = source->textureTarget();
    const QSize size = source->frameSize();
    layer.width = size.width();
    layer.height = size.height();
    layer.opacity = source->fadeLevel();
    layer.mix = 0.0f;
    layer.flipped = source->isVFlipped() ? 1 : 0;
    return layer;
}

// Adds the layers of deck at layers[count]: its current item, and the next
// one while a crossfade runs. Returns how many it added.
int addDeckLayers(AreaSource *deck, SourceLayer *layers, int &count)
{
    // The layer array has four entries, so nothing is added once count reaches 4. An empty deck or
    // an index outside its items adds nothing either, and count stays as it was.
    const int index = deck->currentIndex();
    if (index < 0 || index >= deck->itemCount() || count >= 4)
        return 0;
    AreaSource *current = deck->itemSource(index);
    if (!current)
        return 0;
    SourceLayer &first = layers[count];
    // The first layer takes its texture and size from the deck itself; the current item
    // contributes its fade and its flip. With a deck fade of 0.5, an item fade of 0.8 and a deck
    // level of 1.0 the opacity is 0.4.
    first = layerOf(deck);
    first.opacity *= current->fadeLevel() * deck->deckLevel();
    first.flipped = current->isVFlipped() ? 1 : 0;
    ++count;
    const float crossfade = deck->crossfadeValue();
    if (crossfade > 0.0f && count < 4) {
        // The answer of nextIndex() is checked against the item count before use; without a usable
        // next item the deck stays at one layer even though a crossfade runs.
        const int next = deck->nextIndex(index);
        AreaSource *nextSource = next >= 0 && next < deck->itemCount() ? deck->itemSource(next) : nullptr;
        if (nextSource) {
            SourceLayer &second = layers[count];
            second = layerOf(nextSource);
            second.opacity *= nextSource->fadeLevel() * deck->deckLevel();
            second.flipped = nextSource->isVFlipped() ? 1 : 0;
            // The crossfade goes on the incoming item's layer; the current item's layer keeps the
            // mix of 0 from layerOf().
            second.mix = crossfade;
            ++count;
            return 2;
        }
    }
    return 1;
}

} // namespace

// A new slice takes the next number for its name and gets a perspective corrector. The copy
// constructor does not come through setUpSlice(), so a step added there may be needed in it as
// well.
Area::Area(WorkContext *context, int cornerCount) : MapPrimitive(context, cornerCount)
{
    setUpSlice(true, true);
}

// Copies the records and masks, but makes parameters of its own and then carries the values over,
// since the callbacks of a parameter are bound to the slice that created it.
Area::Area(const Area &other) : MapPrimitive(other)
{
    m_flags |= SliceFlag;
    m_objectType = SliceObject;
    connect(this, &Element::hideInRenderChange, this, &Area::hideInRenderChangeSlot);
    m_targetSize = other.m_targetSize;
    m_sliceNumber = -1;
    m_source = defaultSource();
    // The default source is passed on as null, which setSource() resolves through this slice's own
    // source host.
    setSource(other.showsDefaultSource() ? nullptr : other.m_source);
    for (VectorMask *mask : other.m_outputMasks) {
        // Masks are copied one by one because each slice deletes its own in deleteMasks(); a
        // shared pointer would be deleted twice.
        auto *copy = new VectorMask(*mask);
        copy->setOwner(this);
        m_outputMasks.append(copy);
    }
    for (VectorMask *mask : other.m_inputMasks) {
        auto *copy = new VectorMask(*mask);
        copy->setOwner(this);
        m_inputMasks.append(copy);
    }
    m_outputMaskPolygons = other.m_outputMaskPolygons;
    m_inputMaskPolygons = other.m_inputMaskPolygons;
    {
        // The lock is that of the slice being copied, so that its setters cannot change a record
        // while it is read.
        QMutexLocker lock(&other.m_blockMutex);
        m_renderBlock = other.m_renderBlock;
        m_maskBufferInfo = other.m_maskBufferInfo;
        m_blendCurves = other.m_blendCurves;
    }
    // A copy never shares the GL buffers of the slice it came from.
    m_maskBufferInfo.outputBuffer = 0;
    m_maskBufferInfo.inputBuffer = 0;
    m_renderBlock.mesh.vertexBuffer = 0;
    createParameters();
    m_processors.setPrimitive(this);
    invalidateGeometry();
    // Values are paired by index, which works because both lists come from the same functions in
    // the same fixed order.
    const QList<Parameter *> mine = colourParameters() + blendParameters();
    const QList<Parameter *> theirs = other.colourParameters() + other.blendParameters();
    for (int i = 0; i < mine.size(); ++i)
        mine[i]->setDoubleValue(theirs[i]->toDouble());
    m_meshQuality->setIntValue(m_quality);
    m_rectangleInputParameter->setBoolValue(m_rectangleInput);
    // The pointer is looked up in this slice's own processor chain; copying other.m_perspective
    // would leave it pointing at the other slice's corrector.
    findPerspective();
    refreshFrameRecords();
}

Area::~Area()
{
    // The reference goes back without the change notice: receivers must not
    // meet an item that is half destroyed.
    if (m_source) {
        // A locker given a null mutex does nothing, so a slice without a context simply goes on
        // unlocked.
        QMutexLocker lock(context() ? context()->renderLock() : nullptr);
        disconnectSource();
        AreaSource *old = m_source;
        m_source = nullptr;
        old->users().remove(this);
        old->release();
    }
    // glDeleteBuffers() acts on the current context, so the canvas context is made current first,
    // with the render lock held. While the host is closing the buffers are not deleted here.
    if (glFunctions() && !host()->closing() && (m_outputMaskBuffer || m_inputMaskBuffer)) {
        QMutexLocker lock(context() ? context()->renderLock() : nullptr);
        host()->makeCanvasContextCurrent();
        if (m_outputMaskBuffer)
            glFunctions()->glDeleteBuffers(1, &m_outputMaskBuffer);
        if (m_inputMaskBuffer)
            glFunctions()->glDeleteBuffers(1, &m_inputMaskBuffer);
    }
    // This list also carries parameters of the corrector and of the source, which the slice does
    // not own, so it is emptied without deleting. The slice's own parameters are deleted one by
    // one below.
    m_parameterList.clear();
    delete m_meshQuality;
    delete m_rectangleInputParameter;
    qDeleteAll(colourParameters());
    qDeleteAll(blendParameters());
    deleteMasks();
}

// Only looks at the counter: two calls in a row give the same number, and it advances when
// setUpSlice() takes a name.
int Area::nextSliceNumber()
{
    return sliceCounter.load();
}

void Area::resetSliceCounter()
{
    sliceCounter.store(1);
}

void Area::setTargetSize(const QSize &size)
{
    if (size == m_targetSize)
        return;
    m_targetSize = size;
    refreshImageMasks();
}

void Area::setUpSlice(bool takeName, bool addPerspective)
{
    m_flags |= SliceFlag;
    m_objectType = SliceObject;
    // fetch_add() returns the value from before the increment: with the counter at 1 the slice is
    // named "Slice 1" and the counter moves on to 2. Slices made at the same time therefore get
    // different numbers.
    if (takeName)
        setName(QStringLiteral("Slice %1").arg(sliceCounter.fetch_add(1)));
    m_sliceNumber = -1;
    m_source = defaultSource();
    // Parameters come before resetRenderBlock(), which derives the block's fields from their
    // values.
    createParameters();
    resetRenderBlock();
    if (addPerspective) {
        m_perspective = new PerspectiveCorrector;
        m_processors.addProcessor(m_perspective);
    }
    connect(this, &Element::hideInRenderChange, this, &Area::hideInRenderChangeSlot);
    m_processors.setPrimitive(this);
    invalidateGeometry();
    refreshFrameRecords();
}

void Area::createParameters()
{
    auto make = [](const QString &name, double value, const QVariant &minimum, const QVariant &maximum,
                   Parameter::ChangeCallback onChange) {
        auto *p = new Parameter(name, Parameter::TYPE_DOUBLE, true, value, std::move(onChange));
        p->setMinimum(minimum);
        p->setMaximum(maximum);
        return p;
    };
    // A colour value drives one field of the render block through its
    // mapping. The callbacks hold only the slice and the field's row, small
    // enough for std::function to keep without an allocation of its own
    // (thousands of slices are built on a load).
    struct BlockField
    {
        float AreaRenderBlock::*field;
        float (*map)(double);
    };
    // The per-channel gammas are stored as reciprocals, so a value of 2.0 becomes 0.5. Their
    // minimum of 0.3333 keeps the division away from zero and the result at about 3 or less.
    static float (*const same)(double) = [](double v) { return float(v); };
    static float (*const inverse)(double) = [](double v) { return float(1.0 / v); };
    // Contrast and brightness are centred on 0.5: contrast 0.5 maps to 0 and 1.0 to 5, brightness
    // 0.25 to -0.5 and 0.75 to 0.5. resetRenderBlock() repeats these formulas, so a change here
    // must be made there too. The table is static, which lets the callbacks use it without
    // capturing it.
    static const BlockField blockFields[] = {
        {&AreaRenderBlock::gamma, same},
        {&AreaRenderBlock::gammaR, inverse},
        {&AreaRenderBlock::gammaG, inverse},
        {&AreaRenderBlock::gammaB, inverse},
        {&AreaRenderBlock::saturation, same},
        {&AreaRenderBlock::contrast, [](double v) { return float((v - 0.5) * 10.0); }},
        {&AreaRenderBlock::bright, [](double v) { return float((v - 0.5) * 2.0); }},
        {&AreaRenderBlock::blackLevel, same},
    };
    // Row numbers into blockFields, in the same order as the table; a row inserted in one must be
    // inserted at the same place in the other, or a parameter drives the wrong field.
    enum { GammaRow, RedRow, GreenRow, BlueRow, SaturationRow, ContrastRow, BrightRow, BlackRow };
    auto blockValue = [this](int row) {
        return [this, row](const QVariant &v) {
            setBlockValue(blockFields[row].field, blockFields[row].map(v.toDouble()));
        };
    };

    m_meshQuality = new SelectorParameter(QStringLiteral("Mesh quality"), true, 1,
                                          {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")},
                                          [this](const QVariant &v) { onMeshQualityChanged(v); });
    m_rectangleInputParameter = new Parameter(QStringLiteral("Rectangle input"), Parameter::TYPE_BOOL, true, false,
                                              [this](const QVariant &v) { onRectangleInputChanged(v); });
    m_rectangleInputParameter->setStartsGroup(true);
    m_rectangleInputParameter->setGroupCaption(QStringLiteral("Slice properties"));
    // Opacity and white level share this callback because updateOpacity() writes both fields, and
    // because opacity also depends on whether the slice is hidden, which a plain row of the table
    // cannot express.
    auto opacityChanged = [this](const QVariant &) {
        updateOpacity();
        changed(true);
    };
    m_opacity = make(QStringLiteral("Opacity"), 1.0, 0.0, 1.0, opacityChanged);
    m_gamma = make(QStringLiteral("Gamma"), 1.0, 0.3333, 3, blockValue(GammaRow));
    m_redGamma = make(QStringLiteral("Red 1/gamma"), 1.0, 0.3333, 3, blockValue(RedRow));
    m_greenGamma = make(QStringLiteral("Green 1/gamma"), 1.0, 0.3333, 3, blockValue(GreenRow));
    m_blueGamma = make(QStringLiteral("Blue 1/gamma"), 1.0, 0.3333, 3, blockValue(BlueRow));
    m_saturation = make(QStringLiteral("Saturation"), 1.0, 0.0, 10, blockValue(SaturationRow));
    m_contrast = make(QStringLiteral("Contrast"), 0.5, 0.0, 1.0, blockValue(ContrastRow));
    m_bright = make(QStringLiteral("Bright"), 0.5, 0.25, 0.75, blockValue(BrightRow));
    m_whiteLevel = make(QStringLiteral("White level"), 1.0, 0.0, 1.0, opacityChanged);
    m_blackLevel = make(QStringLiteral("Black level"), 0.0, 0.0, 1.0, blockValue(BlackRow));
    m_blendGamma = make(QStringLiteral("Gamma"), 2.0, 1.0, 3.0,
                        [this](const QVariant &v) { setCurveValue(&EdgeBlendCurves::gamma, float(v.toDouble())); });
    m_blendCurvature =
        make(QStringLiteral("Curvature\\Power"), 2.0, 1.0, 3.0,
             [this](const QVariant &v) { setCurveValue(&EdgeBlendCurves::curvature, float(v.toDouble())); });
    m_blendCenterOffset =
        make(QStringLiteral("Center offset"), 0.5, 0.0, 1.0,
             [this](const QVariant &v) { setCurveValue(&EdgeBlendCurves::corr, float(v.toDouble())); });
    // The members may already hold something other than the defaults given above, so the two
    // parameters are brought in line with them.
    m_meshQuality->setValueQuiet(m_quality);
    m_rectangleInputParameter->setValueQuiet(m_rectangleInput);
    m_rectangleInputParameter->setVisible(m_cornerCount == 4);
    m_rectangleInputParameter->updateWidgets();
}

QList<Parameter *> Area::colourParameters() const
{
    // The copy constructor copies and the destructor deletes what this list and blendParameters()
    // hold. A new colour parameter left out of it would be neither copied nor deleted.
    return {m_opacity,    m_gamma,    m_redGamma, m_greenGamma,  m_blueGamma,
            m_saturation, m_contrast, m_bright,   m_whiteLevel, m_blackLevel};
}

QList<Parameter *> Area::blendParameters() const
{
    return {m_blendGamma, m_blendCenterOffset, m_blendCurvature};
}

void Area::resetRenderBlock()
{
    // Every field that a parameter drives starts at that parameter's mapping.
    auto value = [](Parameter *p, double fallback) { return p ? p->toDouble() : fallback; };
    // Everything is computed into local records first, so the mutex is held just for the
    // assignments and not while parameters are read.
    AreaRenderBlock block;
    block.mesh = MeshBufferInfo();
    block.mesh.qualityLevel = 1;
    for (SourceLayer &layer : block.layers)
        layer = emptyLayer();
    block.gamma = float(value(m_gamma, 1.0));
    block.gammaR = float(1.0 / value(m_redGamma, 1.0));
    block.gammaG = float(1.0 / value(m_greenGamma, 1.0));
    block.gammaB = float(1.0 / value(m_blueGamma, 1.0));
    block.saturation = float(value(m_saturation, 1.0));
    block.contrast = float((value(m_contrast, 0.5) - 0.5) * 10.0);
    block.bright = float((value(m_bright, 0.5) - 0.5) * 2.0);
    block.whiteLevel = float(value(m_whiteLevel, 1.0));
    block.blackLevel = float(value(m_blackLevel, 0.0));
    block.opacity = isHiddenInRender() ? 0.0f : float(value(m_opacity, 1.0));
    EdgeBlendCurves curves;
    curves.gamma = float(value(m_blendGamma, 2.0));
    curves.corr = float(value(m_blendCenterOffset, 0.5));
    curves.curvature = float(value(m_blendCurvature, 2.0));
    QMutexLocker lock(&m_blockMutex);
    m_renderBlock = block;
    m_maskBufferInfo = MaskBufferInfo();
    // The blank record would lose the mask buffers, which still exist in GL, so their names are
    // put back from the members.
    m_maskBufferInfo.outputBuffer = m_outputMaskBuffer;
    m_maskBufferInfo.inputBuffer = m_inputMaskBuffer;
    m_blendCurves = curves;
}

void Area::setBlockValue(float AreaRenderBlock::*field, float value)
{
    {
        QMutexLocker lock(&m_blockMutex);
        storePacked(&(m_renderBlock.*field), value);
    }
    // Sent after the lock is released, since what it sets off may read the block through
    // renderBlockCopy(), which takes the same mutex.
    changed(true);
}

void Area::setCurveValue(float EdgeBlendCurves::*field, float value)
{
    {
        QMutexLocker lock(&m_blockMutex);
        storePacked(&(m_blendCurves.*field), value);
    }
    changed(true);
}

void Area::setBlendPatternFlag(bool on)
{
    {
        QMutexLocker lock(&m_blockMutex);
        m_blendCurves.patternFlag = on ? 1 : 0;
    }
    changed(true);
}

AreaRenderBlock Area::renderBlockCopy() const
{
    QMutexLocker lock(&m_blockMutex);
    return m_renderBlock;
}

MaskBufferInfo Area::maskBufferInfoCopy() const
{
    QMutexLocker lock(&m_blockMutex);
    return m_maskBufferInfo;
}

EdgeBlendCurves Area::blendCurvesCopy() const
{
    QMutexLocker lock(&m_blockMutex);
    return m_blendCurves;
}

// Copies the three records under one lock, so that a frame gets a block, mask info and curves that
// belong together. It takes m_blockMutex itself, so callers must have released it.
void Area::refreshFrameRecords()
{
    QMutexLocker lock(&m_blockMutex);
    m_frameBlock = m_renderBlock;
    m_frameMaskInfo = m_maskBufferInfo;
    m_frameBlendCurves = m_blendCurves;
}

// Written only by the appearance update, which holds the render lock like
// every reader of the mesh record.
MeshBufferInfo *Area::meshBufferInfo()
{
    return &m_renderBlock.mesh;
}

// ---------------------------------------------------------------- source

SourceHost *Area::sourceHost() const
{
    return SourceHost::of(context());
}

// Reference 0 is what sourceReference() gives for the default source. It is answered with null,
// which setSource() turns back into the default.
AreaSource *Area::sourceByReference(quint32 reference) const
{
    if (reference == 0)
        return nullptr;
    SourceHost *sources = sourceHost();
    return sources ? sources->findByReference(qint32(reference)) : nullptr;
}

AreaSource *Area::defaultSource() const
{
    SourceHost *sources = sourceHost();
    return sources ? sources->defaultSource() : nullptr;
}

// A slice without a source counts as showing the default. When there is no source host, a source
// that is set counts as not the default.
bool Area::showsDefaultSource() const
{
    if (!m_source)
        return true;
    SourceHost *sources = sourceHost();
    return sources && sources->isDefaultSource(m_source);
}

quint32 Area::sourceReference() const
{
    // m_source is safe to dereference here: showsDefaultSource() is true for a null source, so the
    // key is read only when there is one.
    return showsDefaultSource() ? 0u : AreaSource::utf8Hash31(m_source->key());
}

bool Area::sourceVFlipped() const
{
    return m_source && m_source->isVFlipped();
}

void Area::connectSource()
{
    connect(m_source, &AreaSource::selfRemove, this, &Area::removeSource);
    connect(m_source, &AreaSource::needInvalidate, this, &Area::invalidateAppearanceSlot);
    // Queued: a source tells of its load before its own load has finished
    // (the base load announces it first), and is read once it has.
    connect(m_source, &AreaSource::stateChanged, this, &Area::sourceStateChanged, Qt::QueuedConnection);
}

void Area::disconnectSource()
{
    // Drops every connection from the source to this slice, whichever signal it is for. It works
    // on m_source, so it has to run before that pointer is changed.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
}

void Area::setSource(AreaSource *source)
{
    if (source == m_source)
        return;
    {
        // The output loop reads the source every frame; a release may delete it.
        QMutexLocker lock(context() ? context()->renderLock() : nullptr);
        AreaSource *old = m_source;
        disconnectSource();
        // Cleared before the release, so that nothing the release sets off finds the old source
        // through this slice. The user entry is also removed first, because the source may be gone
        // afterwards.
        m_source = nullptr;
        if (old) {
            old->users().remove(this);
            old->release();
        }
        if (source) {
            m_source = source;
            source->addRef();
            source->users().insert(this);
            connectSource();
        } else {
            // Null means going back to the default source; without a source host m_source stays
            // null, which the readers of it allow for.
            m_source = defaultSource();
        }
    }
    // The notices go out once the render lock has been released and m_source has its final value.
    if (context())
        context()->doElementChanged(this);
    invalidateAppearance();
}

void Area::removeSource()
{
    setSource(nullptr);
}

void Area::invalidateAppearanceSlot()
{
    invalidateAppearance();
}

// The connection is queued, so the slice may show another source by the time this runs; the state
// is read from the present m_source instead of being taken from the signal.
void Area::sourceStateChanged()
{
    // The appearance update hands the GL context only to a loaded source;
    // one that loads later (behind a movie in the loading queue, say) waits
    // for it, and without a word from here it would wait for the operator's
    // next edit of this slice.
    if (!m_source || !m_source->isLoaded() || m_source->isGLReady())
        return;
    invalidateAppearance();
    if (context())
        context()->updateCanvas();
}

void Area::hideInRenderChangeSlot()
{
    updateOpacity();
}

// ---------------------------------------------------------------- per frame

void Area::updateOpacity()
{
    // A hidden slice gets opacity 0 in the block while the parameter keeps its value: at 0.8,
    // hiding writes 0 and showing again writes 0.8. The 1.0 fallbacks apply while the parameters
    // do not exist.
    const float opacity = isHiddenInRender() ? 0.0f : (m_opacity ? float(m_opacity->toDouble()) : 1.0f);
    const float white = m_whiteLevel ? float(m_whiteLevel->toDouble()) : 1.0f;
    QMutexLocker lock(&m_blockMutex);
    m_renderBlock.opacity = opacity;
    m_renderBlock.whiteLevel = white;
}

// Builds the layers in a local array, outside the block's lock, then swaps the whole set in. A
// mixer gives up to two layers for each of its two decks, which just fills the four entries.
void Area::updateSourceLayers()
{
    updateOpacity();
    SourceLayer layers[4] = {emptyLayer(), emptyLayer(), emptyLayer(), emptyLayer()};
    int count = 0;
    quint8 mixOrder = 0;
    AreaSource *source = m_source;
    const int type = source ? source->sourceType() : 0;
    if (type == mixerType) {
        AreaSource *live = source->liveDeck();
        AreaSource *next = source->nextDeck();
        // The crossfader applies only between two decks: if the live deck has no items, the next
        // deck's layers keep the mix that addDeckLayers() gave them.
        const bool liveHasItems = live && live->itemCount() > 0;
        if (liveHasItems)
            addDeckLayers(live, layers, count);
        if (next && next->itemCount() > 0) {
            const int added = addDeckLayers(next, layers, count);
            if (liveHasItems && added > 0) {
                // count - added is the next deck's first layer, the point where the crossfader
                // sets in. With two live layers and one next layer that is index 2; with one live
                // and two next it is index 1.
                layers[count - added].mix = source->crossfaderValue();
                // Three layers can mean 2 + 1 or 1 + 2, which the layer count cannot tell apart.
                // The value 1 marks two live layers followed by one next layer; the other
                // combinations give 0.
                mixOrder = count == 3 && added == 1 ? 1 : 0;
            }
        }
    } else if (type == deckType) {
        addDeckLayers(source, layers, count);
    } else if (source) {
        layers[0] = layerOf(source);
        count = 1;
    }
    const qint32 agent = source ? source->agentNumber() : 0;
    {
        QMutexLocker lock(&m_blockMutex);
        m_renderBlock.layerCount = count;
        // All four entries are written, so that a layer from an earlier frame does not linger
        // behind the new count.
        for (int i = 0; i < 4; ++i)
            m_renderBlock.layers[i] = layers[i];
        m_renderBlock.mixOrder = mixOrder;
        m_renderBlock.agentId = agent;
    }
    refreshFrameRecords();
}

// ---------------------------------------------------------------- parameters

void Area::onMeshQualityChanged(const QVariant &value)
{
    const int level = value.toInt();
    // setQuality() below writes m_quality back into the parameter, which may call this again; the
    // equal value ends the round here.
    if (level == m_quality)
        return;
    // A level outside 0..maxQuality is clamped, and the write-back then shows the clamped level in
    // the parameter.
    setQualityLevel(qBound(0, level, maxQuality));
    setQuality(false);
}

void Area::onRectangleInputChanged(const QVariant &value)
{
    const bool on = value.toBool();
    if (on == m_rectangleInput)
        return;
    m_rectangleInput = on;
    changed(false);
}

void Area::setQuality(bool silent)
{
    MapPrimitive::setQuality(silent);
    if (!m_meshQuality)
        return;
    // blockSignals() returns the previous state, which is restored afterwards, so a parameter that
    // the caller had already blocked stays blocked.
    const bool wasBlocked = silent ? m_meshQuality->blockSignals(true) : false;
    m_meshQuality->setIntValue(m_quality);
    if (silent)
        m_meshQuality->blockSignals(wasBlocked);
}

void Area::setPerspectiveEnabled(bool enabled)
{
    // The corrector has a bypass switch, not an enable switch, hence the negation: enabling sets
    // the bypass to false.
    if (m_perspective && m_perspective->byPass())
        m_perspective->byPass()->setBoolValue(!enabled);
    changed(false);
}

void Area::findPerspective()
{
    m_perspective =
        qobject_cast<PerspectiveCorrector *>(m_processors.processor(QString::fromLatin1(ProcessorTypeIds::perspectiveCorrector)));
}

// Rebuilds the list at each call, since the corner count, the corrector and the source can change.
// The pointer leads to a member that the next call refills, and the caller must not delete the
// parameters in it. Colour and blend parameters are not included.
QList<Parameter *> *Area::parameters()
{
    m_parameterList.clear();
    m_parameterList << m_rectangleInputParameter;
    if (m_cornerCount == 4 && m_perspective)
        m_parameterList << m_perspective->parameters();
    m_parameterList << m_meshQuality;
    if (m_source)
        m_parameterList << m_source->parameters();
    return &m_parameterList;
}

bool Area::sharesCurrentSource() const
{
    // The cast also gives null when the current primitive is not an Area; that case, like no
    // current primitive, answers true.
    const auto *current = qobject_cast<const Area *>(host()->currentPrimitive());
    if (!current)
        return true;
    return current->source() == m_source;
}

// ---------------------------------------------------------------- masks

void Area::addMask(VectorMask *mask, int index)
{
    if (!mask)
        return;
    // The mask's own side chooses the list, and the slice takes ownership. An index equal to the
    // list's size is still an insertion at the end; a negative or larger one appends.
    QList<VectorMask *> &list = mask->isInputSide() ? m_inputMasks : m_outputMasks;
    mask->setOwner(this);
    if (index >= 0 && index <= list.size())
        list.insert(index, mask);
    else
        list.append(mask);
}

// Removes the mask without deleting it, so ownership passes to the caller. False means it was in
// neither list.
bool Area::takeMask(VectorMask *mask)
{
    return m_outputMasks.removeOne(mask) || m_inputMasks.removeOne(mask);
}

void Area::deleteMasks()
{
    qDeleteAll(m_outputMasks);
    // qDeleteAll() leaves the dead pointers in the list, so each list is cleared right after it.
    m_outputMasks.clear();
    qDeleteAll(m_inputMasks);
    m_inputMasks.clear();
}
