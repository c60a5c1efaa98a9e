#pragma once

#include "model/AreaSource.h"

// A deck whose current item is the one source it is given.
class OneItemDeck : public AreaSource
{
public:
    explicit OneItemDeck(AreaSource *item)
        : AreaSource(nullptr, QStringLiteral("deck"), QStringLiteral("deck"))
        , item(item)
    {
    }
    QString caption() const override { return QStringLiteral("Deck"); }
    QString typeName() const override { return QStringLiteral("Deck"); }
    int currentIndex() const override { return 0; }
    int itemCount() const override { return 1; }
    AreaSource *itemSource(int index) const override { return index == 0 ? item : nullptr; }
    AreaSource *item;
};
