#pragma once

#include "model/IParameterWidget.h"

#include <QImage>
#include <QKeySequence>
#include <QMultiHash>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

class IconStylizer;
class Parameter;

// The one push, toggle and three-state button of the user interface, painted
// flat in the UI colours with an optional picture beside or behind its
// caption. A push button looks pressed for 200 ms or until the mouse is
// released; a checkable one toggles; buttons of one exclusive group (one
// process-wide map from group id to buttons) uncheck each other. Also the
// editor of trigger parameters. GUI thread only.
class ButtonWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int PressLookMs = 200;
    static constexpr int DefaultHeight = 46;
    static constexpr int MaxWidth = 500;

    ButtonWidget(QWidget *parent, const QString &text, const QPixmap &normal = QPixmap(),
                 const QPixmap &checked = QPixmap(), const QPixmap &hover = QPixmap(),
                 Parameter *parameter = nullptr);
    ButtonWidget(const QString &text, QWidget *parent, const QImage &normal, const QImage &checked,
                 const QImage &hover, Parameter *parameter = nullptr);
    // A non-null third entry makes a three-state button.
    ButtonWidget(const QString &text, QWidget *parent, IconStylizer *normal, IconStylizer *checked,
                 IconStylizer *third, Parameter *parameter = nullptr);
    ~ButtonWidget() override;

    // --- exclusive groups
    void setGroup(int id);
    void removeFromGroups();
    // The lowest id from 1 up with no button listed; -1 when all are taken.
    static int unusedGroupId();
    static const QMultiHash<int, ButtonWidget *> &groups();

    void setShortcut(const QKeySequence &sequence);
    void setText(const QString &text);
    // Another picture for the normal look; false when it was already shown.
    bool setNormalIcon(IconStylizer *icon);
    IconStylizer *normalIcon() const { return m_normalIcon; }
    // The picture of the normal look when no icon entry is set.
    void setNormalPixmap(const QPixmap &pixmap);
    QPixmap normalPixmap() const { return m_pixmapNormal; }
    QString text() const { return m_text; }
    void adjustFontSize(bool smaller);
    void setCheckable(bool on) { m_checkable = on; }
    bool isCheckable() const { return m_checkable; }
    bool isTriState() const { return m_triState; }
    bool isChecked() const { return m_checked; }
    bool isThirdState() const { return m_thirdState; }
    bool isHovered() const { return m_hovered; }
    int groupId() const { return m_groupId; }
    bool isPressTimerRunning() const { return m_pressTimerId != -1; }
    int shortcutId() const { return m_shortcutId; }

    QSize minimumSizeHint() const override;
    int widgetType() const override { return WIDGET_BUTTON; }

    // Set by users right after construction.
    bool flat = false;
    bool dimmed = false;
    bool noDisabledVeil = false;
    bool popupMark = false;
    Qt::Alignment textAlignment = Qt::AlignCenter;
    Qt::Alignment iconAlignment = Qt::AlignCenter;

signals:
    void toggled(bool on);
    // 0 off, 1 checked, 2 third state.
    void toggledTri(int state);
    void clicked();
    void hovered(bool on);

public slots:
    void click();
    void push();
    void unpush();
    void toggle();
    void hover(bool on);
    void setPushed(bool on);
    // Bit 0 checked; bit 1 the third state (three-state buttons only).
    void setPushed(int state);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void setUp();
    void prepareText();
    void endPress();
    void moveFocus(bool forward);
    // The pictures of the current look (null when absent).
    QPixmap normalPicture() const;
    QPixmap checkedPicture() const;
    QPixmap hoverPicture() const;
    QPixmap checkedHoverPicture() const;
    QPixmap thirdPicture() const;
    QPixmap thirdHoverPicture() const;
    QPixmap currentPicture() const;

    IconStylizer *m_normalIcon = nullptr;
    IconStylizer *m_checkedIcon = nullptr;
    IconStylizer *m_thirdIcon = nullptr;
    QPixmap m_pixmapNormal;
    QPixmap m_pixmapChecked;
    QPixmap m_pixmapHover;
    QString m_text;
    QStaticText m_staticText;
    bool m_checkable = false;
    bool m_triState = false;
    int m_groupId = -1;
    int m_shortcutId = 0;
    int m_pressTimerId = -1;
    bool m_checked = false;
    bool m_thirdState = false;
    bool m_hovered = false;
};
