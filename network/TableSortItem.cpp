/*
 * Orders two cells by their SortRole values, numerically when both are unsigned integers and
 * otherwise as strings, mixed types included.
 */
#include "network/TableSortItem.h"

bool TableSortItem::operator<(const QTableWidgetItem &other) const
{
    const QVariant mine = data(SortRole);
    const QVariant theirs = other.data(SortRole);
    const bool numbers = mine.userType() == QMetaType::UInt && theirs.userType() == QMetaType::UInt;
    if (numbers)
        return mine.toUInt() < theirs.toUInt();
    return mine.toString() < theirs.toString();
}
