/*
 * Keeps a deck's ordered list of child sources and answers for the deck through the child at the
 * current index. Adding, moving and removing children take m_mutex first and the render lock
 * inside it, change the list, then rebuild the time line and announce the new list. The children's
 * started, stopped and selfRemove signals lead back into the deck and move it on. The deck's
 * reference on a child is taken in adoptChild() and given back by removeSource() or releaseAll().
 * drawTexture() paints the current child and blends the next one over it during a crossfade.
 */
#include "sources/DeckSource.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "model/sync/NetworkStubSyncDevice.h"
#include "sources/DeckSyncDevice.h"
#include "sources/DeckSyncItem.h"
#include "sources/SourcesFactory.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>

#include <algorithm>

DeckSource::DeckSource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
{
    qCDebug(lcMsg) << "Creating Deck...";
    m_ghostable = false; // a released deck goes at once

    QStringList captions;
    if (SourcesFactory *f = factory()) {
        for (AreaSource *deck : f->liveDecks())
            captions.append(deck->caption());
    }
    // Set before the sync device is named, because caption() falls back to the current child while
    // m_name is empty. With "Deck 2" the device becomes "Deck[Deck 2]".
    m_name = nextDeckName(captions);

    m_syncDevice = new DeckSyncDevice(this);
    m_syncDevice->setName(QStringLiteral("Deck[") + caption() + QLatin1Char(']'));
    m_syncDevice->registerDevice();
    m_stub = new NetworkStubSyncDevice(m_syncDevice);
    m_stub->registerDevice();
    recreateSyncItem(m_syncDevice);

    m_animationTimer.setInterval(AnimationIntervalMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &DeckSource::doAnimation);
    m_animationTimer.start();
    m_playlistTimer.setInterval(PlaylistIntervalMs);
    // A tick while the current child plays is skipped, so the playlist is next looked at a full
    // interval later. The timer is only configured here, not started.
    connect(&m_playlistTimer, &QTimer::timeout, this, [this] {
        if (!isPlaying())
            fetchDynamicPlaylist();
    });
    connect(this, &AreaSource::volumeChanged, this, &DeckSource::doVolumeChanged);
}

DeckSource::~DeckSource()
{
    m_animationTimer.stop();
    m_playlistTimer.stop();
    if (m_stub)
        m_stub->unregisterDevice();
    if (m_syncDevice)
        m_syncDevice->unregisterDevice();
    // The children's items and the deck's own go with the device.
    delete m_syncDevice;
    m_syncDevice = nullptr;
    m_stub = nullptr;
    // Set before the release, so that a child calling back into removeSource(),
    // removeChildSource() or selfRemoveSource() while it goes away changes nothing.
    m_destroying = true;
    releaseAll();
}

// Gaps are not refilled: "Deck 1" and "Deck 7" give "Deck 8". A caption such as "Deck 2b" fails
// the number conversion and is ignored; with no usable caption the result is "Deck 1".
QString DeckSource::nextDeckName(const QStringList &captions)
{
    int largest = 0;
    for (const QString &c : captions) {
        if (!c.startsWith(QLatin1String("Deck ")))
            continue;
        bool ok = false;
        const int k = c.mid(4).trimmed().toInt(&ok);
        if (ok)
            largest = std::max(largest, k);
    }
    return QStringLiteral("Deck %1").arg(std::max(1, largest + 1));
}

SourcesFactory *DeckSource::factory() const
{
    return dynamic_cast<SourcesFactory *>(m_host);
}

bool DeckSource::closing() const
{
    // closing is an optional callback of the host, hence the test before the call.
    return m_host && m_host->closing && m_host->closing();
}

void DeckSource::repaint()
{
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

void DeckSource::setName(const QString &name)
{
    m_name = name;
    if (m_syncDevice)
        m_syncDevice->setName(QStringLiteral("Deck[") + name + QLatin1Char(']'));
    emit nameChanged();
}

QString DeckSource::caption() const
{
    // An unnamed deck shows its current child's caption; without a child the empty name is
    // returned.
    if (m_name.isEmpty()) {
        if (AreaSource *c = currentItem())
            return c->caption();
    }
    return m_name;
}

SyncItemBase *DeckSource::createSyncItem(SyncDeviceBase *device)
{
    return new DeckSyncItem(device, this);
}

// ---------------------------------------------------------------- the list

AreaSource *DeckSource::itemSource(int index) const
{
    // An index out of range, including the -1 of an empty deck, gives null, which currentItem()
    // and nextSource() pass on to their callers.
    return index >= 0 && index < m_items.size() ? m_items.at(index).source : nullptr;
}

AreaSource *DeckSource::currentItem() const
{
    return itemSource(m_current.load());
}

AreaSource *DeckSource::nextSource() const
{
    return itemSource(nextIndex(m_current.load()));
}

QList<AreaSource *> DeckSource::childSources() const
{
    QList<AreaSource *> out;
    for (const DeckItem &item : m_items)
        out.append(item.source);
    return out;
}

int DeckSource::indexOf(const AreaSource *child) const
{
    if (!child)
        return -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).source == child)
            return i;
    }
    return -1;
}

int DeckSource::indexAfterChange(const AreaSource *remembered) const
{
    if (m_items.isEmpty())
        return -1;
    const int i = indexOf(remembered);
    return i >= 0 ? i : 0;
}

void DeckSource::setCurrent(int index)
{
    // Setting the same index again keeps the random pick, so list changes that leave the index
    // alone do not alter the target of a running crossfade.
    if (m_current.exchange(index) != index)
        forgetRandomPick();
}

void DeckSource::connectChild(AreaSource *child)
{
    // Drops earlier connections to this deck, so that connecting a child again cannot make its
    // signals arrive twice.
    disconnect(child, nullptr, this, nullptr);
    connect(child, &AreaSource::selfRemove, this, [this, child] { selfRemoveSource(child); });
    connect(child, &AreaSource::started, this,
            [this, child](ActionReason::Type reason) { startedSource(child, reason); });
    connect(child, &AreaSource::stopped, this,
            [this, child](ActionReason::Type reason) { doNextSource(child, reason); });
    // Queued, so the child may have left the list or been deleted by the time this runs; indexOf()
    // only compares pointers and is fine with that. While a crossfade runs the time line is left
    // as it is.
    connect(child, &AreaSource::stateChanged, this, [this, child] {
        if (m_crossfadeValue.load() <= 0.0f && indexOf(child) >= 0)
            recalcTimeline(child);
        emit stateChanged();
    }, Qt::QueuedConnection);
}

void DeckSource::adoptChild(AreaSource *child, QList<DeckItem> &items)
{
    child->addRef();
    child->setParentDeck(this);
    DeckItem item;
    item.id = child->id();
    item.source = child;
    {
        // The sync item is made and the item appended under one lock, so the render thread sees
        // the list either without the child or with a finished item.
        QMutexLocker renderLocker(renderLock());
        item.syncItem = child->recreateSyncItem(m_syncDevice);
        items.append(item);
    }
    connectChild(child);
}

void DeckSource::addSource(AreaSource *source)
{
    if (!source)
        return;
    // A child belongs to one deck, once.
    if (indexOf(source) >= 0 || (source->parentDeck() && source->parentDeck() != this)) {
        qCWarning(lcMsg).noquote() << "The source " + source->caption() + " already belongs to a deck";
        return;
    }
    QMutexLocker lock(&m_mutex);
    adoptChild(source);
    // The first child of an empty deck becomes current at once, but is not started here.
    if (m_current.load() == -1)
        setCurrent(0);
    recalcTimeline(nullptr);
    emit sourcesListChanged();
}

void DeckSource::placeSource(AreaSource *source, AreaSource *reference, bool after)
{
    QMutexLocker lock(&m_mutex);
    if (!source || indexOf(source) < 0)
        return;
    AreaSource *remembered = currentItem();
    {
        QMutexLocker renderLocker(renderLock());
        const QString id = source->id();
        // The old entry goes first and the target is looked up in the shortened list: moving A
        // after C in [A, B, C] leaves [B, C], finds C at 1 and inserts at 2. The deck's reference
        // on the child is kept throughout, so none is taken or released.
        for (int i = m_items.size() - 1; i >= 0; --i) {
            if (m_items.at(i).id == id)
                m_items.removeAt(i);
        }
        // A reference equal to source has just been taken out, so it counts as not found and
        // source goes to the front.
        const int at = indexOf(reference);
        const int insertAt = at < 0 ? 0 : (after ? at + 1 : at);
        DeckItem item;
        item.id = id;
        item.source = source;
        item.syncItem = source->recreateSyncItem(m_syncDevice);
        m_items.insert(insertAt, item);
        // The same child stays current while its index may shift: with B current in [A, B, C],
        // moving A to the end changes the index from 1 to 0.
        setCurrent(indexAfterChange(remembered));
    }
    recalcTimeline(nullptr);
    emit sourcesListChanged();
}

void DeckSource::removeSource(AreaSource *source)
{
    if (m_destroying || indexOf(source) < 0)
        return;
    QMutexLocker lock(&m_mutex);
    // The child is stopped while still listed and connected, so the deck handles this stop like
    // any other. When the application is closing, neither the stop nor the switch to another child
    // is wanted.
    if (!closing() && source == currentItem() && source->isPlaying()) {
        source->stop(ActionReason::Operator);
        // The stop re-reads a followed playlist, which may have let the
        // child go already, its reference with it.
        if (indexOf(source) < 0)
            return;
        AreaSource *next = nextSource();
        if (next && next != source)
            switchToNext(ActionReason::Operator);
    }
    // Read only now, because the stop and switchToNext() above may have changed the current index.
    AreaSource *remembered = currentItem();
    const int before = m_current.load();
    disconnect(source, nullptr, this, nullptr);
    {
        QMutexLocker renderLocker(renderLock());
        const QString id = source->id();
        for (int i = m_items.size() - 1; i >= 0; --i) {
            if (m_items.at(i).id == id || m_items.at(i).source == source)
                m_items.removeAt(i);
        }
        // If the current child goes, the first remaining one takes over. Otherwise the index
        // follows its child: removing A from [A, B, C] with C current changes 2 to 1, and
        // currentIndexChanged is emitted although the child is the same.
        setCurrent(remembered == source ? (m_items.isEmpty() ? -1 : 0) : indexAfterChange(remembered));
    }
    // Connections and parent link are gone before the reference is given back, because that
    // release may be the last and delete the child.
    source->setParentDeck(nullptr);
    releaseChild(source);
    recalcTimeline(nullptr);
    emit needInvalidate();
    emit sourcesListChanged();
    if (m_current.load() != before) {
        m_forcedNext = -1;
        emit currentIndexChanged();
    }
}

void DeckSource::releaseChild(AreaSource *child)
{
    if (!m_stoppingChildren.contains(child)) {
        child->release();
        return;
    }
    // Posted to the child itself: dropped should it be deleted meanwhile.
    QMetaObject::invokeMethod(child, [child] { child->release(); }, Qt::QueuedConnection);
}

void DeckSource::removeChildSource(AreaSource *child)
{
    // The child is being destroyed: only forget it, never call into it.
    if (m_destroying || indexOf(child) < 0)
        return;
    QMutexLocker lock(&m_mutex);
    AreaSource *remembered = currentItem();
    const int before = m_current.load();
    {
        QMutexLocker renderLocker(renderLock());
        for (int i = m_items.size() - 1; i >= 0; --i) {
            // Matched by pointer alone, since asking the child for its id would call into it. For
            // the same reason there is no stop, parent reset or release as in removeSource().
            if (m_items.at(i).source == child)
                m_items.removeAt(i);
        }
        setCurrent(remembered == child ? (m_items.isEmpty() ? -1 : 0) : indexAfterChange(remembered));
    }
    recalcTimeline(nullptr);
    emit needInvalidate();
    emit sourcesListChanged();
    if (m_current.load() != before) {
        m_forcedNext = -1;
        emit currentIndexChanged();
    }
}

void DeckSource::replaceChildSource(AreaSource *child, AreaSource *replacement)
{
    if (!child || !replacement || indexOf(child) < 0)
        return;
    const QList<AreaSource *> children = childSources();
    // addSource() appends, so only a child that is not last needs the extra move. Replacing A by X
    // in [A, B, C] gives [A, B, C, X], then [X, A, B, C], then [X, B, C]; replacing C needs just
    // the append and the removal.
    AreaSource *anchor = children.size() >= 2 && children.last() != child ? child : nullptr;
    addSource(replacement);
    if (anchor)
        placeSource(replacement, anchor, false);
    removeSource(child);
    if (SourcesFactory *f = factory())
        emit f->attachedChanged();
}

void DeckSource::selfRemoveSource(AreaSource *child)
{
    if (!m_destroying && indexOf(child) >= 0)
        removeSource(child);
}

void DeckSource::releaseAll()
{
    QList<DeckItem> old;
    {
        QMutexLocker lock(&m_mutex);
        QMutexLocker renderLocker(renderLock());
        // The list is emptied under both locks and the children are released from the copy
        // afterwards, so no lock is held while a release deletes a child.
        old = m_items;
        m_items.clear();
        m_current = -1;
    }
    // Every child is cut off from the deck before the first one is released, so a signal set off
    // by one release cannot reach the deck through another child.
    for (const DeckItem &item : old) {
        disconnect(item.source, nullptr, this, nullptr);
        item.source->setParentDeck(nullptr);
    }
    for (const DeckItem &item : old)
        item.source->release();
}

void DeckSource::doVolumeChanged()
{
    // Both children can be audible during a crossfade, so the change is passed on to both through
    // their own signal; when the next child is the current one it is told once.
    AreaSource *current = currentItem();
    AreaSource *next = nextSource();
    if (current)
        emit current->volumeChanged();
    if (next && next != current)
        emit next->volumeChanged();
}

// ---------------------------------------------------------------- forwarded

bool DeckSource::isGLReady() const
{
    // An empty deck counts as ready, and one unready child makes the whole deck unready.
    for (const DeckItem &item : m_items) {
        if (!item.source->isGLReady())
            return false;
    }
    return true;
}

void DeckSource::createGLResources(QOpenGLContext *context)
{
    for (const DeckItem &item : m_items) {
        // Children that are already prepared are passed over, so this can be called again after
        // more children have loaded.
        if (item.source->isLoaded() && !item.source->isGLReady())
            item.source->createGLResources(context);
    }
}

QSize DeckSource::frameSize() const
{
    // Without a child the size is an invalid QSize, and texture() likewise gives 0, at which
    // drawTexture() paints nothing.
    AreaSource *c = currentItem();
    return c ? c->frameSize() : QSize();
}

unsigned DeckSource::texture()
{
    AreaSource *c = currentItem();
    return c ? c->texture() : 0;
}

unsigned DeckSource::textureTarget() const
{
    AreaSource *c = currentItem();
    return c ? c->textureTarget() : AreaSource::textureTarget();
}

bool DeckSource::isVFlipped() const
{
    AreaSource *c = currentItem();
    return c && c->isVFlipped();
}

bool DeckSource::frameFlag() const
{
    AreaSource *c = currentItem();
    return c && c->frameFlag();
}

int DeckSource::agentNumber() const
{
    AreaSource *c = currentItem();
    return c ? c->agentNumber() : 0;
}

bool DeckSource::isPlaying() const
{
    // Speaks for the current child alone; a next child already fading in does not count.
    AreaSource *c = currentItem();
    return c && c->isPlaying();
}

bool DeckSource::isSeekable() const
{
    AreaSource *c = currentItem();
    return c && c->isSeekable();
}

QList<Parameter *> DeckSource::parameters()
{
    AreaSource *c = currentItem();
    return c ? c->parameters() : QList<Parameter *>();
}

qint64 DeckSource::elapsedMs() const
{
    // The index is read once, so offset and position come from the same item: an item starting at
    // 60000 ms and played for 1500 ms gives 61500.
    const int i = m_current.load();
    if (i < 0 || i >= m_items.size())
        return 0;
    return m_items.at(i).startOffset + m_items.at(i).source->positionMs();
}

// ---------------------------------------------------------------- preview

namespace {

// The caller must have enabled the vertex and texture coordinate arrays, with no array buffer
// bound, as the pointers are client memory. The mirrored set swaps 0 and 1 in the vertical
// coordinate only.
void drawUnitQuad(QOpenGLFunctions_2_1 *f, bool flipped)
{
    static const GLfloat vertices[8] = {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f};
    static const GLfloat upright[8] = {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f};
    static const GLfloat mirrored[8] = {0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f};
    f->glVertexPointer(2, GL_FLOAT, 0, vertices);
    f->glTexCoordPointer(2, GL_FLOAT, 0, flipped ? mirrored : upright);
    f->glDrawArrays(GL_QUADS, 0, 4);
}

void drawChild(QOpenGLFunctions_2_1 *f, AreaSource *child, float alpha)
{
    const unsigned tex = child->texture();
    if (!tex)
        return;
    const unsigned target = child->textureTarget();
    f->glEnable(target);
    f->glBindTexture(target, tex);
    // Modulate multiplies the texture by the current colour, so white with the given alpha changes
    // the opacity and leaves the colours alone.
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    f->glColor4f(1.f, 1.f, 1.f, alpha);
    drawUnitQuad(f, child->isVFlipped());
    f->glBindTexture(target, 0);
    f->glDisable(target);
}

} // namespace

void DeckSource::drawTexture(bool clearFirst, float alpha)
{
    AreaSource *current = currentItem();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!current || !texture() || !context)
        return;
    // The fixed-function calls below need a context that offers OpenGL 2.1 functions; where it
    // does not, the preview stays unpainted.
    auto *f = context->versionFunctions<QOpenGLFunctions_2_1>();
    if (!f || !f->initializeOpenGLFunctions())
        return;
    // Saves the client array state that the next two calls change; the matching pop is at the end,
    // so a return added in between would leave the stack unbalanced.
    f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // An opaque black quad goes underneath, so a child that is faded or transparent shows over
    // black and not over what was drawn before.
    if (clearFirst) {
        f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        f->glColor4f(0.f, 0.f, 0.f, 1.f);
        drawUnitQuad(f, false);
    }
    drawChild(f, current, current->fadeLevel() * alpha);
    const float crossfade = m_crossfadeValue.load();
    AreaSource *next = nextSource();
    // The next child is blended over a current child that is not dimmed for the crossfade: with
    // opaque pictures, full fade levels and a value of 0.25, the result is a quarter of the next
    // and three quarters of the current.
    if (crossfade > 0.0f && next && next != current && next->texture())
        drawChild(f, next, next->fadeLevel() * crossfade);
    // Environment mode and colour are not client state, so the pop does not restore them; they are
    // set to replace and white here. Blending stays enabled on return.
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    f->glColor4f(1.f, 1.f, 1.f, 1.f);
    f->glPopClientAttrib();
}
