#pragma once

#include "model/IParameterWidget.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QWidget>

class MyDoubleSpinBox;

// The editor of number parameters: a 32 px bar with the name at the left,
// the value at the right and a thin value bar with a knob along the bottom.
// A left drag changes the value relative to where it began (the whole width
// spans the whole range), the wheel steps it, the right button resets it and
// a double click opens a spin box over the bar. Every change is written to
// the Parameter at once, through single precision, so the output follows a
// drag live; the undo history is suspended for the length of a drag and asked
// for one state at its end. Without a Parameter the slider only emits
// value_change. A typed value goes, when confirmed, to the parameter found
// where the slider's parameter was when the spin box opened (an undo may
// have made it anew meanwhile). GUI thread only.
class Slider : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 32;
    static constexpr int EditorHeight = 24;

    Slider(QWidget *parent, Parameter *parameter, const QString &text = QString(),
           const QString &iconPath = QString());
    ~Slider() override;

    int widgetType() const override { return WIDGET_SLIDER; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() override;
    bool hasOpenEdit() const override { return m_editOpen; }
    QVariant holdOpenEdit() override;
    void resumeEdit(const QVariant &typed) override;
    void finishOpenEdit() override { valueEditorClose(); }

    bool isInteger() const { return m_isInteger; }
    // Switches integer mode; the step is not recomputed.
    void setInteger(bool on) { m_isInteger = on; }
    double value() const { return m_value; }
    double dragDelta() const { return m_dragDelta; }
    // The value on screen: value plus the drag in progress, in single precision.
    float shownValue() const { return float(m_value + m_dragDelta); }
    // Shows v without committing it or emitting anything.
    void setValueDirect(double v);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    void setMinimum(double minimum) { m_minimum = minimum; }
    void setMaximum(double maximum) { m_maximum = maximum; }
    double step() const { return m_step; }
    double defaultValue() const { return m_defaultValue; }
    void setDefaultValue(double v) { m_defaultValue = v; }
    QString label() const { return m_label; }
    bool isDragging() const { return m_dragging; }
    MyDoubleSpinBox *editor() const { return m_editor; }

    // Recomputes the step from the range (and integer mode).
    void updateStep();
    // Re-reads the interface colours.
    void applyColors();
    // The step for a range width (maximum - minimum) in a mode.
    static double stepFor(double range, bool integer);

signals:
    void value_change(Slider *slider);
    void click();

public slots:
    void parameterChanged();
    void onClick();
    void valueEdited(double newValue);
    void valueEditorClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Writes value plus the drag in progress to the target (none: only the
    // signal).
    void commitValue(Parameter *target);
    Parameter *boundParameter() const { return m_detached ? nullptr : m_parameter; }
    void openEditor();
    // The typed value, confirmed, to the parameter of the edit's place.
    void confirmTypedValue();
    void setUpEditor();
    double clamped(double v) const;
    int editorDecimals() const;

    bool m_isInteger = false;
    double m_value = 0.0;
    double m_defaultValue = 0.0;
    double m_dragDelta = 0.0;
    QString m_label;
    QImage m_icon;
    double m_minimum = 0.0;
    double m_maximum = 1.0;
    double m_step = 0.001;
    QBrush m_barBrush;
    QPen m_labelPen;
    QBrush m_backgroundBrush;
    QPen m_hoverPen;
    QBrush m_disabledBrush;
    bool m_dragging = false;
    bool m_dragChanged = false;
    QPoint m_pressPos;
    QFont m_labelFont;
    QFont m_valueFont;
    MyDoubleSpinBox *m_editor = nullptr;
    // The spin box is open for a value being typed: its end (Return, the
    // focus leaving, Escape) confirms it once.
    bool m_editOpen = false;
    bool m_readOnly = false;
    bool m_hovered = false;
};
