#pragma once

#include "control/OperatedItem.h"

#include <QHash>
#include <QMetaType>
#include <QPointer>
#include <QString>

class OperateModule;
class QTreeWidget;
class QTreeWidgetItem;

// One segment of the control panel's address tree. Its tree row carries a
// pointer to it (column 1, display role), so a row leads back to its
// operation. Nodes are rebuilt whole with the tree; a node owns its children.
struct lot
{
    ~lot();

    // The child of that name, made with its row when missing. The rows below
    // the first segment "korbo" are the tree's top-level rows; a first
    // segment of another name gets rows attached to nothing, so none show.
    lot *child(const QString &name, QTreeWidget *tree);

    QTreeWidgetItem *treeItem = nullptr; // owned by the tree widget; null when not shown
    QString name;
    // "%1_%2": the depth and the display address of the last operation
    // placed below (or at) this node; the same from one rebuild to the next.
    QString key;
    // Guarded: a module may drop its items before the tree is rebuilt.
    QPointer<OperatedItem> operatedItem;
    OperateModule *module = nullptr; // not owned; never dereferenced here
    lot *parent = nullptr;
    QHash<QString, lot *> children;
};

Q_DECLARE_METATYPE(lot *)
