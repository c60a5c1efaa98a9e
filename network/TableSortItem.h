#pragma once

#include <QTableWidgetItem>

// A table cell ordered by the value it keeps under SortRole instead of its
// text: names compare as text, addresses (unsigned numbers) by value, so that
// 10.0.0.9 sorts before 10.0.0.10.
class TableSortItem : public QTableWidgetItem
{
public:
    static constexpr int SortRole = Qt::UserRole + 33;

    using QTableWidgetItem::QTableWidgetItem;

    bool operator<(const QTableWidgetItem &other) const override;
};
