/*
 * Keeps distinct ids in arrival order until take() resolves them through the caller's lookup.
 */
#include "app/DeferredChangeList.h"

bool DeferredChangeList::add(int id, std::int64_t nowMs)
{
    if (m_ids.contains(id))
        return false;
    m_ids.append(id);
    m_lastNewIdMs = nowMs;
    return true;
}

QVector<Element *> DeferredChangeList::take(const Lookup &lookup)
{
    QVector<Element *> found;
    if (!lookup)
        return found;
    for (int id : qAsConst(m_ids)) {
        if (Element *e = lookup(id))
            found.append(e);
    }
    // One hit clears the whole list, including ids that found no item.
    if (!found.isEmpty())
        m_ids.clear();
    return found;
}
