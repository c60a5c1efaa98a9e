#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariant>

class CapDeviceInfo;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// "Capture device settings": what the operator may choose for one capture
// device before its source is made (size, screen position, frame rate, a
// DeckLink mode, free FFmpeg parameters). Only the controls that suit the
// device's kind are shown. The dialog writes the chosen DeckLink mode into
// the caller's record and builds the option hash the source merges; it keeps
// nothing between openings.
//
// On this platform a capture device is a V4L2 node (stored as kind 1): it
// gets the V4L2 controls and keys. The crossbar, tuner and device-dialog
// controls exist only for the devices of another platform and stay hidden.
//
// GUI thread only.
class CaptureSettingsForm : public QDialog
{
    Q_OBJECT
public:
    using Options = QHash<QString, QVariant>;

    static constexpr int ButtonHeight = 46;
    static constexpr int InputHeight = 32;
    static constexpr int MaxSize = 16384;
    static constexpr int DefaultFrameRateItem = 5;

    CaptureSettingsForm(QWidget *parent, CapDeviceInfo *info);
    ~CaptureSettingsForm() override;

    // {"avformat": per-kind options then the custom ones, "avfilter" and
    // "avcodec": the custom ones}, read from the controls now.
    Options deviceOptions() const;
    // The preset links offered above the frame rate (rich text).
    QString presetText() const;

public slots:
    // A preset link or the "(preferred)" size: "WxH", anything after a blank
    // ignored.
    void presetSelect(const QString &link);

private:
    void buildGeneralPage(QWidget *page);
    void buildDeckLinkPage(QWidget *page);
    void setUpDeckLink();
    void setUpGeneral();
    void autodetectToggled(bool on);
    // The kind whose controls and keys apply: a capture device here is a
    // V4L2 node.
    int controlKind() const;

    CapDeviceInfo *m_info;
    QStackedWidget *m_pages = nullptr;
    QCheckBox *m_autodetect = nullptr;
    QLabel *m_labelResolution = nullptr;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
    QLabel *m_labelCropLeft = nullptr;
    QLabel *m_labelCropTop = nullptr;
    QSpinBox *m_posX = nullptr;
    QSpinBox *m_posY = nullptr;
    QLabel *m_presets = nullptr;
    QLabel *m_labelFrameRate = nullptr;
    QComboBox *m_frameRate = nullptr;
    QLabel *m_fpsComment = nullptr;
    QLabel *m_labelCrossbar = nullptr;
    QComboBox *m_crossbar = nullptr;
    QLabel *m_labelTuner = nullptr;
    QComboBox *m_tuner = nullptr;
    QCheckBox *m_deviceSettings = nullptr;
    QCheckBox *m_tunerSettings = nullptr;
    QLineEdit *m_custom = nullptr;
    QComboBox *m_format = nullptr;
    QCheckBox *m_tenBit = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
