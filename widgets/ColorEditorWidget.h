#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

class ButtonWidget;
class LineEditWidget;
class QLabel;
class Slider;

// The editor of a colour parameter (32-bit ARGB): four RGBA sliders, or
// three HSL sliders with the alpha slider, or a text field for a colour name
// or hex code. A change in one view sets the other two directly, and the
// Parameter is written only when the packed value differs from it, so that
// its own echo and equal external changes leave the views alone. GUI thread
// only.
class ColorEditorWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 156;

    ColorEditorWidget(QWidget *parent, Parameter *parameter);

    int widgetType() const override { return WIDGET_COLOR_EDITOR; }

    // The colour the sliders show, drags in progress included.
    uint packedSliders() const;

    Slider *redSlider() const { return m_red; }
    Slider *greenSlider() const { return m_green; }
    Slider *blueSlider() const { return m_blue; }
    Slider *alphaSlider() const { return m_alpha; }
    Slider *hueSlider() const { return m_hue; }
    Slider *saturationSlider() const { return m_saturation; }
    Slider *lightnessSlider() const { return m_lightness; }
    LineEditWidget *codeEdit() const { return m_codeEdit; }
    QLabel *codeLabel() const { return m_codeLabel; }
    ButtonWidget *rgbButton() const { return m_rgbButton; }
    ButtonWidget *hslButton() const { return m_hslButton; }
    ButtonWidget *textButton() const { return m_textButton; }

public slots:
    void toRGBMode();
    void toHSLMode();
    void toStrMode();
    void rgbChanging();
    void hslChanging();
    void strChanging();
    void externalChanging();

private:
    Slider *makeSlider(const QString &text, double maximum);
    ButtonWidget *makeModeButton(const QString &text, const QString &iconPath, int groupId);
    void setColor(uint argb);
    void leaveCodeEdit();
    void writeIfDifferent(uint argb);

    QLabel *m_nameLabel = nullptr;
    Slider *m_red = nullptr;
    Slider *m_green = nullptr;
    Slider *m_blue = nullptr;
    Slider *m_alpha = nullptr;
    Slider *m_hue = nullptr;
    Slider *m_saturation = nullptr;
    Slider *m_lightness = nullptr;
    QLabel *m_codeLabel = nullptr;
    LineEditWidget *m_codeEdit = nullptr;
    ButtonWidget *m_rgbButton = nullptr;
    ButtonWidget *m_hslButton = nullptr;
    ButtonWidget *m_textButton = nullptr;
};
