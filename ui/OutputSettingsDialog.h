#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class WorkContext;

// The project's output resolution: width and height typed, multiplied for a
// wall of equal displays, or taken from a list of standard sizes; and the
// display window's "always on top" switch, which applies at once. For an
// agent's project it only shows the size. Modal, one instance per use.
class OutputSettingsForm : public QDialog
{
    Q_OBJECT
public:
    // The sizes offered as links, "width×height" (U+00D7).
    static const QStringList &presets();

    OutputSettingsForm(WorkContext *context, QWidget *parent = nullptr);
    ~OutputSettingsForm() override;

    QSpinBox *spinBoxWidth = nullptr;
    QSpinBox *spinBoxWM = nullptr;
    QSpinBox *spinBoxHeight = nullptr;
    QSpinBox *spinBoxHM = nullptr;
    QLabel *labelResolutions = nullptr;
    QCheckBox *checkBoxAlwayTop = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QPushButton *pushButtonCancel = nullptr;

public slots:
    void presetSelect(const QString &link);

private:
    void save();
    void alwaysOnTopClicked();
    QString resolutionsText() const;

    WorkContext *m_context;
};
