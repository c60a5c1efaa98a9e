#pragma once

#include "app/UiFonts.h"

#include <QLabel>

// A small caption over a panel ("TOOLBAR", "SNAPSHOTS", "CANVAS").
class HelpLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HelpLabel(const QString &text, QWidget *parent = nullptr)
        : QLabel(text, parent)
    {
        setFont(UiFonts::smallFont());
    }
};
