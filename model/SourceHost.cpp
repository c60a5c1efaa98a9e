/*
 * Maps contexts to their hosts in one table for the whole process, and supplies fallback answers
 * for the optional source lookups, which find nothing unless a subclass overrides them.
 */
#include "model/SourceHost.h"

#include "platform/Clock.h"

#include <QHash>

namespace {

// Hosts by context; set and read in the GUI thread only.
QHash<WorkContext *, SourceHost *> &hosts()
{
    static QHash<WorkContext *, SourceHost *> table;
    return table;
}

} // namespace

SourceHost::~SourceHost()
{
    // One host may serve several contexts, so the whole table is searched; an entry left behind
    // would dangle.
    for (auto it = hosts().begin(); it != hosts().end();) {
        if (it.value() == this)
            it = hosts().erase(it);
        else
            ++it;
    }
}

AreaSource *SourceHost::findByReference(qint32) const
{
    return nullptr;
}

bool SourceHost::isDefaultSource(const AreaSource *) const
{
    return false;
}

void SourceHost::install(WorkContext *context, SourceHost *host)
{
    if (host)
        hosts().insert(context, host);
}

void SourceHost::uninstall(WorkContext *context, SourceHost *host)
{
    // A host that has since been replaced must not remove its successor's entry.
    auto it = hosts().find(context);
    if (it != hosts().end() && it.value() == host)
        hosts().erase(it);
}

SourceHost *SourceHost::of(WorkContext *context)
{
    return hosts().value(context);
}

qint64 SourceHost::currentMs() const
{
    if (nowMs)
        return nowMs();
    // Microseconds to whole milliseconds: 1999 gives 1.
    return PlatformClock::nowUs() / 1000;
}

AreaSource *SourceHost::sourceById(const QString &) const
{
    return nullptr;
}
