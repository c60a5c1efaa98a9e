#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ElementHost;
class MapPrimitive;
class Parameter;
class QDataStream;
class WorkContext;

// Base of every project item (slices, groups): identity, display order, name,
// state flags, group membership and the first record of every stored item.
// Created, edited and destroyed in the GUI thread; the output loop reads the
// flags under the WorkContext's render lock.
class Element : public QObject
{
    Q_OBJECT

public:
    enum KindFlag : quint32 {
        MapPrimitiveFlag = 0x01,
        SliceFlag = 0x02,
        SensorFlag = 0x04,
        GroupFlag = 0x10,
    };
    enum ObjectType : qint32 {
        NoObject = 0,
        SliceObject = 1,
        GroupObject = 6,
    };

    // First format version whose items begin with the element record.
    static constexpr quint32 elementRecordVersion = 0x20200;
    // Versions from here to elementRecordVersion carry the older primitive header.
    static constexpr quint32 primitiveHeaderVersion = 0x20003;

    explicit Element(WorkContext *context);
    Element(const Element &other);
    Element(WorkContext *context, QDataStream &stream, quint32 version);
    ~Element() override;

    Element &operator=(const Element &) = delete;

    // Virtual operations of every item.
    virtual void setLocked(bool locked);
    virtual bool isRenderable() const;
    virtual bool sharesCurrentSource() const;
    virtual bool isMeshValid() const;
    virtual QIcon icon() const;
    virtual void setIcon(const QIcon &icon);
    virtual bool iconValid() const;
    virtual void setIconValid(bool valid);
    virtual void invalidateGeometry();
    virtual void invalidateAppearance();
    virtual QList<Parameter *> *parameters();
    virtual void projectRestored();
    virtual void store(QDataStream &stream);
    // takeIdentity: id, parent, kind flags, object type, name and members come
    // from the record; otherwise they are read and discarded. Returns false
    // when the stream failed.
    virtual bool restore(QDataStream &stream, quint32 version, bool takeIdentity);

    int id() const { return m_id; }
    // A pasted copy takes a new id before it joins the project; ids of items
    // in a project never change.
    void setId(int id) { m_id = id; }
    int order() const { return m_order; }
    void setOrder(int order) { m_order = order; }
    quint32 flags() const { return m_flags; }
    bool hasFlags(quint32 mask) const { return (m_flags & mask) == mask; }
    int objectType() const { return m_objectType; }
    int parentId() const { return m_parentId; }
    void setParentId(int id) { m_parentId = id; }
    const QList<int> &linkedIds() const { return m_linkedIds; }
    void setLinkedIds(const QList<int> &ids) { m_linkedIds = ids; }
    WorkContext *context() const { return m_context; }
    ElementHost *host() const;

    QString name() const { return m_name; }
    void setName(const QString &text);

    bool isLocked() const { return m_locked; }
    bool isRemovable() const { return m_removable; }
    void setRemovable(bool on) { m_removable = on; }
    bool editableOnInput() const { return m_editableOnInput; }
    void setEditableOnInput(bool on) { m_editableOnInput = on; }
    bool editableOnOutput() const { return m_editableOnOutput; }
    void setEditableOnOutput(bool on) { m_editableOnOutput = on; }
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool on) { m_collapsed = on; }
    bool hideInEditor() const { return m_hideInEditor; }
    void setHideInEditor(bool on) { m_hideInEditor = on; }
    bool hideInRender() const { return m_hideInRender; }
    void setHideInRender(bool on) { m_hideInRender = on; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool on) { m_selected = on; }
    bool geometryDirty() const { return m_geometryDirty; }
    bool appearanceDirty() const { return m_appearanceDirty; }

    // Hidden through the item's own flag or any group above it.
    bool isHiddenInEditor() const;
    bool isHiddenInRender() const;

    QList<MapPrimitive *> linkedPrimitives() const;
    QList<MapPrimitive *> linkedPrimitivesInOrder() const;
    MapPrimitive *parentGroup() const;
    void renumberLinked();
    void setLockedWithLinked(bool locked);

    // Checks a set of items for a sound group tree: unique ids, no item
    // listed as a member twice or by two groups, members that name their
    // group as parent, and no item that contains itself through the chain of
    // groups. reason gets a text for the log when the check fails.
    static bool isSoundGroupTree(const QList<Element *> &items, QString *reason = nullptr);

signals:
    void selectedChanged();
    void hideInRenderChange();
    void hideInEditorChange();
    void objectNameChanged();
    void deleting();

protected:
    // Calls visit for this item and every item below it, each item once.
    void forEachInTree(const std::function<void(Element *)> &visit);
    // Sets a dirty flag on this item and every item below it, each item once.
    void invalidateTree(bool Element::*flag);

    int m_id = 0;
    bool m_geometryDirty = true;
    bool m_appearanceDirty = true;
    bool m_locked = false;
    int m_order = 0;
    bool m_removable = true;
    bool m_editableOnInput = true;
    bool m_editableOnOutput = true;
    bool m_collapsed = false;
    bool m_hideInEditor = false;
    bool m_hideInRender = false;
    bool m_selected = false;
    QString m_name;
    QIcon m_icon;
    bool m_iconValid = false;
    WorkContext *m_context = nullptr;
    quint32 m_flags = 0;
    qint32 m_objectType = NoObject;
    QList<int> m_linkedIds;
    int m_parentId = -1;
};
