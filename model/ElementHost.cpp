/*
 * Finds the host that answers an item's requests for ids, other items and change notices.
 * ElementHost::of tries the installed table first, then an adapter made once per context, and for
 * a null context one shared counter. The adapter asks the context for its project at each call, so
 * a project that arrives later needs no new host.
 */
#include "model/ElementHost.h"

#include "app/ProjectAccess.h"
#include "app/WorkContext.h"
#include "model/MapPrimitive.h"

#include <QHash>

namespace {

// Items of a context without an installed host and without a project count
// their ids from 1 and know no other items.
class StandaloneHost : public ElementHost
{
public:
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }

private:
    int m_next = 1;
};

// Reaches the project and the editor through the WorkContext's own services.
class WorkContextHost : public ElementHost
{
public:
    explicit WorkContextHost(WorkContext *context) : m_context(context) {}

    int nextElementId() override
    {
        // The adapter's own counter is separate from the context's and does not restart when a
        // project comes or goes.
        return m_context->projectAccess() ? m_context->nextElementId() : m_standalone.nextElementId();
    }
    MapPrimitive *primitiveById(int id) const override
    {
        ProjectAccess *access = m_context->projectAccess();
        // An element that is not a MapPrimitive gives null, just like an unknown id.
        return access ? qobject_cast<MapPrimitive *>(access->elementById(id)) : nullptr;
    }
    bool noMaskCache() const override { return m_context->noMaskCache(); }
    void primitiveChanged(int id) override
    {
        if (m_context->canvas())
            m_context->refreshCanvas();
        if (m_context->projectAccess())
            m_context->doDeferredChanged(id);
        emit m_context->refreshIcons();
    }
    void iconInvalidated() override { emit m_context->refreshIcons(); }
    void makeCanvasContextCurrent() override { m_context->toCanvasGLContext(); }
    bool closing() const override { return m_context->isClosing(); }

private:
    WorkContext *m_context;
    StandaloneHost m_standalone;
};

// Project items live in the GUI thread only, so the tables need no lock.
QHash<WorkContext *, ElementHost *> &hosts()
{
    static QHash<WorkContext *, ElementHost *> table;
    return table;
}

QHash<WorkContext *, WorkContextHost *> &contextHosts()
{
    static QHash<WorkContext *, WorkContextHost *> table;
    return table;
}

} // namespace

ElementHost::~ElementHost() = default;

void ElementHost::install(WorkContext *context, ElementHost *host)
{
    hosts().insert(context, host);
}

void ElementHost::uninstall(WorkContext *context, ElementHost *host)
{
    // Removes the entry only while it still names this host, so a host replaced by a later install
    // cannot take its successor out.
    auto it = hosts().find(context);
    if (it != hosts().end() && it.value() == host)
        hosts().erase(it);
}

ElementHost *ElementHost::of(WorkContext *context)
{
    if (ElementHost *host = hosts().value(context))
        return host;
    if (context) {
        WorkContextHost *host = contextHosts().value(context);
        if (!host) {
            host = new WorkContextHost(context);
            contextHosts().insert(context, host);
            // The table owns the adapter. Dropping it with its context keeps a later context at
            // the same address from getting the old one; the pointer serves only as a key here.
            QObject::connect(context, &QObject::destroyed, [context] { delete contextHosts().take(context); });
        }
        return host;
    }
    static StandaloneHost standalone;
    return &standalone;
}
