/*
 * A source that stands for one agent position, with a selector that gives the current slice
 * another position's source or none. Its id is the host's agent key followed by the position name.
 * The selector lists the names of the factory's sources of this kind, and a choice is turned back
 * into an id by the same rule, so both sides must build ids alike. setAgentSlot supplies the name
 * and description and renames the source to match.
 */
#include "sources/AgentBindSource.h"

#include "app/LogCategory.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include <QPointer>

#include <cstring>

namespace {

QString nameOf(const AgentDescription &d)
{
    // The length stops at the field's end, so a name that fills it without a closing zero is not
    // read past.
    return QString::fromUtf8(d.positionName, int(strnlen(d.positionName, sizeof d.positionName)));
}

QString agentKeyOf(SourceHost *host)
{
    return (host && host->agentKey) ? host->agentKey() : QString();
}

} // namespace

AgentBindSource::AgentBindSource(SourceHost *host, const QString &path, const QString &id)
    : DefaultSource(host, path, id)
{
    init();
}

// The name goes into the id only; positionName() stays empty until setAgentSlot fills the
// description.
AgentBindSource::AgentBindSource(int agentId, SourceHost *host, const QString &positionName)
    : DefaultSource(host, agentKeyOf(host) + positionName, QString())
    , m_agentId(agentId)
{
    init();
}

void AgentBindSource::init()
{
    // Zeroing leaves the position name empty, which keeps this source out of the selector lists
    // for now.
    std::memset(&m_description, 0, sizeof m_description);
    m_description.viewportRight = -1;
    m_description.viewportBottom = -1;
    m_position = new SelectorParameter(QStringLiteral("Position:"), true, 0, {QStringLiteral("All")},
                                       [this](const QVariant &v) { choosePosition(v.toInt()); });
    m_position->setDescription(QStringLiteral("Show in position"));
    refreshPositions();
}

AgentBindSource::~AgentBindSource()
{
    qCDebug(lcMsg).noquote() << "AgentBindSource is destroyed: " + id();
    // parameters() hands out this bare pointer, so it must not be used after the source is gone.
    delete m_position;
}

QString AgentBindSource::positionName() const
{
    return nameOf(m_description);
}

void AgentBindSource::refreshPositions()
{
    QStringList items = {QStringLiteral("All")};
    int selected = 0;
    const QString own = positionName();
    // A host that is not a factory leaves "All" as the only entry.
    if (auto *factory = dynamic_cast<SourcesFactory *>(m_host)) {
        for (AreaSource *s : factory->sourcesOfType(SourceKinds::AgentBind)) {
            auto *bind = static_cast<AgentBindSource *>(s);
            const QString name = bind->positionName();
            if (name.isEmpty())
                continue;
            items.append(name);
            // The index counts "All" as 0: with two named sources ahead of this one, the list has
            // four entries and the selection is 3.
            if (bind == this)
                selected = items.size() - 1;
        }
    }
    if (own.isEmpty())
        selected = 0;
    m_position->setCases(items);
    // This only brings the selection in line with the source, so signals are held back; the
    // earlier blocking state is put back afterwards, not simply cleared.
    const bool was = m_position->blockSignals(true);
    m_position->setIntValue(selected);
    m_position->blockSignals(was);
}

QList<Parameter *> AgentBindSource::parameters()
{
    // Other sources may have been added, removed or renamed since the last request.
    refreshPositions();
    return {m_position};
}

void AgentBindSource::choosePosition(int index)
{
    if (!m_host || !m_host->setSourceOfCurrentSlice)
        return;
    // This source may be the slice's own and lose its last reference in the
    // reassignment: hold it until the callback is done.
    ++m_refCount;
    if (index == 0) {
        m_host->setSourceOfCurrentSlice(nullptr);
    } else {
        const QStringList cases = m_position->cases();
        auto *factory = dynamic_cast<SourcesFactory *>(m_host);
        // The list may be out of date: an index outside it, or a name whose source is gone, leaves
        // the slice as it was.
        AreaSource *target = (factory && index > 0 && index < cases.size())
            ? factory->sourceById(agentKeyOf(m_host) + cases.at(index))
            : nullptr;
        if (target)
            m_host->setSourceOfCurrentSlice(target);
    }
    // Give the hold back later, once the selector's call has returned.
    QPointer<AreaSource> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->release();
        },
        Qt::QueuedConnection);
}

void AgentBindSource::setAgentSlot(const AgentDescription &description)
{
    const QString name = nameOf(description);
    // A slot with the name already held is ignored whole, so its other fields are not copied
    // either.
    if (name.isEmpty() || name == positionName())
        return;
    const QString oldId = id();
    // Another agent's position of that name keeps it; this one stays as it is.
    if (!setId(agentKeyOf(m_host) + name))
        return;
    // Copied only once the new id is accepted, so a refused rename leaves both the id and the
    // description untouched.
    std::memcpy(&m_description, &description, sizeof m_description);
    if (m_host && m_host->toolsFocusChanged)
        m_host->toolsFocusChanged();
    qCDebug(lcMsg).noquote() << "Changed source key from " << oldId << " to" << id();
}
