#pragma once

#include <QImage>
#include <QKeySequence>
#include <QString>
#include <QWidget>

// A two-state switch drawn as two labelled halves side by side; the active
// half is lit. Only a press in the inactive half switches, so clicking the
// half already chosen does nothing. Each half may have a key of its own,
// grabbed as a window shortcut; a key that is ambiguous in the window only
// focuses the switch. The tools panel uses two of these for the editor's map
// (input/output) and edit (slice/mask) modes. GUI thread only.
class ToggleButtonWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 120;
    static constexpr int MaximumWidth = 260;
    static constexpr int FixedHeight = 46;

    ToggleButtonWidget(const QString &firstLabel, const QString &secondLabel, QWidget *parent = nullptr,
                       const QImage &image = QImage());
    ~ToggleButtonWidget() override;

    bool isFirst() const { return m_first; }
    bool isHovered() const { return m_hover; }
    QString firstLabel() const { return m_firstLabel; }
    QString secondLabel() const { return m_secondLabel; }
    QImage image() const { return m_image; }
    int firstShortcutId() const { return m_firstShortcutId; }
    int secondShortcutId() const { return m_secondShortcutId; }

    void setFirstShortcut(const QKeySequence &sequence);
    void setSecondShortcut(const QKeySequence &sequence);

signals:
    // The new value of isFirst(); emitted by a press, a shortcut and the
    // select slots, never by setFirst.
    void toggled(bool first);

public slots:
    // Select a half and emit toggled, even when that half was active already
    // (the control addresses call these; the receiver sees no change then).
    void selectFirst();
    void selectSecond();
    // Follows a state set elsewhere: repaints without emitting.
    void setFirst(bool first);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Whether x lies in the half that is not active now.
    bool inInactiveHalf(int x) const;
    void select(bool first);
    int grabKey(int previousId, const QKeySequence &sequence);

    QString m_firstLabel;
    QString m_secondLabel;
    QImage m_image;
    bool m_first = true;
    bool m_hover = false;
    int m_firstShortcutId = 0;
    int m_secondShortcutId = 0;
};
