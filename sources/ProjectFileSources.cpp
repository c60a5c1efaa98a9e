#include "sources/ProjectFileSources.h"

#include "app/LogCategory.h"
#include "model/AreaSource.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "sources/SourcesFactory.h"

#include <QDataStream>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>

namespace {

QByteArray recordOf(const AreaSource *source)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    source->store(out);
    return bytes;
}

// What a sources block read changed, so that a project body refused after
// its sources block was taken can put the factory back as it was.
struct PendingRead
{
    bool active = false;
    QSet<AreaSource *> before;
    QHash<AreaSource *, QByteArray> records;

    void begin(const SourcesFactory *factory)
    {
        clear();
        active = true;
        for (AreaSource *s : factory->sources()) {
            before.insert(s);
            records.insert(s, recordOf(s));
        }
    }
    void clear()
    {
        active = false;
        before.clear();
        records.clear();
    }
};

} // namespace

void ProjectFileSources::attach(Project *project, SourcesFactory *factory)
{
    QPointer<SourcesFactory> f(factory);
    QPointer<Project> p(project);
    auto pending = std::make_shared<PendingRead>();
    ProjectHooks &hooks = project->hooks();

    // A body written for a network node (the project's store target) leaves
    // out the sources that node's group lists under "SKIP_SAVE_SET".
    hooks.storeSources = [f, p](QDataStream &stream) {
        if (!f) {
            stream << qint32(0);
            return;
        }
        QSet<QString> skip;
        if (p && !p->storeTargetId().isNull()) {
            // findGroup: writing for a node must not add a group to the project.
            if (const PropertyGroup *group = p->properties().findGroup(p->storeTargetId()))
                skip = SourcesFactory::readSkipSet(group->datas.value(QStringLiteral("SKIP_SAVE_SET")));
        }
        // A hidden snapshot keeps its sources for its revival, but the
        // project stores no hidden snapshot, so neither what it alone holds.
        if (const ProjectSnapshots *snapshots = ProjectSnapshots::of(p))
            skip.unite(snapshots->sourcesOnlyHiddenHold());
        f->storeSources(stream, skip);
    };
    hooks.restoreSources = [f, pending](QDataStream &stream, quint32 version, bool *ok) {
        if (!f) {
            *ok = false;
            return QList<AreaSource *>();
        }
        pending->begin(f);
        const QList<AreaSource *> list = f->restoreSources(stream, version, ok);
        if (!*ok)
            pending->clear(); // the factory undid its own read
        return list;
    };
    hooks.rollbackSources = [f, pending] {
        if (!f || !pending->active)
            return;
        // The refused body's slices are gone: its new sources have no holder.
        // Deleting a deck releases its children, which may delete them in
        // turn: only sources still alive are deleted here.
        QList<QPointer<AreaSource>> made;
        for (AreaSource *s : f->sources()) {
            if (!pending->before.contains(s))
                made.append(s);
        }
        for (const QPointer<AreaSource> &s : std::as_const(made))
            delete s.data();
        for (auto it = pending->records.cbegin(); it != pending->records.cend(); ++it) {
            AreaSource *s = it.key();
            if (!f->sources().contains(s) || recordOf(s) == it.value())
                continue;
            QDataStream in(it.value());
            in.setVersion(QDataStream::Qt_5_9);
            s->restore(in, AreaSource::FramedVersion);
        }
        pending->clear();
    };
    hooks.commitSources = [pending] { pending->clear(); };
    hooks.loadSources = [f](const QList<AreaSource *> &list) {
        if (f)
            f->loadSources(list);
    };
    hooks.blockSourceSignals = [f](bool block) { return f ? f->blockSignals(block) : false; };
    hooks.setKeepGhosts = [f](bool keep) {
        if (f)
            f->setKeepGhosts(keep);
    };
    hooks.clearOldGhosts = [f] {
        if (f)
            f->clearOldGhosts();
    };
    hooks.storeHistorySources = [f](QDataStream &stream) {
        if (f)
            f->storeHistorySources(stream);
        else
            stream << qint32(0);
    };
    hooks.reopenHistorySources = [f](QDataStream &stream, quint32 version) {
        return f ? f->reopenSources(stream, version) : QList<AreaSource *>();
    };
}
