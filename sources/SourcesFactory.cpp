/*
 * Creates, registers, loads and deletes sources. createSource builds one from the kind table, and
 * registerSource enters it in a list and an id lookup, then queues the set-up that needs a
 * finished object. Sources marked as ghosts stay registered until they are too old in history
 * steps or in time, when a timer or the next creation removes them. Loading works through a list
 * one source at a time, and parameter changes are gathered so that a burst gives one signal.
 */
#include "sources/SourcesFactory.h"

#include "app/LogCategory.h"
#include "control/OperateModule.h"
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "sources/AgentBindSource.h"
#include "sources/DefaultSource.h"
#include "sources/SourceKinds.h"

#include <QMetaObject>
#include <QMetaType>
#include <QMutexLocker>
#include <QPointer>
#include <QUuid>

SourcesFactory::SourcesFactory(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<AreaSource *>>("QList<AreaSource*>");
    registerSourceKinds(*this);
    m_ghostTimer.setInterval(GhostTimerMs);
    connect(&m_ghostTimer, &QTimer::timeout, this, &SourcesFactory::clearOldGhosts);
    m_ghostTimer.start();
}

SourcesFactory::~SourcesFactory()
{
    qCDebug(lcMsg) << "Factory of sources destroying...";
    // Set first: removeSource then emits nothing and leaves the table of watched parameters alone
    // while the sources go.
    m_destroying = true;
    m_ghostTimer.stop();
    const QList<AreaSource *> all = m_registry.values();
    // All are stopped and unloaded before the first is deleted, and decks are deleted after the
    // other kinds.
    for (AreaSource *s : all) {
        if (s->isPlaying())
            s->stop(ActionReason::Control);
        s->unload();
    }
    for (AreaSource *s : all) {
        if (s->sourceType() != SourceKinds::Deck && m_registry.value(s->id()) == s)
            delete s;
    }
    // Read afresh: a source deleted above must have left the registry by now, or it would be
    // deleted twice.
    const QList<AreaSource *> rest = m_registry.values();
    for (AreaSource *s : rest)
        delete s;
    // The default source is never registered and never released to 0; it
    // goes with the factory.
    delete m_defaultSource;
    m_defaultSource = nullptr;
    qCDebug(lcMsg) << "SourcesFactory is destroyed";
}

void SourcesFactory::registerKind(int type, Constructor constructor)
{
    m_kinds.insert(type, std::move(constructor));
}

AreaSource *SourcesFactory::createSource(int type, const QString &path, const QString &id,
                                         const Options &options)
{
    // A known id returns its source whatever the type and path say. This comes before the ghost
    // clean-up, so a ghost asked for again by id is found even when its time is up.
    if (AreaSource *existing = m_registry.value(id))
        return existing;
    clearOldGhosts();
    QString actualPath = path;
    QString actualId = id;
    // A path that is itself a UUID also serves as the id; the path is kept.
    if (actualId.isEmpty() && !QUuid(actualPath).isNull())
        actualId = actualPath;
    // For example, a mixer asked for with path "main" and no id gets the id "main" and the path
    // "DECK".
    if (type == SourceKinds::Mixer && actualId.isEmpty()) {
        actualId = actualPath;
        actualPath = QStringLiteral("DECK");
    }
    const auto it = m_kinds.constFind(type);
    AreaSource *source = it == m_kinds.constEnd() ? nullptr : (*it)(this, actualPath, actualId, options);
    if (!source) {
        qCWarning(lcMsg) << "Creating is failed. Unknow source type:" << type;
        return nullptr;
    }
    registerSource(source);
    return source;
}

AreaSource *SourcesFactory::createAndLoadSource(int type, const QString &path, const QString &id,
                                                const Options &options)
{
    AreaSource *source = createSource(type, path, id, options);
    if (source)
        source->load();
    return source;
}

AreaSource *SourcesFactory::createDefaultSource()
{
    if (!m_defaultSource) {
        // Decided once, on the first call; later calls return the same object whatever the key is
        // by then.
        if (agentKey && !agentKey().isEmpty()) {
            auto *bind = new AgentBindSource(this, QStringLiteral("_DEFAULT_AGENT_BIND_"), QString());
            bind->setAgentId(0);
            m_defaultSource = bind;
        } else {
            m_defaultSource = new DefaultSource(this, QStringLiteral("_DEFAULT_TEXTURE_"), QString());
        }
    }
    return m_defaultSource;
}

AreaSource *SourcesFactory::defaultSource()
{
    AreaSource *source = createDefaultSource();
    source->setRefCount(AreaSource::PinnedRefCount);
    return source;
}

void SourcesFactory::registerSource(AreaSource *source)
{
    if (!source || m_registry.contains(source->id()))
        return;
    const int type = source->sourceType();
    if (type != SourceKinds::Deck && type != SourceKinds::Mixer) {
        // A source registered again has a module already: until the build,
        // a message for an address it brings waits for it.
        if (OperateModule *module = source->operateModule())
            module->setRebuildDue(true);
        QMetaObject::invokeMethod(source, "buildOperationItems", Qt::QueuedConnection);
    }
    // Like the control items: the parameters are all there once the
    // constructors have run.
    QPointer<AreaSource> guarded(source);
    // Queued with the factory as context, so it runs from the event loop and is dropped if the
    // factory goes first; the QPointer covers the source going first.
    QMetaObject::invokeMethod(
        this,
        [this, guarded] {
            if (guarded)
                watchParameters(guarded);
        },
        Qt::QueuedConnection);
    connect(source, &AreaSource::parametersChanged, this, [this, guarded] {
        if (guarded)
            watchParameters(guarded);
    }, Qt::QueuedConnection);
    m_sources.append(source);
    m_registry.insert(source->id(), source);
    emit sourceAdded(source);
    emit sourcesChanged();
}

void SourcesFactory::removeSource(AreaSource *source)
{
    // The id must still lead to this very object, or another source would be unregistered in its
    // place. The source itself is not deleted here.
    if (!source || m_registry.value(source->id()) != source)
        return;
    {
        QMutexLocker lock(&m_loadingMutex);
        m_loadingList.removeAll(source);
    }
    m_sources.removeAll(source);
    m_registry.remove(source->id());
    m_waitingMedia.remove(source->id());
    if (!m_destroying) {
        for (auto it = m_parameterOwners.begin(); it != m_parameterOwners.end();) {
            if (!it->parameter || !it->source || it->source == source)
                it = m_parameterOwners.erase(it);
            else
                ++it;
        }
        emit sourceRemoved(source);
        emit sourcesChanged();
    }
}

void SourcesFactory::noteWaitingSource(AreaSource *source, const QString &path)
{
    if (source && m_registry.value(source->id()) == source)
        m_waitingMedia.insert(source->id(), path);
}

QList<AreaSource *> SourcesFactory::sourcesOfType(int type) const
{
    QList<AreaSource *> out;
    for (AreaSource *s : m_sources) {
        if (s->sourceType() == type)
            out.append(s);
    }
    return out;
}

QList<AreaSource *> SourcesFactory::liveDecks() const
{
    QList<AreaSource *> out;
    for (AreaSource *s : sourcesOfType(SourceKinds::Deck)) {
        if (!s->isGhost())
            out.append(s);
    }
    return out;
}

void SourcesFactory::clearOldGhosts()
{
    if (m_holdGhosts)
        return;
    const int position = historyPosition ? historyPosition() : 0;
    const QList<AreaSource *> snapshot = m_registry.values();
    for (AreaSource *s : snapshot) {
        if (!s->isGhost())
            continue;
        // A ghost stays only while both limits hold. At position 12 with ghostSince 9 it is 3
        // steps old; after an undo to position 7 the count is -2.
        const int steps = position - s->ghostSince();
        if (steps <= GhostMaxHistorySteps && s->ghostAgeMs() <= GhostMaxAgeMs)
            continue;
        qCDebug(lcMsg).noquote() << "Unload ghost sources:" << s->caption();
        if (s->isLoaded())
            s->unload();
        // Once deleted later it must not be taken again meanwhile.
        s->clearGhost();
        removeSource(s);
        // Deleted from the event loop, so code still on the call stack can finish with the
        // pointer.
        s->deleteLater();
    }
}

void SourcesFactory::loadSources(const QList<AreaSource *> &list)
{
    if (list.isEmpty())
        return;
    m_loading = true;
    {
        QMutexLocker lock(&m_loadingMutex);
        m_loadingList = list;
    }
    emit loadStarted();
    // Sources that load at once are handled inside this call, so loadFinished may be emitted
    // before it returns.
    waitSourceLoadingSlot();
}

// Each pass works on the head of the list. A source that is loaded or failed after its turn is
// dropped and the next is tried; one still loading stays at the head, and the slot looks again
// after 5 ms. With A immediate and B slow, A goes, B starts, and C waits until B is done.
void SourcesFactory::waitSourceLoadingSlot()
{
    bool empty = false;
    for (;;) {
        AreaSource *first = nullptr;
        {
            QMutexLocker lock(&m_loadingMutex);
            empty = m_loadingList.isEmpty();
            if (empty)
                break;
            first = m_loadingList.first();
        }
        // Never with the loading mutex held: a load may open a dialog, whose
        // event loop lets the ghost timer remove (and delete) sources, which
        // takes the mutex again.
        QPointer<AreaSource> s(first);
        if (!s->isFailed() && !s->isLoaded() && !s->isLoading())
            s->load();
        if (s && s->isLoading())
            break;
        QMutexLocker lock(&m_loadingMutex);
        // Removed meanwhile: the list has moved on without it.
        if (!m_loadingList.isEmpty() && m_loadingList.first() == first)
            m_loadingList.removeFirst();
    }
    if (empty) {
        m_loading = false;
        qCDebug(lcMsg) << "Sources loading finished";
        emit loadFinished();
    } else {
        QPointer<SourcesFactory> self(this);
        QTimer::singleShot(5, this, [self] {
            if (self)
                self->waitSourceLoadingSlot();
        });
    }
}

void SourcesFactory::unloadSources()
{
    qCDebug(lcMsg) << "Unload sources";
    for (AreaSource *s : m_sources)
        s->unload();
}

void SourcesFactory::suspendGui()
{
    // Stops only the periodic clean-up; createSource still clears old ghosts.
    m_ghostTimer.stop();
}

void SourcesFactory::resumeGui()
{
    m_ghostTimer.start();
}

void SourcesFactory::watchParameters(AreaSource *source)
{
    if (m_destroying || m_registry.value(source->id()) != source)
        return;
    const QList<Parameter *> parameters = source->parameters();
    for (Parameter *p : parameters) {
        if (!p)
            continue;
        m_parameterOwners.insert(p, WatchedParameter{p, source});
        // The same parameter can come by again after parametersChanged; UniqueConnection keeps it
        // from reporting twice.
        connect(p, &Parameter::valueChange, this, &SourcesFactory::noteParameterChange, Qt::UniqueConnection);
    }
}

void SourcesFactory::noteParameterChange()
{
    // Changes made while signals are blocked are not recorded, so nothing is sent for them later.
    if (signalsBlocked() || m_destroying)
        return;
    auto *parameter = static_cast<Parameter *>(sender());
    const WatchedParameter watched = m_parameterOwners.value(parameter);
    const QPointer<AreaSource> source = watched.parameter == parameter ? watched.source : nullptr;
    if (!source || m_changedSources.contains(source))
        return;
    m_changedSources.append(source);
    // One send per burst: 30 changes over 2 sources before the event loop runs give one signal
    // listing 2 sources.
    if (!m_changesQueued) {
        m_changesQueued = true;
        QMetaObject::invokeMethod(this, &SourcesFactory::sendParameterChanges, Qt::QueuedConnection);
    }
}

void SourcesFactory::sendParameterChanges()
{
    // Cleared before the signal, like the list below, so a change made by a receiver queues a new
    // send.
    m_changesQueued = false;
    QList<AreaSource *> changed;
    for (const QPointer<AreaSource> &s : std::as_const(m_changedSources)) {
        if (s && m_registry.value(s->id()) == s)
            changed.append(s);
    }
    m_changedSources.clear();
    if (!changed.isEmpty() && !m_destroying)
        emit sourceParametersChanged(changed);
}
