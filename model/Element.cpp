#include "model/Element.h"

#include "model/ElementDataHeader.h"
#include "model/ElementHost.h"
#include "model/MapPrimitive.h"
#include "model/RecordIO.h"

#include <QDataStream>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <climits>

namespace {

// New items are ordered by id, ten apart; an id read from a file may be near
// INT_MAX, where the order stops at the end of the range.
int orderForId(int id)
{
    return int(qBound<qint64>(INT_MIN, qint64(id) * 10, INT_MAX));
}

} // namespace

Element::Element(WorkContext *context) : m_context(context)
{
    m_id = host()->nextElementId();
    m_order = orderForId(m_id);
}

Element::Element(const Element &other)
    : QObject(nullptr),
      m_locked(other.m_locked),
      m_order(other.m_order + 1),
      m_removable(other.m_removable),
      m_editableOnInput(other.m_editableOnInput),
      m_editableOnOutput(other.m_editableOnOutput),
      m_hideInEditor(other.m_hideInEditor),
      m_hideInRender(other.m_hideInRender),
      m_selected(other.m_selected),
      m_name(other.m_name),
      m_context(other.m_context),
      m_flags(other.m_flags),
      m_objectType(other.m_objectType),
      m_linkedIds(other.m_linkedIds),
      m_parentId(other.m_parentId)
{
    m_id = host()->nextElementId();
}

Element::Element(WorkContext *context, QDataStream &stream, quint32 version) : m_context(context)
{
    if (version >= elementRecordVersion) {
        Element::restore(stream, version, true);
    } else if (version < primitiveHeaderVersion) {
        m_id = host()->nextElementId();
        m_order = orderForId(m_id);
    }
    // Versions in between take id, order, type and state from the older
    // primitive header, which the primitive reads next.
    m_selected = false;
    m_geometryDirty = true;
    m_appearanceDirty = true;
}

Element::~Element()
{
    ElementHost *h = host();
    // A copy read from a stored state (a snapshot or history record) shares
    // its id with the live item; its members are the live item's, and they
    // stay where they are. Only the item the host knows under this id (or an
    // item the host no longer holds) lets its members go.
    const MapPrimitive *registered = h->primitiveById(m_id);
    if (!registered || registered == this) {
        for (int memberId : std::as_const(m_linkedIds)) {
            if (MapPrimitive *member = h->primitiveById(memberId)) {
                if (member != this && member->parentId() == m_id)
                    member->setParentId(-1);
            }
        }
    }
    emit deleting();
}

ElementHost *Element::host() const
{
    return ElementHost::of(m_context);
}

void Element::setLocked(bool locked)
{
    m_locked = locked;
}

bool Element::isRenderable() const
{
    return true;
}

bool Element::sharesCurrentSource() const
{
    return true;
}

bool Element::isMeshValid() const
{
    return true;
}

QIcon Element::icon() const
{
    return m_icon;
}

void Element::setIcon(const QIcon &icon)
{
    m_icon = icon;
    m_iconValid = true;
}

bool Element::iconValid() const
{
    return m_iconValid;
}

void Element::setIconValid(bool valid)
{
    m_iconValid = valid;
}

void Element::forEachInTree(const std::function<void(Element *)> &visit)
{
    // An item without members (every slice) needs no walk.
    if (m_linkedIds.isEmpty()) {
        visit(this);
        return;
    }
    // Walks the member tree breadth first and visits each item once, so a
    // damaged tree with a cycle cannot recurse without end.
    QSet<const Element *> seen;
    QList<Element *> pending{this};
    ElementHost *h = host();
    while (!pending.isEmpty()) {
        Element *item = pending.takeFirst();
        if (seen.contains(item))
            continue;
        seen.insert(item);
        visit(item);
        for (int memberId : std::as_const(item->m_linkedIds)) {
            if (MapPrimitive *member = h->primitiveById(memberId))
                pending.append(member);
        }
    }
}

void Element::invalidateTree(bool Element::*flag)
{
    forEachInTree([flag](Element *item) { item->*flag = true; });
}

void Element::invalidateGeometry()
{
    invalidateTree(&Element::m_geometryDirty);
}

void Element::invalidateAppearance()
{
    invalidateTree(&Element::m_appearanceDirty);
}

QList<Parameter *> *Element::parameters()
{
    return nullptr;
}

void Element::projectRestored() {}

void Element::store(QDataStream &stream)
{
    ElementDataHeader header;
    header.id = m_id;
    header.locked = m_locked ? 1 : 0;
    header.removable = m_removable ? 1 : 0;
    header.editableOnInput = m_editableOnInput ? 1 : 0;
    header.editableOnOutput = m_editableOnOutput ? 1 : 0;
    header.collapsed = m_collapsed ? 1 : 0;
    header.hideInEditor = m_hideInEditor ? 1 : 0;
    header.hideInRender = m_hideInRender ? 1 : 0;
    header.reserved = 0;
    header.order = m_order;
    header.flags = m_flags;
    header.objectType = m_objectType;
    header.parentId = m_parentId;
    RecordIO::writeFixedHeader(stream, &header, sizeof(header));
    stream << m_name;
    stream << quint32(m_linkedIds.size());
    for (int memberId : m_linkedIds)
        stream << qint32(memberId);
}

bool Element::restore(QDataStream &stream, quint32 version, bool takeIdentity)
{
    Q_UNUSED(version)
    // Fields a short block does not hold keep the item's current values.
    ElementDataHeader header;
    header.id = m_id;
    header.locked = m_locked;
    header.removable = m_removable;
    header.editableOnInput = m_editableOnInput;
    header.editableOnOutput = m_editableOnOutput;
    header.collapsed = m_collapsed;
    header.hideInEditor = m_hideInEditor;
    header.hideInRender = m_hideInRender;
    header.order = m_order;
    header.flags = m_flags;
    header.objectType = m_objectType;
    header.parentId = m_parentId;
    if (!RecordIO::readFixedHeader(stream, &header, sizeof(header),
                                   "ElementDataHeader::ElementDataHeader - len != sizeof(ElementDataHeader)"))
        return false;
    QString name;
    stream >> name;
    QList<int> linked;
    if (!RecordIO::readIntList(stream, linked))
        return false;

    if (takeIdentity) {
        m_id = header.id;
        m_parentId = header.parentId;
        m_flags = header.flags;
        m_objectType = header.objectType;
        m_name = name;
        m_linkedIds = linked;
    }
    m_locked = header.locked != 0;
    m_removable = header.removable != 0;
    m_editableOnInput = header.editableOnInput != 0;
    m_editableOnOutput = header.editableOnOutput != 0;
    m_collapsed = header.collapsed != 0;
    m_hideInEditor = header.hideInEditor != 0;
    m_hideInRender = header.hideInRender != 0;
    m_order = header.order;
    m_geometryDirty = true;
    m_appearanceDirty = true;
    return true;
}

void Element::setName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (text == m_name || trimmed.isEmpty())
        return;
    m_name = trimmed;
    emit objectNameChanged();
}

// True when the item or any group above it has the flag set. The walk is
// bounded by a visited set so that a damaged group tree cannot loop.
static bool setInGroupChain(const Element *start, bool (Element::*flag)() const)
{
    // Most items stand at the top level: they need no set.
    if ((start->*flag)())
        return true;
    const Element *group = start->parentGroup();
    if (!group)
        return false;
    QSet<const Element *> seen{start};
    for (const Element *item = group; item && !seen.contains(item); item = item->parentGroup()) {
        if ((item->*flag)())
            return true;
        seen.insert(item);
    }
    return false;
}

bool Element::isHiddenInEditor() const
{
    return setInGroupChain(this, &Element::hideInEditor);
}

bool Element::isHiddenInRender() const
{
    return setInGroupChain(this, &Element::hideInRender);
}

QList<MapPrimitive *> Element::linkedPrimitives() const
{
    QList<MapPrimitive *> out;
    ElementHost *h = host();
    for (int memberId : m_linkedIds) {
        if (MapPrimitive *member = h->primitiveById(memberId))
            out.append(member);
    }
    return out;
}

QList<MapPrimitive *> Element::linkedPrimitivesInOrder() const
{
    QList<MapPrimitive *> out = linkedPrimitives();
    std::stable_sort(out.begin(), out.end(),
                     [](const MapPrimitive *a, const MapPrimitive *b) { return a->order() < b->order(); });
    return out;
}

MapPrimitive *Element::parentGroup() const
{
    if (m_parentId == -1)
        return nullptr;
    return host()->primitiveById(m_parentId);
}

void Element::renumberLinked()
{
    int order = 100;
    for (MapPrimitive *member : linkedPrimitivesInOrder()) {
        member->setOrder(order);
        order += 100;
    }
}

void Element::setLockedWithLinked(bool locked)
{
    forEachInTree([locked](Element *item) { item->setLocked(locked); });
}

bool Element::isSoundGroupTree(const QList<Element *> &items, QString *reason)
{
    auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    QHash<int, Element *> byId;
    for (Element *item : items) {
        if (byId.contains(item->id()))
            return fail(QStringLiteral("duplicate item id %1").arg(item->id()));
        byId.insert(item->id(), item);
    }
    QHash<int, int> groupOf; // member id -> id of the group listing it
    for (Element *item : items) {
        for (int memberId : item->linkedIds()) {
            if (memberId == item->id())
                return fail(QStringLiteral("item %1 lists itself as a member").arg(memberId));
            if (groupOf.contains(memberId))
                return fail(QStringLiteral("item %1 is listed as a member twice").arg(memberId));
            groupOf.insert(memberId, item->id());
            Element *member = byId.value(memberId);
            if (member && member->parentId() != item->id())
                return fail(QStringLiteral("member %1 does not name group %2 as its parent")
                                .arg(memberId)
                                .arg(item->id()));
        }
    }
    for (Element *item : items) {
        QSet<int> chain{item->id()};
        for (int parent = item->parentId(); parent != -1 && byId.contains(parent);
             parent = byId.value(parent)->parentId()) {
            if (chain.contains(parent))
                return fail(QStringLiteral("item %1 is inside its own group chain").arg(item->id()));
            chain.insert(parent);
        }
    }
    return true;
}
