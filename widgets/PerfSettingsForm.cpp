/*
 * Builds a two-column dialog of performance options and moves their values between the controls
 * and SettingsStore. The constructor creates the controls, fills them from the store and then
 * connects the buttons. Editing a control writes nothing: Save runs apply(), which stores the
 * values, hands two of them on at once and accepts, while Cancel rejects and leaves the store as
 * it was. load() and apply() must agree on each key and on how its value is encoded, since one
 * reads back what the other wrote.
 */
#include "widgets/PerfSettingsForm.h"

#include "app/SettingsStore.h"
#include "app/StartOptions.h"
#include "app/SysInformation.h"
#include "app/WorkContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QSpacerItem>
#include <QSpinBox>
#include <QThread>

namespace {

const char *const HintStyle = "color: rgb(153, 153, 153);\nfont-size: 10px;";
constexpr int ControlHeight = 32;
constexpr int ButtonHeight = 46;

// Right-aligned text for the left grid column. The minimum width is a floor, not a fixed size, so
// a longer translation can still widen the column.
QLabel *caption(QWidget *parent, const QString &text, int minWidth)
{
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(minWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Small grey explanation under a control. Word wrap lets a long text grow in height instead of
// forcing the dialog wider.
QLabel *hint(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(HintStyle));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// The object name is set to the same text as the member that holds the box, so findChild() and
// style sheet selectors can reach it.
QCheckBox *check(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Adds a stretchable gap across both columns. It asks for 8 pixels and expands vertically, so
// extra dialog height is shared among the gaps rather than stretching the controls. The grid owns
// the item.
void addSpacer(QGridLayout *grid, int row)
{
    grid->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0, 1, 2);
}

} // namespace

PerfSettingsForm::PerfSettingsForm(QWidget *parent, WorkContext *context)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // Must come before load(), which uses the controls without checking them for null.
    setupUi();
    // A null context counts as running without an agent, so the controls stay enabled.
    load(context && !context->agentKey().isEmpty());
    connect(pushButtonSave, &QPushButton::clicked, this, &PerfSettingsForm::apply);
    connect(pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills the controls from the store, with a default for each key not stored yet. The defaults live
// here alone: apply() writes whatever the controls show, so the first Save turns them into stored
// values.
void PerfSettingsForm::load(bool agentMode)
{
    const QSharedPointer<SettingsStore> store = SettingsStore::instance();
    // The store holds the item's position, not its text, because the texts are translated: 0 is
    // Auto, 1 On, 2 Off.
    aamsComboBox->setCurrentIndex(store->value(QStringLiteral("MSAA"), 0).toInt());
    // A value that none of the items shows leaves the first one, "64".
    const QString bezier = QString::number(store->value(QStringLiteral("BEZIERQ"), 32).toInt());
    // findText() gives -1 when no item matches exactly. A stored 20, for example, selects item 0,
    // and a later Save then replaces the 20 with 64.
    const int bezierIndex = comboBoxBezier->findText(bezier);
    comboBoxBezier->setCurrentIndex(bezierIndex >= 0 ? bezierIndex : 0);
    checkBoxMaskCache->setChecked(store->value(QStringLiteral("MASKCACHE"), false).toBool());
    gpuVideoCodecCheckBox->setChecked(store->value(QStringLiteral("GPUACCEL"), true).toBool());
    gpuMaxPowerCheckBox->setChecked(store->value(QStringLiteral("FORCE_MAX_GPU_POWER"), true).toBool());
    forceFPSCheckBox->setChecked(store->value(QStringLiteral("FORCEFPS"), false).toBool());
    checkBoxNoNativeDialogs->setChecked(store->value(QStringLiteral("DONT_USE_NATIVE_DIALOGS"), false).toBool());

    // More decoder threads than the other processors leave free would only
    // compete with the output loop: the stored value is clamped to them.
    spinBoxThreads->setValue(store->value(QStringLiteral("VTHREADS"), 0).toInt());
    // Lowering the maximum also lowers a value above it: with 8 logical processors the limit is 7,
    // so a stored 12 shows as 7. With a single processor the limit is 0 and only "Auto" can be
    // chosen. The store keeps its old number until Save.
    spinBoxThreads->setMaximum(qMax(0, QThread::idealThreadCount() - 1));

    // An agent renders inside its host, which owns these choices.
    if (agentMode) {
        // The Bezier quality and the native dialog choice are left out and stay editable for an
        // agent. The casts give the list one element type, which the range loop needs to deduce it
        // from controls of different classes.
        for (QWidget *control : {static_cast<QWidget *>(aamsComboBox), static_cast<QWidget *>(checkBoxMaskCache),
                                 static_cast<QWidget *>(gpuVideoCodecCheckBox),
                                 static_cast<QWidget *>(gpuMaxPowerCheckBox), static_cast<QWidget *>(spinBoxThreads),
                                 static_cast<QWidget *>(forceFPSCheckBox)})
            control->setEnabled(false);
    }
}

// Stores every control, including those load() disabled, whose values go back as they were shown.
// The thread count and power profile are passed on after storing, and accept() comes last, so the
// dialog closes with the store already updated.
void PerfSettingsForm::apply()
{
    const QSharedPointer<SettingsStore> store = SettingsStore::instance();
    store->setValue(QStringLiteral("MSAA"), aamsComboBox->currentIndex());
    // Stored as the number itself, unlike MSAA, so the items may be reordered without changing the
    // meaning of saved settings.
    store->setValue(QStringLiteral("BEZIERQ"), comboBoxBezier->currentText().toInt());
    store->setValue(QStringLiteral("MASKCACHE"), checkBoxMaskCache->isChecked());
    store->setValue(QStringLiteral("GPUACCEL"), gpuVideoCodecCheckBox->isChecked());
    store->setValue(QStringLiteral("FORCE_MAX_GPU_POWER"), gpuMaxPowerCheckBox->isChecked());
    store->setValue(QStringLiteral("VTHREADS"), spinBoxThreads->value());
    store->setValue(QStringLiteral("DONT_USE_NATIVE_DIALOGS"), checkBoxNoNativeDialogs->isChecked());
    store->setValue(QStringLiteral("FORCEFPS"), forceFPSCheckBox->isChecked());
    // 0, shown as "Auto", is passed on as it is.
    setVideoDecoderThreads(spinBoxThreads->value());
    applyNvidiaPowerProfile(gpuMaxPowerCheckBox->isChecked());
    accept();
}

// Creates the controls and places them by fixed row numbers: a gap, the control, then its hint. A
// setting inserted in the middle means renumbering every row after it, down to the buttons and the
// closing note.
void PerfSettingsForm::setupUi()
{
    setObjectName(QStringLiteral("PerfSettingsForm"));
    setWindowTitle(tr("Performance tuning"));
    resize(569, 614);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);

    addSpacer(grid, 0);
    auto *label_2 = caption(this, tr("Anti-aliasing:"), 90);
    label_2->setObjectName(QStringLiteral("label_2"));
    aamsComboBox = new QComboBox(this);
    aamsComboBox->setObjectName(QStringLiteral("aamsComboBox"));
    aamsComboBox->setMinimumSize(180, ControlHeight);
    // The order is part of the stored format, because load() and apply() use the index. A new
    // choice belongs at the end, or saved settings change their meaning.
    aamsComboBox->addItems({tr("Auto (\"On\" for resolutions < FullHD)"), tr("On"), tr("Off")});
    grid->addWidget(label_2, 1, 0);
    grid->addWidget(aamsComboBox, 1, 1, Qt::AlignLeft);
    grid->addWidget(hint(this, tr("Anti-aliasing uses a lot of GPU memory, but it gets better image quality")), 2, 1);

    addSpacer(grid, 3);
    auto *labelBQ = caption(this, tr("Bezier quality:"), 90);
    labelBQ->setObjectName(QStringLiteral("labelBQ"));
    comboBoxBezier = new QComboBox(this);
    comboBoxBezier->setObjectName(QStringLiteral("comboBoxBezier"));
    comboBoxBezier->setMinimumSize(80, ControlHeight);
    // Each text must be a plain number, since apply() converts it with toInt() and load() searches
    // for it as text. The first item doubles as the fallback for an unknown stored value.
    comboBoxBezier->addItems({QStringLiteral("64"), QStringLiteral("32"), QStringLiteral("16"), QStringLiteral("8")});
    grid->addWidget(labelBQ, 4, 0);
    grid->addWidget(comboBoxBezier, 4, 1, Qt::AlignLeft);
    grid->addWidget(hint(this, tr("This is the quality for approximation of the bezier masks.")), 5, 1);

    addSpacer(grid, 6);
    auto *label_9 = caption(this, tr("Use to decode video:"), 140);
    label_9->setObjectName(QStringLiteral("label_9"));
    spinBoxThreads = new QSpinBox(this);
    spinBoxThreads->setObjectName(QStringLiteral("spinBoxThreads"));
    spinBoxThreads->setMinimumSize(80, ControlHeight);
    spinBoxThreads->setMinimum(0);
    // Provisional limit: load() replaces it with one taken from the processor count.
    spinBoxThreads->setMaximum(16);
    // Shown in place of the minimum, 0, and without the suffix, so the box reads "Auto" and not "0
    // threads".
    spinBoxThreads->setSpecialValueText(tr("Auto"));
    spinBoxThreads->setSuffix(tr(" threads"));
    grid->addWidget(label_9, 7, 0);
    grid->addWidget(spinBoxThreads, 7, 1, Qt::AlignLeft);
    label_10 = hint(this, tr("The number of concurrent streams for decoding video frames. Increase to play one large "
                             "clip or decrease to play simultaneously a large number of small clips. It is actual for "
                             "software decoders. \"Auto\" equal (CPU virt. cores) / 2"));
    label_10->setObjectName(QStringLiteral("label_10"));
    grid->addWidget(label_10, 8, 1);
    spinBoxThreads->setToolTip(QString());
    // Reuses the translated hint, so the label has to exist and carry its text before this line.
    spinBoxThreads->setStatusTip(label_10->text());

    addSpacer(grid, 9);
    gpuMaxPowerCheckBox = check(this, "gpuMaxPowerCheckBox", tr("Force maximum GPU power"));
    grid->addWidget(gpuMaxPowerCheckBox, 10, 1);
    grid->addWidget(hint(this, tr("Enable it to turn off  GPU power management to reach the maximum clocks (not "
                                  "overclock)")),
                    11, 1);
    addSpacer(grid, 12);
    gpuVideoCodecCheckBox = check(this, "gpuVideoCodecCheckBox", tr("Use GPU acceleration"));
    grid->addWidget(gpuVideoCodecCheckBox, 13, 1);
    grid->addWidget(hint(this, tr("Enable it to use GPU acceleration features in FFmpeg")), 14, 1);
    addSpacer(grid, 15);
    forceFPSCheckBox = check(this, "forceFPSCheckBox", tr("Force maximum FPS"));
    grid->addWidget(forceFPSCheckBox, 16, 1);
    grid->addWidget(hint(this, tr("Generate maximum FPS even if this is not necessary for smooth playback.")), 17, 1);
    addSpacer(grid, 18);
    checkBoxMaskCache = check(this, "checkBoxMaskCache", tr("Masks cache"));
    grid->addWidget(checkBoxMaskCache, 19, 1);
    grid->addWidget(hint(this, tr("Cache uses a lot of GPU memory but gets more FPS")), 20, 1);
    addSpacer(grid, 21);
    checkBoxNoNativeDialogs = check(this, "checkBoxNoNativeDialogs", tr("Don't use native file dialogs"));
    grid->addWidget(checkBoxNoNativeDialogs, 22, 1);
    // The native dialog setting has no hint row, so its closing gap follows the check box
    // directly.
    addSpacer(grid, 23);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    pushButtonSave = new QPushButton(tr("Save"), this);
    pushButtonSave->setObjectName(QStringLiteral("pushButtonSave"));
    pushButtonSave->setMinimumHeight(ButtonHeight);
    pushButtonCancel = new QPushButton(tr("Cancel"), this);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    pushButtonCancel->setMinimumHeight(ButtonHeight);
    buttons->addWidget(pushButtonSave);
    buttons->addWidget(pushButtonCancel);
    grid->addLayout(buttons, 24, 0, 1, 2);

    auto *restart = new QLabel(tr("Application should be restarted to apply this settings."), this);
    restart->setStyleSheet(QStringLiteral("color: rgb(153, 153, 153);"));
    QFont bold = restart->font();
    bold.setBold(true);
    restart->setFont(bold);
    restart->setMaximumHeight(22);
    grid->addWidget(restart, 25, 0, 1, 2);
    // Shares row 25 with the note, which spans both columns. The alignment keeps the grip at its
    // own size in the bottom right corner.
    grid->addWidget(new QSizeGrip(this), 25, 1, Qt::AlignRight | Qt::AlignBottom);
}
