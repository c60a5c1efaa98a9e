/*
 * Dialog that collects a message with name, e-mail and subject, adds text about the program and
 * the machine and, if ticked, a ZIP of the log folder, and posts it through an HttpUploader. Edits
 * in the text fields run validateFields, which decides whether Send is enabled, while the subject
 * decides which attachments are ticked and locked. A click on Send checks the endpoint, disables
 * both buttons and has sendReport build the request. After that the uploader's signal drives
 * stateChanged, which gives the buttons back and, on status 200, clears the message and deletes
 * the crash dumps.
 */
#include "services/BugReportForm.h"

#include "app/AppInfo.h"
#include "app/LogCategory.h"
#include "app/Logging.h"
#include "app/SettingsStore.h"
#include "app/SysInformation.h"
#include "platform/SystemInfo.h"
#include "services/HttpUploader.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <private/qzipwriter_p.h>

namespace {

constexpr int ButtonHeight = 46;

// zipLogFolder and removeCrashDumps both start from this path, so the dumps deleted after a send
// come from the folder that was packed.
QString logFolder()
{
    return logFilePath(QString());
}

// The endpoint when one is configured and speaks HTTP; else empty.
QUrl feedbackEndpoint()
{
    const QUrl url(SettingsStore::instance()->value(QLatin1String(BugReportForm::endpointKey)).toString().trimmed());
    const QString scheme = url.scheme().toLower();
    // The host is tested too because QUrl accepts relative text: a bare word such as "feedback" is
    // a valid URL with neither scheme nor host, and is turned down here.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

} // namespace

BugReportForm::BugReportForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // Must come before the connects, which need the widgets. The combo box gets its first index in
    // here, before its slot is connected, so setupUi sets the check boxes for subject 0 by hand.
    setupUi();
    // Nothing here calls QMetaObject::connectSlotsByName. Adding it would connect the on_... slots
    // a second time, and one click on Send would run its slot twice.
    connect(pushButtonClose, &QPushButton::clicked, this, &BugReportForm::on_pushButtonClose_clicked);
    connect(pushButtonSend, &QPushButton::clicked, this, &BugReportForm::on_pushButtonSend_clicked);
    connect(comboBoxSubject, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BugReportForm::on_comboBoxSubject_currentIndexChanged);
    connect(lineEditName, &QLineEdit::textChanged, this, &BugReportForm::validateFields);
    connect(lineEditEmail, &QLineEdit::textChanged, this, &BugReportForm::validateFields);
    connect(plainTextEdit, &QPlainTextEdit::textChanged, this, &BugReportForm::validateFields);
}

void BugReportForm::validateFields()
{
    // Name and e-mail are trimmed, so blanks alone count as empty. The message is tested as it
    // stands, so even a line break counts as text.
    pushButtonSend->setEnabled(!plainTextEdit->document()->isEmpty() && !lineEditEmail->text().trimmed().isEmpty()
                               && !lineEditName->text().trimmed().isEmpty());
}

void BugReportForm::on_pushButtonClose_clicked()
{
    close();
}

void BugReportForm::on_comboBoxSubject_currentIndexChanged(int index)
{
    // The index is the position in the list filled by setupUi, so reordering those entries changes
    // which rule applies. Subjects 0 to 2 tick both boxes again, even if the operator had cleared
    // them before.
    switch (index) {
    case 0: // a bug report needs both
        checkBoxIncludeLogs->setChecked(true);
        checkBoxIncludeLogs->setEnabled(false);
        checkBoxIncludeSysInfo->setChecked(true);
        checkBoxIncludeSysInfo->setEnabled(false);
        break;
    case 1:
        checkBoxIncludeLogs->setChecked(true);
        checkBoxIncludeLogs->setEnabled(true);
        checkBoxIncludeSysInfo->setChecked(true);
        checkBoxIncludeSysInfo->setEnabled(true);
        break;
    case 2:
        checkBoxIncludeLogs->setChecked(true);
        checkBoxIncludeLogs->setEnabled(true);
        checkBoxIncludeSysInfo->setChecked(true);
        checkBoxIncludeSysInfo->setEnabled(false);
        break;
    // Feedback (3) and Other (4) unlock the boxes but leave the ticks alone: coming from a bug
    // report, both are still ticked and can now be cleared.
    default:
        checkBoxIncludeLogs->setEnabled(true);
        checkBoxIncludeSysInfo->setEnabled(true);
        break;
    }
}

void BugReportForm::on_pushButtonSend_clicked()
{
    const QUrl endpoint = feedbackEndpoint();
    if (endpoint.isEmpty()) {
        labelResult->setText(tr("Sending is not configured\n(setting %1).").arg(QLatin1String(endpointKey)));
        return;
    }
    // Both buttons go off before the send starts, so a second click cannot replace the uploader in
    // the middle of a transfer. stateChanged turns them on again.
    pushButtonClose->setEnabled(false);
    pushButtonSend->setEnabled(false);
    sendReport();
}

void BugReportForm::sendReport()
{
    qCDebug(lcMsg) << "Sending support message...";
    // Each report gets a new uploader. Deleting the old one also drops its connection to
    // stateChanged, and the QPointer becomes null by itself; on the first send this deletes null,
    // which does nothing.
    delete m_uploader;
    m_uploader = new HttpUploader(this);
    m_uploader->setDeadlineMs(m_uploadDeadlineMs);
    connect(m_uploader, &HttpUploader::stateChanged, this, &BugReportForm::stateChanged);
    m_uploader->open(feedbackEndpoint());
    m_uploader->addField(QStringLiteral("User_Name"), lineEditName->text());
    m_uploader->addField(QStringLiteral("User_Email"), lineEditEmail->text());
    m_uploader->addField(QStringLiteral("User_Message"), plainTextEdit->toPlainText());
    m_uploader->addField(QStringLiteral("Subject"), comboBoxSubject->currentText());
    // The product lines go with every report; the check box only decides whether the hardware part
    // is appended.
    QString sysInfo = productInfoText();
    if (checkBoxIncludeSysInfo->isChecked())
        sysInfo += hardwareInfoText();
    m_uploader->addField(QStringLiteral("User_SysInfo"), sysInfo);
    if (checkBoxIncludeLogs->isChecked())
        m_uploader->addFile(QStringLiteral("logs"), QStringLiteral("log.z.report"), zipLogFolder(),
                            QStringLiteral("application/octet-stream"));
    m_uploader->send();
}

void BugReportForm::stateChanged()
{
    if (!m_uploader)
        return;
    const HttpUploader::State state = m_uploader->uploadState();
    const bool idle = state != HttpUploader::Loading;
    pushButtonClose->setEnabled(idle);
    pushButtonSend->setEnabled(idle);
    // The message and the crash dumps are given up only once the server has answered 200. Name and
    // e-mail stay for a next message.
    if (state == HttpUploader::Done && m_uploader->status() == 200) {
        labelResult->setText(tr("Your message has been\nsuccessfully sent. Thank you."));
        plainTextEdit->clear();
        // Send was enabled above for any idle state; with the message now empty this turns it off
        // again.
        validateFields();
        removeCrashDumps();
    } else if (state == HttpUploader::SentFailed
               || (state == HttpUploader::Done && m_uploader->status() == -1)) {
        // A report that could not even be put together is no success either.
        labelResult->setText(tr("Your message send failed.\nTry again later."));
        // The message is kept, so Send stays enabled for another try unless a needed field was
        // emptied meanwhile.
        validateFields();
    }
}

QString BugReportForm::productInfoText()
{
    QString text = QStringLiteral("Product: %1 version %2.%3 %4\n")
                       .arg(QLatin1String(AppInfo::editionName), QLatin1String(AppInfo::version),
                            QLatin1String(AppInfo::buildNumber), QString());
    text += SysInformation::osText();
    QString glVersion;
    // glGetString needs a context that is current on this thread. Without one, or when it returns
    // null, the line is still written, with nothing after the colon.
    if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
        if (const GLubyte *version = context->functions()->glGetString(GL_VERSION))
            glVersion = QString::fromLatin1(reinterpret_cast<const char *>(version));
    }
    text += QStringLiteral("GL version: %1\n").arg(glVersion);
    text += QLatin1Char('\n');
    return text;
}

QString BugReportForm::hardwareInfoText()
{
    QString text = QStringLiteral("CPU: %1").arg(SystemInfo::cpuBrand());
    text += QStringLiteral(" cores: %1").arg(QThread::idealThreadCount());
    // Bytes are divided by 1024 * 1024, so 17179869184 bytes are printed as 16384 MB.
    text += QStringLiteral(" sysmem: %1 MB\n").arg(SystemInfo::physicalMemoryBytes() / 1048576);
    text += QStringLiteral("\nVideo sub-system:\n");
    text += SysInformation::instance()->videoSection();
    text += QLatin1Char('\n');
    return text;
}

QByteArray BugReportForm::zipLogFolder()
{
    QBuffer archive;
    archive.open(QIODevice::WriteOnly);
    {
        // The writer must finish before the buffer is read: close adds the ZIP directory, without
        // which the bytes would not open as an archive. An empty folder gives an archive with no
        // entries.
        QZipWriter zip(&archive);
        // Subfolders are not entered, so the bare file names used as entry names cannot clash.
        const QFileInfoList files = QDir(logFolder()).entryInfoList(QDir::Files, QDir::NoSort);
        for (const QFileInfo &info : files) {
            QFile file(info.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcMsg).noquote() << QStringLiteral("Can't open log file '") + info.absoluteFilePath()
                                                  + QStringLiteral("' msg:")
                                           << file.errorString();
                // A file that cannot be opened costs only its own entry; the others are still
                // packed.
                continue;
            }
            zip.addFile(info.fileName(), &file);
        }
        zip.close();
    }
    return archive.data();
}

void BugReportForm::removeCrashDumps()
{
    QDir folder(logFolder());
    // The names are relative to the folder, and remove resolves them against the same QDir. Its
    // result is ignored: a dump that cannot be deleted stays and is packed again with the next
    // logs.
    const QStringList dumps = folder.entryList({QStringLiteral("*.dmp")}, QDir::Files);
    for (const QString &dump : dumps)
        folder.remove(dump);
}

void BugReportForm::setupUi()
{
    setObjectName(QStringLiteral("BugReportForm"));
    resize(665, 478);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    policy.setVerticalStretch(1);
    setSizePolicy(policy);
    setSizeGripEnabled(true);
    setWindowTitle(tr("Send a message to developers"));

    auto *horizontalLayout_3 = new QHBoxLayout(this);
    horizontalLayout_3->setSpacing(8);
    horizontalLayout_3->setContentsMargins(8, 8, 8, 8);
    plainTextEdit = new QPlainTextEdit(this);
    plainTextEdit->setObjectName(QStringLiteral("plainTextEdit"));
    auto *formWidget = new QWidget(this);
    formWidget->setObjectName(QStringLiteral("formWidget"));
    // Stretch 4 to 1: at the initial width of 665, margins and spacing leave 641 pixels, about 513
    // for the message and 128 for the form, before minimum widths are taken into account.
    horizontalLayout_3->addWidget(plainTextEdit, 4);
    horizontalLayout_3->addWidget(formWidget, 1);

    auto *verticalLayout = new QVBoxLayout(formWidget);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto *labelName = new QLabel(tr("Your name:"), formWidget);
    labelName->setObjectName(QStringLiteral("labelName"));
    lineEditName = new QLineEdit(formWidget);
    lineEditName->setObjectName(QStringLiteral("lineEditName"));
    auto *labelEmail = new QLabel(tr("E-mail:"), formWidget);
    labelEmail->setObjectName(QStringLiteral("labelEmail"));
    lineEditEmail = new QLineEdit(formWidget);
    lineEditEmail->setObjectName(QStringLiteral("lineEditEmail"));
    lineEditEmail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *labelSubject = new QLabel(tr("Subject:"), formWidget);
    labelSubject->setObjectName(QStringLiteral("labelSubject"));
    comboBoxSubject = new QComboBox(formWidget);
    comboBoxSubject->setObjectName(QStringLiteral("comboBoxSubject"));
    comboBoxSubject->addItems({tr("Bug report"), tr("Offer improvements"), tr("Question"), tr("Feedback"), tr("Other")});
    checkBoxIncludeSysInfo = new QCheckBox(tr("Attach information about the system"), formWidget);
    checkBoxIncludeSysInfo->setObjectName(QStringLiteral("checkBoxIncludeSysInfo"));
    checkBoxIncludeSysInfo->setChecked(true);
    checkBoxIncludeSysInfo->setEnabled(false);
    checkBoxIncludeLogs = new QCheckBox(tr("Attach log and crash dump files."), formWidget);
    checkBoxIncludeLogs->setObjectName(QStringLiteral("checkBoxIncludeLogs"));
    checkBoxIncludeLogs->setChecked(true);
    checkBoxIncludeLogs->setEnabled(false);
    auto *widget_2 = new QWidget(formWidget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    widget_2->setMinimumHeight(24);
    new QHBoxLayout(widget_2);
    labelResult = new QLabel(formWidget);
    labelResult->setObjectName(QStringLiteral("labelResult"));
    auto *widget = new QWidget(formWidget);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget->setMinimumHeight(ButtonHeight);
    auto *horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setSpacing(8);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    pushButtonSend = new QPushButton(tr("Send message"), widget);
    pushButtonSend->setObjectName(QStringLiteral("pushButtonSend"));
    // The texts start empty and no textChanged signal has run validateFields yet, so the disabled
    // state has to be set here.
    pushButtonSend->setEnabled(false);
    pushButtonSend->setMinimumHeight(ButtonHeight);
    pushButtonClose = new QPushButton(tr("Close"), widget);
    pushButtonClose->setObjectName(QStringLiteral("pushButtonClose"));
    pushButtonClose->setMinimumHeight(ButtonHeight);
    horizontalLayout->addWidget(pushButtonSend);
    horizontalLayout->addWidget(pushButtonClose);

    verticalLayout->addWidget(labelName);
    verticalLayout->addWidget(lineEditName, 1);
    verticalLayout->addWidget(labelEmail);
    verticalLayout->addWidget(lineEditEmail, 1);
    verticalLayout->addWidget(labelSubject);
    verticalLayout->addWidget(comboBoxSubject, 1);
    verticalLayout->addWidget(checkBoxIncludeSysInfo);
    verticalLayout->addWidget(checkBoxIncludeLogs);
    verticalLayout->addWidget(widget_2, 1);
    verticalLayout->addWidget(labelResult);
    verticalLayout->addWidget(widget, 1);
}
