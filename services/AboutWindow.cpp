/*
 * Shows the program's about window: logo, edition, version, update line and credits, and starts an
 * update check as it opens. The constructor builds the widgets first and then fills them. When the
 * updater reports a newer version, the update line gets links, and a click on one leads either to
 * a web page or to the download. The download runs beside the window and ends in one of two
 * answers from the updater, success or error, each of which drops the listeners for both.
 */
#include "services/AboutWindow.h"

#include "app/AppInfo.h"
#include "app/AskUser.h"
#include "app/LogCategory.h"
#include "app/UiFonts.h"
#include "platform/media/CodecVersion.h"
#include "services/ProgressDialog.h"
#include "services/UpdaterSupport.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The link on the update line that offers the package itself.
const char *const DownloadLink = "korbo:download";

// Not ready for display: the link markers and the two upper-case version words are place holders
// that creditsText() replaces by exact, case-sensitive match. A marker spelled differently here
// would stay in the shown text.
const char *const CreditsTemplate =
    "<p style=\"color:#949494; font-size:12px;\">KORBO 2 is made by SAFFRELL. Questions and suggestions are "
    "welcome through Help &gt; Feedback...</p>"
    "<p style=\"color:#6f6f6f; font-size:10px;\">"
    "<a href=\"https://www.qt.io\"><#link>Qt SDK</link></a> QTVERSION by The Qt Company, under the GNU LGPLv2.1<br>"
    "<a href=\"https://ffmpeg.org\"><#link>FFmpeg</link></a> under the GNU LGPLv2.1, libavcodec "
    "CODECLIBVERSION<br>"
    "<a href=\"https://www.music.mcgill.ca/~gary/rtmidi/\"><#link>RtMidi</link></a> by Gary P. Scavone, under a "
    "MIT-style licence<br>"
    "<a href=\"https://mediaarea.net/MediaInfo\"><#link>MediaInfo</link></a> by MediaArea.net SARL, under the "
    "BSD 2-Clause licence<br>"
    "<a href=\"https://www.assimp.org\"><#link>Open Asset Import Library</link></a> by the assimp team, under "
    "the BSD 3-Clause licence<br>"
    "<a href=\"https://www.mesa3d.org\"><#link>Mesa</link></a> under the MIT licence"
    "</p>";

// The background colour's fourth value is alpha 0, so the label is fully transparent and the
// window shows through, whatever the first three values are.
void setLabelColours(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
        palette.setBrush(role, QColor(255, 255, 0, 0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 0, 0);\nbackground-image: url();"));
    label->setFrameShape(QFrame::NoFrame);
    label->setAlignment(Qt::AlignCenter);
}

// The label gets a parent but no place: the caller still has to add it to a layout. The size is in
// points, not pixels.
QLabel *titleLabel(QWidget *parent, const char *name, int points, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font(QStringLiteral("Futura"), points, bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    label->setFont(font);
    setLabelColours(label);
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QMainWindow(parent)
{
    // Must come first: the labels and the button used below exist only after it.
    setupUi();
    setWindowTitle(tr("About..."));
    label->setText(creditsText());

    // A pixel size replaces the 14 points that titleLabel() gave this label, so the name is 24
    // pixels high at whatever point size setupUi() asks for.
    QFont nameFont = labelName->font();
    nameFont.setPixelSize(24);
    labelName->setFont(nameFont);
    setFont(UiFonts::normalFont());

    m_updater = new UpdaterSupport(UpdaterSupport::configuredEndpoint(), UpdaterSupport::programQuery(),
                                   QString::fromLatin1(AppInfo::fullVersion), this);
    m_updater->edition = QStringLiteral("Vuze");
    // Connected before the check starts, so that its signal already has a receiver.
    connect(m_updater, &UpdaterSupport::existUpdate, this, &AboutWindow::existUpdate);
    m_updater->check();

    // The third place is filled with an empty string, so the text ends in a space: version "1.4"
    // and build "27" give "Version 1.4.27 ".
    versionLabel_2->setText(QStringLiteral("Version %1.%2 %3")
                                .arg(QLatin1String(AppInfo::version), QLatin1String(AppInfo::buildNumber), QString()));
    // A check nobody configured says so, rather than looking like "no update".
    if (m_updater->isConfigured())
        versionLabelUpdate->clear();
    else
        versionLabelUpdate->setText(
            tr("The update check is not configured (setting %1).").arg(QLatin1String(UpdaterSupport::endpointKey)));
    labelName->setText(QString::fromLatin1(AppInfo::editionName));
    // With the focus on the Close button, the keyboard can close the window at once.
    pushButton_2->setFocus();
}

AboutWindow::~AboutWindow() = default;

// The version texts go in after the link markers are resolved, so nothing inside them is taken for
// a link marker.
QString AboutWindow::creditsText()
{
    QString text = QString::fromLatin1(CreditsTemplate);
    text.replace(QLatin1String("<#link>"), QLatin1String("<span style=\" text-decoration: underline; color:#949494;\">"));
    text.replace(QLatin1String("</link>"), QLatin1String("</span>"));
    text.replace(QLatin1String("QTVERSION"), QString::fromLatin1(qVersion()));
    text.replace(QLatin1String("CODECLIBVERSION"), codecLibraryVersion());
    return text;
}

// One arg() call fills all three places in a single pass, so a percent sign in the version or
// status text is not taken for a place. The numbers follow the arguments, not the text: the
// address is third although it stands first. The label shows rich text, hence the escaping.
void AboutWindow::existUpdate()
{
    QString text = QStringLiteral("Available update: <a href='%3'>%1 %2</a>")
                       .arg(m_updater->versionText().toHtmlEscaped(), m_updater->statusText().toHtmlEscaped(),
                            m_updater->infoUrl().toString().toHtmlEscaped());
    // The download is offered only with a known size, which offerDownload() quotes in its
    // question, and a valid address.
    if (m_updater->fileSize() > 0 && m_updater->downloadUrl().isValid())
        text += QStringLiteral("<br><a href='%1'>Download...</a>").arg(QLatin1String(DownloadLink));
    versionLabelUpdate->setText(text);
}

// Receives every click on the update line, because that label does not open links by itself.
void AboutWindow::updateLinkActivated(const QString &link)
{
    if (link == QLatin1String(DownloadLink)) {
        offerDownload();
        return;
    }
    // Only web pages open from here, whatever the reply named.
    const QUrl url(link);
    // A link without a scheme gives an empty string here and ends in the warning too.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        QDesktopServices::openUrl(url);
    else
        qCWarning(lcMsg).noquote() << "The update's information address is not a web page:" << link;
}

// Two questions: before anything is fetched, and before the package goes to
// the desktop's installer.
void AboutWindow::offerDownload()
{
    // The size is divided by 1024 * 1024 and shown with one decimal: 7864320 bytes read as 7.5 MB.
    // No is the preselected answer.
    const QMessageBox::StandardButton fetch = AskUser::question(
        this, tr("Update"),
        tr("Download version %1 (%2 MB) now?").arg(m_updater->versionText()).arg(m_updater->fileSize() / 1048576.0, 0, 'f', 1),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (fetch != QMessageBox::Yes)
        return;
    // The user may close the progress window while the download goes on:
    // the answers below then find it gone.
    QPointer<ProgressDialog> progress = new ProgressDialog(tr("Downloading the update..."), this);
    // Closing deletes the dialog, which is what turns the guarded pointer null.
    progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_updater, &UpdaterSupport::downloadProgress, progress.data(), &ProgressDialog::networkReplyProgress);
    // A lambda must be able to cut its own connection, whose handle exists only once connect() has
    // returned. Both handles therefore live in shared objects that are captured now and filled in
    // afterwards; handles captured by value would stay empty.
    auto finish = std::make_shared<QMetaObject::Connection>();
    auto failed = std::make_shared<QMetaObject::Connection>();
    // Whichever answer comes first cuts both connections. Left in place, they would run again,
    // beside the new ones, at the next download from this window.
    auto disconnectBoth = [finish, failed] {
        QObject::disconnect(*finish);
        QObject::disconnect(*failed);
    };
    *finish = connect(m_updater, &UpdaterSupport::distributionReady, this, [this, progress, disconnectBoth] {
        // Done before the question opens, so that a further signal arriving while it waits for the
        // user does not start a second one. Qt keeps the running lambda alive until it returns, so
        // its captures stay usable after the disconnect.
        disconnectBoth();
        if (progress)
            progress->close();
        const QMessageBox::StandardButton install = AskUser::question(
            this, tr("Update"),
            tr("The update is downloaded. Open it with the system's package installer? The program should be "
               "closed before the installation."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // install() is reached only after Yes; declining ends without a message.
        if (install == QMessageBox::Yes && !m_updater->install())
            AskUser::warning(this, tr("Update"), tr("The update package could not be handed to the installer."));
    });
    *failed = connect(m_updater, &UpdaterSupport::networkError, this, [this, progress, disconnectBoth](const QString &error) {
        disconnectBoth();
        if (progress)
            progress->close();
        AskUser::warning(this, tr("Update"), tr("The update could not be downloaded: %1").arg(error));
    });
    // show() returns at once, and the download starts last, when all its signals have receivers.
    progress->show();
    m_updater->download();
}

void AboutWindow::on_pushButton_2_clicked()
{
    close();
}

// Escape closes the window, and the event still goes on to the base class like any other key.
void AboutWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    QMainWindow::keyPressEvent(event);
}

// Widgets appear from top to bottom in the order they are added to the layout. The two expanding
// spacers, above the logo and below the update line, take up spare height.
void AboutWindow::setupUi()
{
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowModality(Qt::WindowModal);
    resize(600, 730);
    // Equal minimum and maximum widths fix the width at 600; only the height can change, from 600
    // to 824.
    setMinimumSize(600, 600);
    setMaximumSize(600, 824);
    QFont font = this->font();
    font.setPointSize(11);
    setFont(font);
    setWindowIcon(QIcon(QStringLiteral(":/icons/icon.ico")));

    auto *centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto *verticalLayout = new QVBoxLayout(centralWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(8);
    verticalLayout->setContentsMargins(8, 8, 8, 8);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    label_7 = new QLabel(centralWidget);
    label_7->setObjectName(QStringLiteral("label_7"));
    label_7->setPixmap(QPixmap(QStringLiteral(":/images/images/about_logo@2x.png")));
    label_7->setScaledContents(false);
    label_7->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label_7);

    labelName = titleLabel(centralWidget, "labelName", 14, true);
    labelName->setTextFormat(Qt::PlainText);
    versionLabel_2 = titleLabel(centralWidget, "versionLabel_2", 11, false);
    versionLabelUpdate = titleLabel(centralWidget, "versionLabelUpdate", 8, true);
    versionLabelUpdate->setTextFormat(Qt::RichText);
    // Needed for the download link: a QLabel that opens external links itself does not emit
    // linkActivated, and updateLinkActivated() would not run.
    versionLabelUpdate->setOpenExternalLinks(false);
    versionLabelUpdate->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(versionLabelUpdate, &QLabel::linkActivated, this, &AboutWindow::updateLinkActivated);
    verticalLayout->addWidget(labelName);
    verticalLayout->addWidget(versionLabel_2);
    verticalLayout->addWidget(versionLabelUpdate);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    pushButton_2 = new QPushButton(tr("Close"), centralWidget);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    pushButton_2->setMinimumHeight(46);
    pushButton_2->setMaximumHeight(46);
    // Lets Enter press the button while it has the focus, which the constructor gives it.
    pushButton_2->setAutoDefault(true);
    pushButton_2->setDefault(true);
    connect(pushButton_2, &QPushButton::clicked, this, &AboutWindow::on_pushButton_2_clicked);
    verticalLayout->addWidget(pushButton_2);
    verticalLayout->addItem(new QSpacerItem(20, 27, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *line = new QFrame(centralWidget);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // A sunken line is drawn with the palette's dark and light colours, so these two set its look.
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Dark, QColor(129, 129, 129));
    linePalette.setColor(QPalette::Light, QColor(149, 149, 149));
    line->setPalette(linePalette);
    verticalLayout->addWidget(line);

    label = new QLabel(centralWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Unlike the update line, the credits hold only addresses fixed in the template, so the label
    // opens them itself.
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    QPalette creditsPalette = label->palette();
    // Applies only to text that the template's own styles leave uncoloured.
    creditsPalette.setColor(QPalette::WindowText, QColor(182, 182, 182));
    label->setPalette(creditsPalette);
    verticalLayout->addWidget(label);

    setCentralWidget(centralWidget);
}
