/*
 * Shows the settings of one capture device and turns them into option tables for FFmpeg. The
 * constructor builds both pages, then fills and shows the one that fits the device kind; a missing
 * record gets the general page. The device record supplies the starting values, and of its fields
 * only formatIndex is written back. deviceOptions reads the widgets when it is called, so the
 * caller has to ask while the dialog still exists. The record is a plain pointer used throughout,
 * so it has to outlive the dialog.
 */
#include "widgets/CaptureSettingsForm.h"

#include "app/LogCategory.h"
#include "sources/CapDeviceInfo.h"
#include "widgets/AddCancelRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Page numbers follow the order of the addWidget calls in the constructor; change both together.
constexpr int GeneralPage = 0;
constexpr int DeckLinkPage = 1;

// The frame rates offered; "Auto" carries 0 and sends 24.
const struct
{
    const char *text;
    double rate;
} FrameRates[] = {
    {"Auto", 0.0},  {"10", 10.0}, {"15", 15.0},    {"23.976", 23.976}, {"24", 24.0}, {"25", 25.0},
    {"29.97", 29.97}, {"30", 30.0}, {"50", 50.0}, {"59.94", 59.94},   {"60", 60.0},
};

// The entries with " <br/>" end a line of links.
const char *const Presets[] = {"320x240",    "640x480",  "800x600",  "1024x768 <br/>",
                               "1280x720",   "1280x800", "1360x768", "1600x900 <br/>",
                               "1690x1050",  "1920x1080", "1920x1200"};

// Smaller than the closest gap in the table, 0.024 between 23.976 and 24, so a device reporting a
// listed rate matches that entry alone. It still absorbs float rounding.
constexpr double SameRate = 0.02;
constexpr float AutoFrameRate = 24.0f;

// setUpGeneral hides the frame rate row for the kinds not listed here.
bool hasFrameRate(int kind)
{
    return kind == CapDeviceInfo::CaptureDevice || kind == CapDeviceInfo::AVFoundation
        || kind == CapDeviceInfo::Desktop || kind == CapDeviceInfo::Screen || kind == CapDeviceInfo::Video4Linux2;
}

bool isDisplayGrab(int kind)
{
    return kind == CapDeviceInfo::Desktop || kind == CapDeviceInfo::Screen;
}

// A spin box clamps what it is given to this range, which decides how zero or oversized values
// from the device appear.
QSpinBox *sizeBox(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setFixedHeight(CaptureSettingsForm::InputHeight);
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QComboBox *comboBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFixedHeight(CaptureSettingsForm::InputHeight);
    return box;
}

} // namespace

CaptureSettingsForm::CaptureSettingsForm(QWidget *parent, CapDeviceInfo *info)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , m_info(info)
{
    setObjectName(QStringLiteral("CaptureSettingsForm"));
    setWindowTitle(tr("Capture device settings"));
    resize(474, 521);

    auto *layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    auto *general = new QWidget(m_pages);
    auto *deckLink = new QWidget(m_pages);
    m_pages->addWidget(general);
    m_pages->addWidget(deckLink);
    // Both pages are built for each kind, because the autodetect connection and its slot use
    // general-page widgets even while the DeckLink page is shown.
    buildGeneralPage(general);
    buildDeckLinkPage(deckLink);
    layout->addWidget(m_pages);

    const AddCancelRow buttons = AddCancelRow::addTo(this, layout, ButtonHeight);
    m_save = buttons.add;
    m_cancel = buttons.cancel;

    // The null test comes first; setUpDeckLink reads the record without checking it again.
    if (m_info && m_info->kind == CapDeviceInfo::DeckLink) {
        m_pages->setCurrentIndex(DeckLinkPage);
        setUpDeckLink();
    } else {
        m_pages->setCurrentIndex(GeneralPage);
        setUpGeneral();
    }

    connect(m_autodetect, &QCheckBox::toggled, this, &CaptureSettingsForm::autodetectToggled);
    // It starts unchecked, so this locks the detected values once.
    m_autodetect->setChecked(true);
}

CaptureSettingsForm::~CaptureSettingsForm() = default;

// Treats CaptureDevice as Video4Linux2, so both get the same controls and options. Without a
// record the answer is None, which keeps deviceOptions out of the branch that reads the record's
// offsets.
int CaptureSettingsForm::controlKind() const
{
    const int kind = m_info ? m_info->kind : CapDeviceInfo::None;
    return kind == CapDeviceInfo::CaptureDevice ? int(CapDeviceInfo::Video4Linux2) : kind;
}

void CaptureSettingsForm::buildGeneralPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    m_autodetect = new QCheckBox(tr("Autodetect resolution and frame rate"), page);
    m_autodetect->setObjectName(QStringLiteral("checkBoxAutodetect"));
    grid->addWidget(m_autodetect, 0, 0, 1, 2);

    m_labelResolution = label(page, "labelResolution", tr("Resolution:"));
    grid->addWidget(m_labelResolution, 1, 0, 1, 2);
    m_width = sizeBox(page, "spinBoxWidth", 1, MaxSize);
    m_height = sizeBox(page, "spinBoxHeight", 1, MaxSize);
    grid->addWidget(m_width, 2, 0);
    grid->addWidget(m_height, 2, 1);

    m_labelCropLeft = label(page, "labelCropLeft", tr("Position X"));
    m_labelCropTop = label(page, "labelCropTop", tr("Position Y"));
    grid->addWidget(m_labelCropLeft, 3, 0);
    grid->addWidget(m_labelCropTop, 3, 1);
    // Positions may be negative, since deviceOptions adds them to the record's own offset.
    m_posX = sizeBox(page, "spinBoxPosX", -MaxSize, MaxSize);
    m_posY = sizeBox(page, "spinBoxPosY", -MaxSize, MaxSize);
    m_posX->setValue(0);
    m_posY->setValue(0);
    grid->addWidget(m_posX, 4, 0);
    grid->addWidget(m_posY, 4, 1);

    m_presets = label(page, "labelResolutions", QString());
    // The presets are HTML links; a click on one arrives in presetSelect through linkActivated.
    m_presets->setTextFormat(Qt::RichText);
    m_presets->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_presets->setWordWrap(true);
    grid->addWidget(m_presets, 5, 0, 1, 2);

    m_labelFrameRate = label(page, "labelFrameRate", tr("Frame rate:"));
    grid->addWidget(m_labelFrameRate, 6, 0, 1, 2);
    m_frameRate = comboBox(page, "comboBoxFrameRate");
    m_fpsComment = label(page, "labelFPSComment", QString());
    m_fpsComment->setStyleSheet(QStringLiteral("color:rgb(125, 125, 125); \nfont-size:8pt;"));
    m_fpsComment->setWordWrap(true);
    grid->addWidget(m_frameRate, 7, 0);
    grid->addWidget(m_fpsComment, 7, 1);

    m_labelCrossbar = label(page, "labelSelectInput", tr("Input selector/Crossbar:"));
    m_crossbar = comboBox(page, "comboBoxCrossbar");
    m_labelTuner = label(page, "labelSelectTunerInput", tr("Tuner input:"));
    m_tuner = comboBox(page, "comboBoxTuner");
    grid->addWidget(m_labelCrossbar, 8, 0);
    grid->addWidget(m_labelTuner, 8, 1);
    grid->addWidget(m_crossbar, 9, 0);
    grid->addWidget(m_tuner, 9, 1);
    m_deviceSettings = new QCheckBox(tr("Show device settings"), page);
    m_deviceSettings->setObjectName(QStringLiteral("checkBoxDeviceSettings"));
    m_tunerSettings = new QCheckBox(tr("Show tvtuner settings"), page);
    m_tunerSettings->setObjectName(QStringLiteral("checkBoxTunerSettings"));
    grid->addWidget(m_deviceSettings, 10, 0);
    grid->addWidget(m_tunerSettings, 10, 1);

    // The empty row takes the spare height and pushes the custom parameters to the bottom.
    grid->setRowStretch(11, 1);
    grid->addWidget(label(page, "label_7", tr("Custom FFmpeg parameters:\nname1=value1;name2=value2")), 12, 0, 1, 2);
    m_custom = new QLineEdit(page);
    m_custom->setObjectName(QStringLiteral("editCustomDShowParameters"));
    grid->addWidget(m_custom, 13, 0, 1, 2);
}

void CaptureSettingsForm::buildDeckLinkPage(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->addWidget(label(page, "labelInputFormat", tr("Input format:")));
    m_format = comboBox(page, "comboBoxFormat");
    column->addWidget(m_format);
    m_tenBit = new QCheckBox(tr("10 bit"), page);
    m_tenBit->setObjectName(QStringLiteral("checkBox10bit_2"));
    column->addWidget(m_tenBit);
    column->addStretch(1);
}

void CaptureSettingsForm::setUpDeckLink()
{
    // Filled before the connection below: the first item added to an empty combo box becomes
    // current and emits currentIndexChanged, which would overwrite formatIndex with 0.
    for (int i = 0; i < m_info->formats.size(); ++i)
        m_format->addItem(m_info->formats.at(i).toString(), i + 1);
    // The record keeps its mode until the operator picks another.
    connect(m_format, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // Written as soon as the choice changes, before either button ends the dialog.
        m_info->formatIndex = index;
        qCDebug(lcMsg) << "cc:" << index;
    });
}

void CaptureSettingsForm::setUpGeneral()
{
    const int kind = controlKind();
    const bool rate = hasFrameRate(kind);
    m_labelFrameRate->setVisible(rate);
    m_frameRate->setVisible(rate);
    // The crossbar, tuner and device dialogs belong to another platform's
    // capture devices.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_labelCrossbar, m_crossbar, m_labelTuner, m_tuner,
                                                            m_deviceSettings, m_tunerSettings})
        widget->setVisible(false);
    const bool display = isDisplayGrab(kind);
    if (display) {
        m_presets->setVisible(false);
        m_width->setEnabled(false);
        m_height->setEnabled(false);
    }

    m_presets->setText(presetText());
    // The boxes start at 1, so a missing record or a size of 0 shows as 1.
    m_width->setValue(m_info ? m_info->width : 0);
    m_height->setValue(m_info ? m_info->height : 0);
    connect(m_presets, &QLabel::linkActivated, this, &CaptureSettingsForm::presetSelect);

    for (const auto &item : FrameRates) {
        // "Auto" carries 0, which deviceOptions later replaces with AutoFrameRate.
        if (item.rate > 0)
            m_frameRate->addItem(QString::fromLatin1(item.text), item.rate);
        else
            m_frameRate->addItem(QString::fromLatin1(item.text), 0);
    }
    // The default holds only when nothing below matches, such as a reported 12. A reported 0
    // matches "Auto", and 29.97 matches its own entry but not 30, which is 0.03 away.
    m_frameRate->setCurrentIndex(DefaultFrameRateItem);
    const float reported = m_info ? m_info->frameRate : 0.0f;
    for (int i = 0; i < m_frameRate->count(); ++i) {
        const float offered = m_frameRate->itemData(i).toFloat();
        if (std::fabs(double(reported) - double(offered)) < SameRate)
            m_frameRate->setCurrentIndex(i);
    }

    // Position fields make sense only when grabbing part of a display, so other kinds do not show
    // them.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_labelCropLeft, m_labelCropTop, m_posX, m_posY})
        widget->setVisible(display);
    if (display) {
        m_posX->setValue(0);
        m_posY->setValue(0);
    }
}

QString CaptureSettingsForm::presetText() const
{
    QString text = QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
                                  "<body style=\"font-size:9pt;line-heigth:15pt;\"><p>");
    // Both %1 are replaced by the same text, so the link target equals the visible size. For an
    // entry that ends a line the target carries the " <br/>" as well, and presetSelect cuts it
    // off.
    const QString link = QStringLiteral("<a href='%1' style='color:#B0B0B0'>%1</a>");
    // The device's own size leads the list, provided its width is above zero and its height is not
    // negative.
    if (m_info && m_info->width != 0 && m_info->width >= 0 && m_info->height >= 0) {
        const QString preferred = QStringLiteral("%1x%2").arg(m_info->width).arg(m_info->height);
        text += link.arg(preferred) + QStringLiteral("&nbsp;(preferred)&nbsp;&nbsp;&nbsp;");
    }
    for (const char *preset : Presets)
        text += link.arg(QString::fromLatin1(preset)) + QStringLiteral("&nbsp;&nbsp;&nbsp;");
    return text + QStringLiteral("</p></body></html>");
}

void CaptureSettingsForm::presetSelect(const QString &link)
{
    // The DeckLink page has no size fields to fill.
    if (m_info && m_info->kind == CapDeviceInfo::DeckLink)
        return;
    const QStringList parts = link.split(QLatin1Char('x'));
    const int width = parts.value(0).toInt();
    // "1024x768 <br/>" splits at the "x" into "1024" and "768 <br/>"; taking the part before the
    // space leaves 768. A text without an "x" gives a height of 0, which the spin box raises to 1.
    const int height = parts.value(1).section(QLatin1Char(' '), 0, 0).toInt();
    m_width->setValue(width);
    m_height->setValue(height);
}

// Locks or frees the size, rate and position fields. A locked field keeps its value, and
// deviceOptions reads it all the same.
void CaptureSettingsForm::autodetectToggled(bool on)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{m_labelFrameRate, m_labelResolution, m_width, m_height,
                                                            m_frameRate, m_presets, m_posX, m_posY,
                                                            m_labelCropLeft, m_labelCropTop})
        widget->setDisabled(on);
}

CaptureSettingsForm::Options CaptureSettingsForm::deviceOptions() const
{
    const int kind = controlKind();
    QVariantHash format;
    const auto frameRate = [this] {
        // "Auto" gives 0 and is sent as "24". Six significant digits hide the float's rounding
        // error, so 23.976 is sent as "23.976".
        float rate = m_frameRate->currentData().toFloat();
        if (!(rate > 0))
            rate = AutoFrameRate;
        return QString::number(rate, 'g', 6);
    };
    const auto videoSize = [this] { return QStringLiteral("%1x%2").arg(m_width->value()).arg(m_height->value()); };

    if (kind == CapDeviceInfo::DeckLink) {
        // A DeckLink device gets only this entry from the dialog, plus the custom parameters; its
        // format goes through the record's formatIndex.
        format.insert(QStringLiteral("bm_v210"), m_tenBit->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (isDisplayGrab(kind)) {
        format.insert(QStringLiteral("framerate"), frameRate());
        format.insert(QStringLiteral("video_size"), videoSize());
        // The position counts from the display's own origin: with an offset of 1920 and a position
        // of 100, 2020 is sent.
        format.insert(QStringLiteral("offset_x"), m_posX->value() + m_info->offsetX);
        format.insert(QStringLiteral("offset_y"), m_posY->value() + m_info->offsetY);
        format.insert(QStringLiteral("draw_mouse"), QStringLiteral("1"));
    } else if (kind == CapDeviceInfo::AVFoundation) {
        format.insert(QStringLiteral("framerate"), frameRate());
        format.insert(QStringLiteral("video_size"), videoSize());
        format.insert(QStringLiteral("pixel_format"), QStringLiteral("bgr0"));
    } else if (kind == CapDeviceInfo::Video4Linux2) {
        // Devices of kind CaptureDevice arrive here too, through controlKind. A kind that fits no
        // branch leaves the table empty except for the custom parameters.
        format.insert(QStringLiteral("video_size"), videoSize());
        format.insert(QStringLiteral("framerate"), frameRate());
    }

    // "name=value;..." with empty parts, parts without a name and parts
    // without "=" skipped; the last of a repeated name wins.
    QVariantHash custom;
    const QStringList parts = m_custom->text().split(QLatin1Char(';'));
    for (const QString &part : parts) {
        // Only the first "=" splits a part: "a=b=c" sets a to "b=c", while "=2" and "foo" are
        // skipped.
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals < 1)
            continue;
        const QString name = part.left(equals);
        const QString value = part.mid(equals + 1);
        // Inserted after the dialog's own entries, so a custom "framerate=30" replaces the rate
        // chosen above.
        format.insert(name, value);
        custom.insert(name, value);
    }

    Options options;
    options.insert(QStringLiteral("avformat"), format);
    // Filter and codec get the custom parameters alone, since a custom name does not say which
    // stage it is meant for; the dialog's own entries go only to avformat.
    options.insert(QStringLiteral("avfilter"), custom);
    options.insert(QStringLiteral("avcodec"), custom);
    return options;
}
