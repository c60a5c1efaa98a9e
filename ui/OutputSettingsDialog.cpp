/*
 * Builds the resolution form, fills it from the project and writes the size back when Save is
 * pressed. The presets are rendered as links whose target is the size text itself, so a click
 * returns to presetSelect as the string resolutionsText wrote, and the two halves land in the
 * width and height boxes. The factors beside those boxes come into play in save, which multiplies
 * them in. The always-on-top box does not wait for Save: its click goes straight to the project. A
 * context without a project is tolerated throughout.
 */
#include "ui/OutputSettingsDialog.h"

#include "app/WorkContext.h"
#include "model/Project.h"
#include "render/agent/AgentDestination.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Both the link texts and the split in presetSelect rely on this one character, so they must
// change together. The letter X of crossLabel is decoration and is not parsed.
const QChar Times(0x00D7);

QSpinBox *sizeBox(QWidget *parent, const char *name, int maximum, bool bold)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The lower bound of 1 keeps sizes and factors from reaching zero, so the products in save are
    // positive. The largest, 16384 * 256 = 4194304, fits an int easily.
    box->setRange(1, maximum);
    box->setFixedHeight(32);
    box->setAlignment(Qt::AlignCenter);
    if (bold) {
        QFont font = box->font();
        font.setBold(true);
        box->setFont(font);
    }
    return box;
}

QLabel *crossLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(QStringLiteral("X"), parent);
    label->setObjectName(QLatin1String(name));
    label->setMaximumWidth(16);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *headerLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

const QStringList &OutputSettingsForm::presets()
{
    // Built by the lambda on the first call; later calls hand out a reference to the same list.
    static const QStringList list = [] {
        const int sizes[][2] = {{320, 240},   {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},
                                {1280, 1024}, {1360, 768},  {1440, 1080}, {1600, 900},  {1690, 1050}, {1920, 1080},
                                {1920, 1200}, {1920, 1440}, {2048, 1536}, {2560, 1440}, {3840, 2160}, {4096, 2160}};
        QStringList out;
        // The pair {1280, 720}, for example, becomes the text "1280×720".
        for (const auto &size : sizes)
            out << QString::number(size[0]) + Times + QString::number(size[1]);
        return out;
    }();
    return list;
}

OutputSettingsForm::OutputSettingsForm(WorkContext *context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("OutputSettingsForm"));
    setWindowTitle(tr("Output settings"));
    resize(434, 323);
    setMinimumSize(363, 227);
    setMaximumSize(579, 420);

    auto *layout = new QVBoxLayout(this);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("widget_4"));
    header->setMaximumHeight(40);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(headerLabel(header, "label_4", tr("Width")));
    headerLayout->addWidget(headerLabel(header, "label", tr("Output resolution")));
    headerLayout->addWidget(headerLabel(header, "label_5", tr("Height")));
    layout->addWidget(header);

    auto *inputs = new QWidget(this);
    inputs->setObjectName(QStringLiteral("widget"));
    inputs->setMaximumHeight(34);
    auto *inputLayout = new QHBoxLayout(inputs);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    spinBoxWidth = sizeBox(inputs, "spinBoxWidth", 16384, true);
    spinBoxWM = sizeBox(inputs, "spinBoxWM", 256, false);
    spinBoxWM->setMaximumWidth(46);
    spinBoxHeight = sizeBox(inputs, "spinBoxHeight", 16384, true);
    spinBoxHM = sizeBox(inputs, "spinBoxHM", 256, false);
    spinBoxHM->setMaximumWidth(46);
    inputLayout->addWidget(spinBoxWidth);
    inputLayout->addWidget(crossLabel(inputs, "label_2"));
    inputLayout->addWidget(spinBoxWM);
    inputLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inputLayout->addWidget(spinBoxHeight);
    inputLayout->addWidget(crossLabel(inputs, "label_3"));
    inputLayout->addWidget(spinBoxHM);
    layout->addWidget(inputs);

    labelResolutions = new QLabel(this);
    labelResolutions->setObjectName(QStringLiteral("labelResolutions"));
    labelResolutions->setWordWrap(true);
    labelResolutions->setTextFormat(Qt::RichText);
    // Without these flags the label would show the links but not emit linkActivated for a click or
    // a key press.
    labelResolutions->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(labelResolutions, 1);

    checkBoxAlwayTop = new QCheckBox(tr("Display window always on top"), this);
    checkBoxAlwayTop->setObjectName(QStringLiteral("checkBoxAlwayTop"));
    layout->addWidget(checkBoxAlwayTop);

    auto *buttons = new QHBoxLayout;
    pushButtonSave = new QPushButton(tr("Save"), this);
    pushButtonSave->setObjectName(QStringLiteral("pushButtonSave"));
    pushButtonSave->setFixedHeight(46);
    pushButtonSave->setDefault(true);
    pushButtonCancel = new QPushButton(tr("Cancel"), this);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    pushButtonCancel->setFixedHeight(46);
    buttons->addWidget(pushButtonSave);
    buttons->addWidget(pushButtonCancel);
    layout->addLayout(buttons);

    labelResolutions->setText(resolutionsText());
    Project *project = m_context->project();
    // With no project the form still opens, on 1024 by 768.
    const QSize target = project ? project->targetSize() : QSize(1024, 768);
    spinBoxWidth->setValue(target.width());
    spinBoxHeight->setValue(target.height());
    // The stored size is already a product, so the factors restart at 1. A width of 1920 with
    // factor 2 is saved as 3840 and shows next time as 3840 with factor 1; restoring the 2 would
    // double it again.
    spinBoxWM->setValue(1);
    spinBoxHM->setValue(1);

    connect(labelResolutions, &QLabel::linkActivated, this, &OutputSettingsForm::presetSelect);
    connect(pushButtonSave, &QPushButton::clicked, this, &OutputSettingsForm::save);
    connect(pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The signal is clicked and not toggled, because setChecked on the next line emits toggled but
    // not clicked. Filling in the stored state therefore does not write it back to the project.
    connect(checkBoxAlwayTop, &QCheckBox::clicked, this, &OutputSettingsForm::alwaysOnTopClicked);
    checkBoxAlwayTop->setChecked(project && project->option(Project::AlwaysOnTop));

    // Read-only stops typing, but setValue still works on a read-only box. The links are disabled
    // as well, or a preset click would change the size shown.
    if (!m_context->agentKey().isEmpty()) {
        checkBoxAlwayTop->setEnabled(false);
        labelResolutions->setEnabled(false);
        spinBoxWidth->setReadOnly(true);
        spinBoxHeight->setReadOnly(true);
        pushButtonSave->setEnabled(false);
    }
}

OutputSettingsForm::~OutputSettingsForm() = default;

QString OutputSettingsForm::resolutionsText() const
{
    QString text = QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body "
                                  "style=\"font-size:12px;line-heigth:20px;\"><p>");
    if (AgentDestination *agent = m_context->agentDestination()) {
        const QSize size = agent->outputSize();
        // An agent that reports no usable size, with a side of zero or less, gets no preferred
        // entry, and the text starts with the standard presets.
        if (size.isValid() && !size.isEmpty()) {
            const QString preferred = QString::number(size.width()) + Times + QString::number(size.height());
            // The template holds %1 twice, as link target and as visible text, and the single arg
            // call fills both.
            text += QStringLiteral("<a href='%1' style='color:#B0B0B0;line-heigth:20px;'>%1</a>&nbsp;(preferred),"
                                   "&nbsp;&nbsp; ")
                        .arg(preferred);
        }
    }
    for (const QString &preset : presets())
        text += QStringLiteral("<a href='%1' style='color:#B0B0B0'>%1</a>,&nbsp;&nbsp; ").arg(preset);
    text += QStringLiteral("</p></body></html>");
    return text;
}

void OutputSettingsForm::presetSelect(const QString &link)
{
    // "1920×1080" splits into "1920" and "1080"; a link with any other number of parts is ignored.
    // The halves are applied independently, so one that is not a number leaves its box alone, and
    // setValue clamps to the box's range. The factors are kept: this preset with a width factor of
    // 2 is saved as 3840 by 1080.
    const QStringList parts = link.split(Times);
    if (parts.size() != 2)
        return;
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts.at(0).toInt(&okWidth, 10);
    const int height = parts.at(1).toInt(&okHeight, 10);
    if (okWidth)
        spinBoxWidth->setValue(width);
    if (okHeight)
        spinBoxHeight->setValue(height);
}

void OutputSettingsForm::save()
{
    // The product may pass what the graphics hardware renders; the project
    // bounds its target size itself.
    if (Project *project = m_context->project())
        project->setTargetSize(QSize(spinBoxWidth->value() * spinBoxWM->value(),
                                     spinBoxHeight->value() * spinBoxHM->value()));
    // Reached without a project too: the form then closes as accepted with nothing stored.
    accept();
}

void OutputSettingsForm::alwaysOnTopClicked()
{
    // The box has already flipped when clicked arrives, so isChecked() below gives the new state.
    Project *project = m_context->project();
    if (!project)
        return;
    // The project announces the change itself, and only a change.
    project->setOption(Project::AlwaysOnTop, checkBoxAlwayTop->isChecked());
}
