#pragma once

#include "control/OperateModule.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <functional>

class Element;
class MapPrimitive;
class Project;
class WorkContext;

// Publishes every item of the open project in the control address space, so
// that OSC messages, mapped keys and MIDI controls lock, hide, select,
// reshape and restyle slices, groups and sensors by number, and switch the
// project's snapshot.
//
// Families (an item is in each family whose flag it carries):
//   element  every item       /korbo/project/elementN  alias /korbo/elementN
//   group    flag 0x10        /korbo/project/groupN    alias /korbo/groupN
//   sensor   flag 4           /korbo/project/sensorN   alias /korbo/sensorN
//   slice    flag 2           /korbo/project/sliceN    alias /korbo/sliceN
// N counts the family's items in the project's full display order, from 1.
// Besides these: /korbo/project/snapshot. The current item's lock and hide
// (/korbo/project/elementcurrent/...) are the main window's.
//
// The set is rebuilt once, 200 ms after the last of a burst of project
// changes, or when a message for an address the rebuild may bring (a slice
// just pasted) has its turn in the queue of control work. An address names
// the N-th item of its family as the project stands once everything that
// came before the message has run (an undo the desk sent just before it
// included), also between a change and the rebuild; the work acts on that
// item, by its id, whatever its place when the work runs. An item gone
// meanwhile, or locked, gets nothing, and the log says so.
//
// GUI thread only: the control system delivers OSC, key and MIDI commands to
// the items as queued calls there.
class ProjectItemControl : public QObject, public OperateModule
{
    Q_OBJECT
public:
    static constexpr int RebuildDelayMs = 200;
    // Item numbers of itemIndexFromAddress that name no family position.
    static constexpr int CurrentItem = -1;
    static constexpr int NoItem = -2;

    // Follows the context's project from now on; the first set is built
    // after RebuildDelayMs. Without ownRebuildTimer the owner calls
    // buildOperatedItems itself (the project explorer debounces it together
    // with its own refreshes, so one timer serves both).
    explicit ProjectItemControl(WorkContext *context, QObject *parent = nullptr, bool ownRebuildTimer = true);
    ~ProjectItemControl() override;

    // Rebuilds the whole set from the project as it is now.
    void buildOperatedItems();

    // The 0-based family position of an address and its key (the text after
    // the item number's "/"); start is the length of the family prefix.
    // "current" gives CurrentItem; a number below 1 or text that is no
    // number gives NoItem.
    static int itemIndexFromAddress(const QString &address, int start, QString &key);

    // The work of every family address: the item the address names now (the
    // family filter is the family's flag, 0 for every item) gets the key.
    void applyItemKey(const QString &address, const QString &familyPrefix, const QVariant &value,
                      quint32 familyFlag);
    // The same for the item the address named when the message arrived: its
    // id (bound), NoItemId when it named none; an invalid bound looks the
    // address up now.
    void applyItemKey(const QString &address, const QString &familyPrefix, const QVariant &value,
                      quint32 familyFlag, const QVariant &bound);
    static constexpr int NoItemId = -1;
    // Control mutex held, any thread: the id of the item at a 0-based place
    // of a family as the project stood at its last change, or NoItemId
    // (family 0: the whole display order, which the window's select index
    // names too).
    int itemIdAt(quint32 familyFlag, int index) const;
    // The key chain; true when the key was recognised and the item is not
    // locked.
    bool applySliceKey(const QString &key, const QVariant &value, Element *item);
    bool applyPrimitiveKey(const QString &key, const QVariant &value, Element *item);
    bool applyElementKey(const QString &key, const QVariant &value, Element *item);

    // The snapshot at a number: 0 "Base", then the visible snapshots in key
    // order; no argument means 1.
    void selectSnapshotByNumber(const QVariantList &args);

    // Makes item the current and only selected item and gives the canvas the
    // point selection of the selected items.
    void selectElement(Element *item);
    // Where the "select" addresses send their item instead of selectElement
    // (the project explorer selects through its rows).
    void setSelectHandler(std::function<void(Element *)> handler) { m_selectHandler = std::move(handler); }

private:
    using KeyList = QList<QPair<const char *, const char *>>;

    Project *project() const;
    void addFamilyItems(const QString &mainBase, const QString &familyPrefix, const QString &aliasBase,
                        const QString &displayBase, quint32 familyFlag, const KeyList &keys,
                        const QList<ControlArgKind> &kinds);
    void addStateItems(Element *item, const QString &mainBase, const QString &familyPrefix,
                       const QString &aliasBase, quint32 familyFlag);
    void addCornerItems(Element *item, const QString &mainBase, const QString &familyPrefix,
                        const QString &aliasBase, quint32 familyFlag);
    void addSliceItems(Element *item, const QString &mainBase, const QString &familyPrefix,
                       const QString &aliasBase, quint32 familyFlag);

    // The key chain for target, refused with a log line when it is locked.
    void applyKeyTo(const QString &address, const QString &key, const QVariant &value, Element *target);
    // GUI thread: takes the project's order into m_roster.
    void refreshRoster();

    // The ids of the project's items in display order, per family (all
    // items, groups, sensors, slices), as the project stands after its last
    // change: what a family address names as a message arrives. Written by
    // the GUI thread, read by the binders in any thread. Guarded by
    // controlMutex().
    struct Roster
    {
        QVector<int> all;
        QVector<int> groups;
        QVector<int> sensors;
        QVector<int> slices;
    };
    Roster m_roster;

    QTimer m_rebuildTimer;
    std::function<void(Element *)> m_selectHandler;
};
