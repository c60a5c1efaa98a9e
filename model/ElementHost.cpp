#include "model/ElementHost.h"

#include <QHash>

namespace {

class StandaloneHost : public ElementHost
{
public:
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }

private:
    int m_next = 1;
};

// Project items live in the GUI thread only, so the table needs no lock.
QHash<WorkContext *, ElementHost *> &hosts()
{
    static QHash<WorkContext *, ElementHost *> table;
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
    auto it = hosts().find(context);
    if (it != hosts().end() && it.value() == host)
        hosts().erase(it);
}

ElementHost *ElementHost::of(WorkContext *context)
{
    if (ElementHost *host = hosts().value(context))
        return host;
    static StandaloneHost standalone;
    return &standalone;
}
