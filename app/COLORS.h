#pragma once

#include "app/UiColors.h"
#include "app/UiFonts.h"

#include <QColor>
#include <QFont>
#include <QObject>

// The user-interface palette as one object with properties, for painters and
// QML alike. It reads the live colour table, so a read before the first
// colour scheme is applied gives the table's initial value. The style emits
// styleChanged() after it applied a scheme. GUI thread only.
class COLORS : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor Selected READ selected NOTIFY styleChanged)
    Q_PROPERTY(QColor Hovered READ hovered NOTIFY styleChanged)
    Q_PROPERTY(QColor Control READ control NOTIFY styleChanged)
    Q_PROPERTY(QColor Activepoint READ activepoint NOTIFY styleChanged)
    Q_PROPERTY(QColor UIText READ uiText NOTIFY styleChanged)
    Q_PROPERTY(QFont Font READ font NOTIFY styleChanged)

public:
    // Created on first use, never deleted before exit.
    static COLORS *instance();

    QColor selected() const { return UiColors::color(UiColor::Selected); }
    QColor hovered() const { return UiColors::color(UiColor::Hovered); }
    QColor control() const { return UiColors::color(UiColor::Control); }
    QColor activepoint() const { return UiColors::color(UiColor::Activepoint); }
    QColor uiText() const { return UiColors::color(UiColor::UIText); }
    // The application font.
    QFont font() const { return UiFonts::normalFont(); }

signals:
    void styleChanged();

private:
    COLORS() = default;
};
