#pragma once

#include <QObject>

class ScreenWindow2;

// Swallows the output window's close request while it is full screen: a
// projector output must not disappear because of a stray key press.
class CloseEventFilter : public QObject
{
    Q_OBJECT
public:
    explicit CloseEventFilter(ScreenWindow2 *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScreenWindow2 *const m_window;
};
