#include "ui/controlpanel/lot.h"

#include <QSize>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariant>

namespace {

// Every row of the tree has the same height.
const QSize RowSize(20, 24);

} // namespace

lot::~lot()
{
    qDeleteAll(children);
}

lot *lot::child(const QString &name, QTreeWidget *tree)
{
    if (lot *existing = children.value(name))
        return existing;
    auto *node = new lot;
    node->name = name;
    node->parent = this;
    // "korbo" opens every system address, so it is not shown: its children
    // are the top-level rows.
    const bool systemRoot = parent && !parent->parent && this->name == QLatin1String("korbo");
    QTreeWidgetItem *row = nullptr;
    if (systemRoot) {
        row = new QTreeWidgetItem;
        tree->addTopLevelItem(row);
    } else if (treeItem) {
        row = new QTreeWidgetItem(treeItem);
    }
    if (row) {
        row->setText(0, name);
        row->setData(1, Qt::DisplayRole, QVariant::fromValue(node));
        row->setData(0, Qt::SizeHintRole, RowSize);
        node->treeItem = row;
    }
    children.insert(name, node);
    return node;
}
