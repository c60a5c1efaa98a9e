// The sources block of a project body and the 32-bit references by which
// slices name their sources.
#include "sources/SourcesFactory.h"

#include "app/LogCategory.h"
#include "model/AreaSource.h"
#include "model/RecordIO.h"
#include "sources/SourceKinds.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QMutexLocker>
#include <QPointer>

quint32 SourcesFactory::sourceReference(const AreaSource *source)
{
    return AreaSource::utf8Hash31(source->key());
}

quint32 SourcesFactory::legacyReference(const AreaSource *source)
{
    return source->path().isEmpty() ? qHash(source->id(), 0) : qHash(source->path(), 0);
}

AreaSource *SourcesFactory::findByReference(qint32 reference) const
{
    const quint32 r = quint32(reference);
    for (AreaSource *s : m_registry) {
        const QString key = s->key();
        if (AreaSource::utf8Hash31(s->id()) == r || AreaSource::utf8Hash31(key) == r
            || (s->previousReference() != 0 && s->previousReference() == r)
            || (s->storedReference() != 0 && quint32(s->storedReference()) == r)
            || qHash(key, 0) == r || qHash(s->id(), 0) == r)
            return s;
    }
    return nullptr;
}

AreaSource *SourcesFactory::findByPathReference(qint32 reference) const
{
    const quint32 r = quint32(reference);
    for (AreaSource *s : m_registry) {
        if (AreaSource::utf8Hash31(s->path()) == r
            || (s->previousPathReference() != 0 && s->previousPathReference() == r)
            || qHash(s->path(), 0) == r)
            return s;
    }
    return nullptr;
}

void SourcesFactory::storeSources(QDataStream &stream, const QSet<QString> &skipIds) const
{
    if (skipIds.isEmpty()) {
        writeSources(m_sources, stream);
        return;
    }
    QList<AreaSource *> kept;
    for (AreaSource *s : m_sources) {
        if (skipIds.contains(s->id()))
            continue;
        if (s->parentDeck() && skipIds.contains(s->parentDeck()->id()))
            continue;
        kept.append(s);
    }
    writeSources(kept, stream);
}

QSet<QString> SourcesFactory::readSkipSet(const QByteArray &data, bool *ok)
{
    if (ok)
        *ok = true;
    QSet<QString> ids;
    if (data.isEmpty())
        return ids;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 count = 0;
    in >> count;
    // Each id takes at least its length word.
    bool good = in.status() == QDataStream::Ok && qint64(count) * 4 <= qint64(data.size()) - 4;
    for (quint32 i = 0; good && i < count; ++i) {
        QString id;
        good = RecordIO::readString(in, id);
        if (good)
            ids.insert(id);
    }
    if (!good) {
        qCWarning(lcMsg) << "The \"SKIP_SAVE_SET\" entry is damaged; no source is left out";
        ids.clear();
        if (ok)
            *ok = false;
    }
    return ids;
}

QByteArray SourcesFactory::writeSkipSet(const QSet<QString> &ids)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    // Qt's form of a set (u32 count, then the ids), in one order whatever
    // the process's hash order.
    const QStringList ordered = RecordIO::storeOrder(ids.values());
    out << quint32(ordered.size());
    for (const QString &id : ordered)
        out << id;
    return data;
}

QList<AreaSource *> SourcesFactory::blockOrder(const QList<AreaSource *> &list) const
{
    QList<AreaSource *> ordered;
    for (AreaSource *s : list) {
        if (s->refCount() > 0 && s->sourceType() != SourceKinds::Deck && s->sourceType() != SourceKinds::Mixer)
            ordered.append(s);
    }
    for (int pass : {int(SourceKinds::Deck), int(SourceKinds::Mixer)}) {
        for (AreaSource *s : list) {
            if (s->refCount() > 0 && s->sourceType() == pass)
                ordered.append(s);
        }
    }
    ordered.removeAll(m_defaultSource); // pinned at a large count, never written
    return ordered;
}

void SourcesFactory::writeSources(const QList<AreaSource *> &list, QDataStream &stream) const
{
    const QList<AreaSource *> ordered = blockOrder(list);
    stream << qint32(ordered.size());
    for (AreaSource *s : ordered) {
        stream << qint32(s->sourceType()) << s->key();
        s->store(stream);
    }
}

QList<AreaSource *> SourcesFactory::readSources(QDataStream &stream, quint32 version, bool *ok)
{
    QList<AreaSource *> created;            // made by this read: removed on refusal
    QList<QPair<AreaSource *, QByteArray>> before; // found and restored into: put back on refusal
    QList<AreaSource *> toLoad;
    auto refuse = [&](const QString &why) {
        qCWarning(lcMsg).noquote() << "Sources block refused:" << why;
        for (auto it = before.crbegin(); it != before.crend(); ++it) {
            QDataStream in(it->second);
            in.setVersion(QDataStream::Qt_5_9);
            it->first->restore(in, AreaSource::FramedVersion);
        }
        // A deck going releases its children: delete only what is still alive.
        QList<QPointer<AreaSource>> made;
        for (AreaSource *s : created)
            made.append(s);
        for (const QPointer<AreaSource> &s : std::as_const(made))
            delete s.data();
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        if (ok)
            *ok = false;
        return QList<AreaSource *>();
    };

    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return refuse(QStringLiteral("no count"));
    // Every entry takes at least a type and a string length (8 bytes).
    QIODevice *device = stream.device();
    const qint64 remaining = device ? device->bytesAvailable() : 0;
    if (count < 0 || count > MaxBlockEntries || (device && !device->isSequential() && qint64(count) * 8 > remaining))
        return refuse(QStringLiteral("impossible count %1").arg(count));

    for (qint32 i = 0; i < count; ++i) {
        qint32 type = 0;
        QString key;
        stream >> type >> key;
        if (stream.status() != QDataStream::Ok)
            return refuse(QStringLiteral("entry %1 is cut").arg(i));
        const QString path = AreaSource::sourcePathFromKey(key);
        const QString id = AreaSource::sourceIdFromKey(key);
        AreaSource *existing = id.isEmpty() ? nullptr : m_registry.value(id);
        if (existing && existing->sourceType() != type)
            return refuse(QStringLiteral("key %1 is registered with type %2, the block says %3")
                              .arg(key)
                              .arg(existing->sourceType())
                              .arg(type));
        AreaSource *source = existing;
        if (!source) {
            if (!knowsKind(type)) {
                // Records carry no length: the rest of the block cannot be read.
                qCWarning(lcMsg).noquote() << "Media source " << key << " restore is failed.";
                return refuse(QStringLiteral("unknown source type %1").arg(type));
            }
            source = createSource(type, path, id);
            if (!source) {
                qCWarning(lcMsg).noquote() << "Media source " << key << " restore is failed.";
                return refuse(QStringLiteral("source %1 cannot be made").arg(key));
            }
            created.append(source);
        } else {
            QByteArray backup;
            QDataStream out(&backup, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            existing->store(out);
            before.append({existing, backup});
        }
        if (!source->restore(stream, version) || stream.status() != QDataStream::Ok) {
            qCWarning(lcMsg).noquote() << "Media source " << key << " restore is failed.";
            return refuse(QStringLiteral("record of %1 is damaged").arg(key));
        }
        if (!source->isLoaded() && !toLoad.contains(source))
            toLoad.append(source);
    }
    if (ok)
        *ok = true;
    return toLoad;
}

QList<AreaSource *> SourcesFactory::restoreSources(QDataStream &stream, quint32 version, bool *ok)
{
    // Sources still waiting from before belong to the project being replaced.
    {
        QMutexLocker lock(&m_loadingMutex);
        m_loadingList.clear();
    }
    bool read = false;
    const QList<AreaSource *> list = readSources(stream, version, &read);
    if (ok)
        *ok = read;
    if (read)
        qCDebug(lcMsg) << "Source restored:" << list.size();
    return list;
}

void SourcesFactory::storeHistorySources(QDataStream &stream) const
{
    const QList<AreaSource *> ordered = blockOrder(m_sources);
    stream << qint32(ordered.size());
    for (AreaSource *s : ordered) {
        QByteArray record;
        {
            QDataStream out(&record, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            s->store(out);
        }
        stream << qint32(s->sourceType()) << s->key() << record;
    }
}

QList<AreaSource *> SourcesFactory::reopenSources(QDataStream &stream, quint32 version)
{
    QList<AreaSource *> made;
    qint32 count = 0;
    stream >> count;
    // Every entry takes at least a type and two length words (12 bytes).
    QIODevice *device = stream.device();
    if (stream.status() != QDataStream::Ok || !device || device->isSequential() || count < 0
        || count > MaxBlockEntries || qint64(count) * 12 > device->bytesAvailable()) {
        qCWarning(lcMsg) << "The sources of the undo state are damaged; none is opened again";
        return made;
    }
    // Ghosts old enough go now, before the registry is asked: one found
    // registered below stays until the restore has taken it back.
    clearOldGhosts();
    const bool heldBefore = m_holdGhosts;
    m_holdGhosts = true;
    for (qint32 i = 0; i < count; ++i) {
        qint32 type = 0;
        QString key;
        QByteArray record;
        stream >> type;
        if (stream.status() != QDataStream::Ok || !RecordIO::readString(stream, key)
            || !RecordIO::readBytes(stream, record)) {
            qCWarning(lcMsg) << "The sources of the undo state are cut at entry" << i;
            break;
        }
        const QString path = AreaSource::sourcePathFromKey(key);
        const QString id = AreaSource::sourceIdFromKey(key);
        // A key without "#" is a source whose id is its path.
        const QString registered = id.isEmpty() ? path : id;
        if (registered.isEmpty() || m_registry.contains(registered) || !knowsKind(type))
            continue;
        AreaSource *source = createSource(type, path, id);
        if (!source)
            continue;
        QDataStream in(record);
        in.setVersion(QDataStream::Qt_5_9);
        if (!source->restore(in, version) || in.status() != QDataStream::Ok) {
            qCWarning(lcMsg).noquote() << "Media source " << key << " restore is failed.";
            delete source;
            continue;
        }
        qCDebug(lcMsg).noquote() << "Media source opened again for the undo history:" << key;
        made.append(source);
    }
    m_holdGhosts = heldBefore;
    // Loaded once the undo is done and the event loop is back, as a load
    // loads its sources after the body is in place: a load may ask the
    // operator about a missing file, which must not happen in the middle of
    // the restore. A source nothing took back by then stays unloaded.
    QList<QPointer<AreaSource>> toLoad;
    for (AreaSource *s : std::as_const(made))
        toLoad.append(s);
    QMetaObject::invokeMethod(
        this,
        [toLoad] {
            for (const QPointer<AreaSource> &s : toLoad) {
                if (s && s->refCount() > 0 && !s->isGhost() && !s->isLoaded() && !s->isLoading() && !s->isFailed())
                    s->load();
            }
        },
        Qt::QueuedConnection);
    return made;
}
