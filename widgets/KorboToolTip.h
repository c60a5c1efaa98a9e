#pragma once

#include <QObject>

// Application-wide event filter that turns every tool tip into status-bar
// text: the tip goes to the widget as a status-tip event (which climbs to its
// window's status bar) and no tool-tip window ever opens. A widget without a
// tip shows nothing. GUI thread only.
class KorboToolTip : public QObject
{
    Q_OBJECT
public:
    explicit KorboToolTip(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
