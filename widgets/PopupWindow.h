#pragma once

#include <QPointer>
#include <QWidget>

class PopupButtonWidget;

// The floating panel that drop-down buttons and the movie transport open over
// the main window. It is an ordinary hidden child of its owner's top-level
// window, placed and shown by whoever opens it. While shown it watches every
// mouse press of the application (an outside press closes it on the next turn
// of the event loop, after the press was delivered) and, unless told not to,
// grabs the keyboard so that the arrow and Enter keys move between and press
// the buttons inside it. GUI thread only.
class PopupWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PopupWindow(QWidget *owner);
    ~PopupWindow() override;

    QWidget *owner() const { return m_owner; }
    // The owner when it is exactly a PopupButtonWidget (not a subclass).
    PopupButtonWidget *popupButton() const;
    bool grabsKeyboard() const { return m_grabsKeyboard; }
    // Set before showing.
    void setGrabsKeyboard(bool on) { m_grabsKeyboard = on; }

signals:
    // The popup closed itself (Escape, closePopup(), focus loss); a hide()
    // by the opener does not emit it.
    void closed();

public slots:
    void closePopup();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);

    QPointer<QWidget> m_owner;
    bool m_grabsKeyboard = true;
    bool m_filterInstalled = false;
    bool m_closeQueued = false;
};
