#pragma once

#include "services/HttpUploader.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Send a message to developers": the operator's message with a subject, a
// system report and, when asked, the zipped log folder (log file and crash
// reports), sent to the feedback endpoint as one multipart POST. The endpoint
// is the setting "FEEDBACK_URL" (http or https); without one the form says so
// and sends nothing. A send that gets no answer in time counts as failed.
class BugReportForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *endpointKey = "FEEDBACK_URL";

    explicit BugReportForm(QWidget *parent = nullptr);

    // The first lines of every report: product, operating system, OpenGL.
    static QString productInfoText();
    // Processor, memory and the video sub-system.
    static QString hardwareInfoText();
    // Every file of the log folder under its bare name, as one ZIP archive.
    static QByteArray zipLogFolder();
    // Deletes the crash reports ("*.dmp") of the log folder.
    static void removeCrashDumps();

    QPlainTextEdit *plainTextEdit = nullptr;
    QLineEdit *lineEditName = nullptr;
    QLineEdit *lineEditEmail = nullptr;
    QComboBox *comboBoxSubject = nullptr;
    QCheckBox *checkBoxIncludeSysInfo = nullptr;
    QCheckBox *checkBoxIncludeLogs = nullptr;
    QLabel *labelResult = nullptr;
    QPushButton *pushButtonSend = nullptr;
    QPushButton *pushButtonClose = nullptr;

    HttpUploader *uploader() const { return m_uploader; }
    // Test seam: how long a send may take before it counts as failed.
    void setUploadDeadlineMs(int deadlineMs) { m_uploadDeadlineMs = deadlineMs; }

private slots:
    void stateChanged();
    void validateFields();
    void on_pushButtonClose_clicked();
    void on_pushButtonSend_clicked();
    void on_comboBoxSubject_currentIndexChanged(int index);

private:
    void setupUi();
    void sendReport();

    QPointer<HttpUploader> m_uploader;
    int m_uploadDeadlineMs = HttpUploader::DeadlineMs;
};
