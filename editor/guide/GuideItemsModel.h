#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class GuideItem;
class GuideLayer;

// The guide layer's items as a list for the guide scene (context property
// "guideItems"): one row per tagged widget of the last rebuild, with its id,
// caption, help text, rectangle in the window and whether it is shown. Reset
// at every rebuild. GUI thread only.
class GuideItemsModel : public QAbstractListModel
{
public:
    enum Role { IdRole = Qt::UserRole + 1, CaptionRole, TextRole, RectRole, ExposedRole };

    explicit GuideItemsModel(GuideLayer *layer, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<GuideLayer> m_layer;
    QList<GuideItem *> m_items;
};
