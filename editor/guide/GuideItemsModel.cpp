/*
 * Mirrors the layer's item list as flat rows. The layer's two rebuild signals open and close one
 * model reset, so views see no rows while the items are replaced, and captions set during the
 * rebuild are there when the rows return.
 */
#include "editor/guide/GuideItemsModel.h"

#include "editor/guide/GuideItem.h"
#include "editor/guide/GuideLayer.h"

GuideItemsModel::GuideItemsModel(GuideLayer *layer, QObject *parent)
    : QAbstractListModel(parent)
    , m_layer(layer)
{
    if (!layer)
        return;
    m_items = layer->items();
    // The rows point at the layer's items, which a rebuild deletes: the
    // model is emptied before and refilled after.
    connect(layer, &GuideLayer::aboutToRebuild, this, [this] {
        beginResetModel();
        m_items.clear();
    });
    // Closes the reset begun above, so the layer must send the two signals strictly in pairs.
    connect(layer, &GuideLayer::rebuilt, this, [this] {
        m_items = m_layer ? m_layer->items() : QList<GuideItem *>();
        endResetModel();
    });
}

int GuideItemsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant GuideItemsModel::data(const QModelIndex &index, int role) const
{
    // Also rejects rows out of range, which keeps the at() below within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const GuideItem *item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case CaptionRole:
        return item->caption();
    case IdRole:
        return item->id();
    case TextRole:
        return item->text();
    case RectRole:
        return item->rect();
    case ExposedRole:
        return item->exposed();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> GuideItemsModel::roleNames() const
{
    return {{IdRole, "guideId"}, {CaptionRole, "caption"}, {TextRole, "text"}, {RectRole, "rect"},
            {ExposedRole, "exposed"}};
}
