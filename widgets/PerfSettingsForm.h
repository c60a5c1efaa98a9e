#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class WorkContext;

// "Performance tuning": the eight settings that trade image quality and GPU
// memory against speed. Most take effect when their readers start again;
// Save puts the decoder thread count and the GPU power profile into effect at
// once.
class PerfSettingsForm : public QDialog
{
    Q_OBJECT
public:
    PerfSettingsForm(QWidget *parent, WorkContext *context);

    // Writes the eight settings in their order, applies the two immediate
    // ones and accepts.
    void apply();

    QComboBox *aamsComboBox = nullptr;
    QComboBox *comboBoxBezier = nullptr;
    QSpinBox *spinBoxThreads = nullptr;
    QCheckBox *gpuMaxPowerCheckBox = nullptr;
    QCheckBox *gpuVideoCodecCheckBox = nullptr;
    QCheckBox *forceFPSCheckBox = nullptr;
    QCheckBox *checkBoxMaskCache = nullptr;
    QCheckBox *checkBoxNoNativeDialogs = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QPushButton *pushButtonCancel = nullptr;
    QLabel *label_10 = nullptr;

private:
    void setupUi();
    void load(bool agentMode);
};
