/*
 * Edits one 32-bit ARGB value through three views that share the same grid cells: RGB sliders, HSL
 * sliders and a text field. A change made in a view enters through that view's handler, which
 * copies the colour into the others and then offers it to the parameter. A change of the parameter
 * arrives through externalChanging and reloads the views when the packed sliders disagree with it.
 * The RGB and alpha sliders hold the reference value, so a handler must bring them up to date
 * before it writes the parameter.
 */
#include "widgets/ColorEditorWidget.h"

#include "model/Parameter.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/LineEditWidget.h"
#include "widgets/Slider.h"

#include <QColor>
#include <QGridLayout>
#include <QLabel>

namespace {

constexpr int LabelHeight = 20;
constexpr int ModeButtonSide = 32;
constexpr int CodeEditHeight = 32;
const char *const LabelStyle = "QLabel{color:#AAA;font-size: 14px;}";

// The cast drops the fraction, so a shown 127.9 counts as 127.
int channel(const Slider *slider)
{
    return int(slider->shownValue());
}

} // namespace

ColorEditorWidget::ColorEditorWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
{
    setFixedHeight(FixedHeight);
    if (parameter->isReadOnly())
        setEnabled(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);

    auto *layout = new QGridLayout(this);
    setContentsMargins(0, 0, 0, 0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->setColumnMinimumWidth(0, 24);
    const int groupId = ButtonWidget::unusedGroupId();

    m_nameLabel = new QLabel(parameter->name() + QLatin1Char(':'), this);
    m_nameLabel->setStyleSheet(QLatin1String(LabelStyle));
    m_nameLabel->setFixedHeight(LabelHeight);
    layout->addWidget(m_nameLabel, 0, 0, 1, -1);

    m_rgbButton = makeModeButton(QString(), QStringLiteral(":/img/images/rgba_icon.png"), groupId);
    // Pushed before the signals are connected: toRGBMode uses the sliders and the code field,
    // which are still null here.
    m_rgbButton->push();
    m_hslButton = makeModeButton(QString(), QStringLiteral(":/img/images/hsla_icon.png"), groupId);
    m_textButton = makeModeButton(QStringLiteral("#"), QString(), groupId);
    layout->addWidget(m_rgbButton, 1, 0);
    layout->addWidget(m_hslButton, 2, 0);
    layout->addWidget(m_textButton, 3, 0);
    connect(m_rgbButton, &ButtonWidget::clicked, this, &ColorEditorWidget::toRGBMode);
    connect(m_hslButton, &ButtonWidget::clicked, this, &ColorEditorWidget::toHSLMode);
    connect(m_textButton, &ButtonWidget::clicked, this, &ColorEditorWidget::toStrMode);

    m_red = makeSlider(tr("Red"), 255);
    m_green = makeSlider(tr("Green"), 255);
    m_blue = makeSlider(tr("Blue"), 255);
    m_alpha = makeSlider(tr("Alpha"), 255);
    m_hue = makeSlider(tr("Hue"), 359);
    m_saturation = makeSlider(tr("Saturate"), 255);
    m_lightness = makeSlider(tr("Brightness"), 255);
    // Hue, saturation and lightness go into the cells of red, green and blue, so the mode methods
    // must keep one of the two sets hidden.
    layout->addWidget(m_red, 1, 1);
    layout->addWidget(m_green, 2, 1);
    layout->addWidget(m_blue, 3, 1);
    layout->addWidget(m_alpha, 4, 1);
    layout->addWidget(m_hue, 1, 1);
    layout->addWidget(m_saturation, 2, 1);
    layout->addWidget(m_lightness, 3, 1);
    // Alpha belongs to this group alone, so moving it in HSL mode also runs rgbChanging.
    for (Slider *s : {m_red, m_green, m_blue, m_alpha})
        connect(s, &Slider::value_change, this, &ColorEditorWidget::rgbChanging);
    for (Slider *s : {m_hue, m_saturation, m_lightness})
        connect(s, &Slider::value_change, this, &ColorEditorWidget::hslChanging);

    m_codeLabel = new QLabel(tr("Color name or hex code\n#[AA]RRGGBB or #RGB:"), this);
    m_codeLabel->setStyleSheet(QLatin1String(LabelStyle));
    layout->addWidget(m_codeLabel, 1, 1, 2, 1, Qt::AlignLeft | Qt::AlignBottom);
    m_codeEdit = new LineEditWidget(QString(), this);
    m_codeEdit->setFixedHeight(CodeEditHeight);
    layout->addWidget(m_codeEdit, 3, 1);
    // Keeps the height of the alpha row when text mode hides that slider.
    layout->setRowMinimumHeight(4, 32);
    connect(m_codeEdit, &QLineEdit::editingFinished, this, &ColorEditorWidget::strChanging);

    // Needs all the controls above to exist, as it shows or hides each of them.
    toRGBMode();
    setColor(parameter->toUInt());
    connect(parameter, &Parameter::valueChange, this, &ColorEditorWidget::externalChanging);
}

Slider *ColorEditorWidget::makeSlider(const QString &text, double maximum)
{
    auto *slider = new Slider(this, nullptr, text, QString());
    slider->setMaximum(maximum);
    slider->updateStep();
    slider->setInteger(true);
    return slider;
}

ButtonWidget *ColorEditorWidget::makeModeButton(const QString &text, const QString &iconPath, int groupId)
{
    ButtonWidget *button = iconPath.isEmpty()
        ? new ButtonWidget(this, text)
        : new ButtonWidget(text, this, IconStylizer::get(iconPath, 1), nullptr, nullptr);
    button->setFixedSize(ModeButtonSide, ModeButtonSide);
    button->setGroup(groupId);
    return button;
}

// Puts alpha in the top byte, then red, green and blue: 255, 16, 32, 48 give 0xFF102030. The masks
// keep a colour channel from spilling into its neighbour; alpha needs none, since the shift pushes
// its excess bits out.
uint ColorEditorWidget::packedSliders() const
{
    return uint(channel(m_alpha)) << 24 | (uint(channel(m_red)) & 0xffu) << 16 |
        (uint(channel(m_green)) & 0xffu) << 8 | (uint(channel(m_blue)) & 0xffu);
}

// Undoes the focus and the keyboard grab of toStrMode. Without the release, the field would go on
// receiving the keys meant for other widgets after a text was accepted.
void ColorEditorWidget::leaveCodeEdit()
{
    m_codeEdit->clearFocus();
    m_codeEdit->releaseKeyboard();
}

void ColorEditorWidget::toRGBMode()
{
    for (Slider *s : {m_red, m_green, m_blue, m_alpha})
        s->show();
    for (Slider *s : {m_hue, m_saturation, m_lightness})
        s->hide();
    m_codeLabel->hide();
    m_codeEdit->hide();
    leaveCodeEdit();
}

void ColorEditorWidget::toHSLMode()
{
    for (Slider *s : {m_red, m_green, m_blue})
        s->hide();
    for (Slider *s : {m_alpha, m_hue, m_saturation, m_lightness})
        s->show();
    m_codeLabel->hide();
    m_codeEdit->hide();
    leaveCodeEdit();
}

// The grab sends key presses to the field even if another widget has the focus, so each way out of
// this mode must go through leaveCodeEdit.
void ColorEditorWidget::toStrMode()
{
    for (Slider *s : {m_red, m_green, m_blue, m_alpha, m_hue, m_saturation, m_lightness})
        s->hide();
    m_codeLabel->show();
    m_codeEdit->show();
    m_codeEdit->setFocus(Qt::OtherFocusReason);
    m_codeEdit->grabKeyboard();
}

// Skipping equal values stops a handler that runs twice for the same colour from writing the
// parameter twice.
void ColorEditorWidget::writeIfDifferent(uint argb)
{
    if (m_parameter && argb != m_parameter->toUInt())
        m_parameter->setUIntValue(argb);
}

void ColorEditorWidget::rgbChanging()
{
    if (m_detached)
        return;
    const uint argb = packedSliders();
    // fromRgb ignores the alpha bits and yields an opaque colour, so alpha is set separately. For
    // 0x80FF0000 the text becomes #80ff0000.
    QColor c = QColor::fromRgb(argb & 0xffffffu);
    c.setAlpha(int(argb >> 24));
    // A grey has no hue, and Qt reports -1 for it.
    m_hue->setValueDirect(c.hslHue());
    m_saturation->setValueDirect(c.hslSaturation());
    m_lightness->setValueDirect(c.lightness());
    m_codeEdit->setText(c.name(QColor::HexArgb));
    writeIfDifferent(argb);
}

void ColorEditorWidget::hslChanging()
{
    if (m_detached)
        return;
    // Hue may be -1, which Qt takes as "no hue"; the bounds keep fromHsl from returning an invalid
    // colour. Alpha comes from the slider shared with RGB mode.
    const QColor c = QColor::fromHsl(qBound(-1, channel(m_hue), 359), qBound(0, channel(m_saturation), 255),
                                     qBound(0, channel(m_lightness), 255), qBound(0, channel(m_alpha), 255));
    m_red->setValueDirect(c.red());
    m_green->setValueDirect(c.green());
    m_blue->setValueDirect(c.blue());
    m_codeEdit->setText(c.name(QColor::HexArgb));
    // The RGB sliders already hold this colour, so the echo of the write finds packedSliders equal
    // and changes nothing.
    writeIfDifferent(c.rgba());
}

void ColorEditorWidget::strChanging()
{
    if (m_detached)
        return;
    // Spaces around the text are ignored. Text that QColor can't read, empty text included,
    // becomes opaque black rather than restoring the previous colour.
    QColor c(m_codeEdit->text().trimmed());
    if (!c.isValid())
        c = QColor(0, 0, 0);
    m_red->setValueDirect(c.red());
    m_green->setValueDirect(c.green());
    m_blue->setValueDirect(c.blue());
    m_alpha->setValueDirect(c.alpha());
    m_hue->setValueDirect(c.hslHue());
    m_saturation->setValueDirect(c.hslSaturation());
    m_lightness->setValueDirect(c.lightness());
    writeIfDifferent(c.rgba());
    leaveCodeEdit();
}

void ColorEditorWidget::externalChanging()
{
    if (m_detached || !m_parameter)
        return;
    const uint argb = m_parameter->toUInt();
    // Equality here means the change came from this editor or brings nothing new; reloading would
    // recompute hue and saturation from rounded RGB values.
    if (packedSliders() != argb)
        setColor(argb);
}

// Loads the views from a packed value without writing the parameter itself.
void ColorEditorWidget::setColor(uint argb)
{
    m_red->setValueDirect((argb >> 16) & 0xffu);
    m_green->setValueDirect((argb >> 8) & 0xffu);
    m_blue->setValueDirect(argb & 0xffu);
    m_alpha->setValueDirect(argb >> 24);
    const QColor opaque = QColor::fromRgb(argb & 0xffffffu);
    m_hue->setValueDirect(opaque.hslHue());
    m_saturation->setValueDirect(opaque.hslSaturation());
    m_lightness->setValueDirect(opaque.lightness());
    m_codeEdit->setText(opaque.name());
}
