/*
 * Asks a configured web endpoint for a JSON description of the offered package, compares its
 * version with the running one, fetches the package into memory and hands it to the desktop as a
 * file. The steps build on each other in the order check, download, install: check fills in the
 * version, size and address that download needs, and download keeps the bytes that install writes.
 * Both transfers are asynchronous and answer through signals. Size and time limits end them
 * through stopReply, which leaves its reason on the reply for the finished handler to report.
 */
#include "services/UpdaterSupport.h"

#include "app/AppInfo.h"
#include "app/LogCategory.h"
#include "app/SettingsStore.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Set on a check reply that was stopped early, with the reason as its value.
const char stopReasonProperty[] = "korboStopReason";

// A host is required besides the scheme, so file and ftp addresses are refused, and so is an http
// address that has only a path.
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

quint32 packVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    const quint32 a = parts[0].toUInt();
    const quint32 b = parts[1].toUInt();
    const quint32 c = parts[2].toUInt();
    const quint32 d = parts[3].toUInt();
    return (a << 28) | ((b & 15) << 24) | ((c & 255) << 16) | (d & 65535);
}

UpdaterSupport::UpdaterSupport(const QString &endpoint, const QString &query, const QString &currentVersion,
                               QObject *parent)
    : QObject(parent)
    , m_query(query)
    , m_currentVersion(currentVersion)
{
    const QUrl url(endpoint.trimmed());
    if (isWebUrl(url))
        m_requestUrl = QUrl(endpoint.trimmed() + QStringLiteral("?") + query);
}

UpdaterSupport::~UpdaterSupport() = default;

QString UpdaterSupport::configuredEndpoint()
{
    return SettingsStore::instance()->value(QString::fromLatin1(endpointKey)).toString().trimmed();
}

QString UpdaterSupport::programQuery()
{
    QString edition = QString::fromLatin1(AppInfo::editionName);
    edition.remove(QLatin1Char(' '));
    return QStringLiteral("v=%1;p=%2").arg(packVersion(QString::fromLatin1(AppInfo::fullVersion))).arg(edition);
}

// Created on first use, then shared by check and download, and owned by this object.
QNetworkAccessManager *UpdaterSupport::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

void UpdaterSupport::check()
{
    if (!isConfigured()) {
        // Not an error: nobody chose an endpoint.
        qCInfo(lcMsg).noquote() << "The update check is not configured (setting" << endpointKey << "is empty)";
        // Emitted before check returns, unlike the answer to a request, so receivers have to be
        // connected before the call.
        emit noUpdate();
        return;
    }
    QNetworkRequest request(m_requestUrl);
    request.setTransferTimeout(TimeoutMs);
    QNetworkReply *reply = network()->get(request);
    // The network thread buffers no more than one byte past the limit, so an
    // endless reply cannot fill the memory between two readyRead.
    reply->setReadBufferSize(MaxReplyBytes + 1);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A reply without a length header yields 0 here and passes; the readyRead handler then
        // does the counting.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > MaxReplyBytes)
            stopReply(reply, "check", QStringLiteral("The update reply announces %1 bytes, more than the %2 a reply may have")
                                 .arg(announced)
                                 .arg(MaxReplyBytes));
    });
    // Nothing is read before the reply finishes, so bytesAvailable is all that has arrived so far.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > MaxReplyBytes)
            stopReply(reply, "check", QStringLiteral("The update reply is longer than %1 bytes").arg(MaxReplyBytes));
    });
    // The transfer timeout ends only a connection on which nothing moves; this timer limits the
    // whole check, however slowly bytes trickle in. As a child of the reply it is deleted along
    // with it.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, reply] {
        stopReply(reply, "check", QStringLiteral("The update reply was not complete after %1 s").arg(m_checkDeadlineMs / 1000.0));
    });
    deadline->start(m_checkDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, &UpdaterSupport::updateInfoReady);
}

// The first reason wins: a reply that has finished or already carries a reason is left alone, so a
// size limit and the deadline cannot both report.
void UpdaterSupport::stopReply(QNetworkReply *reply, const char *what, const QString &reason)
{
    if (reply->isFinished() || reply->property(stopReasonProperty).isValid())
        return;
    qCWarning(lcMsg).noquote() << reason << "- the update" << what << "stops";
    // Has to be set before abort, which emits finished at once: the handler looks for this
    // property first and would otherwise report Qt's own cancellation text.
    reply->setProperty(stopReasonProperty, reason);
    reply->abort();
}

// Works only as a slot of the reply's signal; called directly, sender gives null and nothing
// happens.
void UpdaterSupport::updateInfoReady()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    qCDebug(lcMsg) << "Retrieved the update information...";
    // The deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    const QVariant stopReason = reply->property(stopReasonProperty);
    if (stopReason.isValid()) {
        emit networkError(stopReason.toString());
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit networkError(reply->errorString());
        return;
    }
    takeReply(reply->read(MaxReplyBytes));
    // A reply without a usable version packs to 0, which is greater than no version, and so ends
    // in noUpdate.
    if (packVersion(m_currentVersion) < packVersion(m_versionText))
        emit existUpdate();
    else
        emit noUpdate();
}

// A missing level or a reply that is not JSON gives an empty object, so every field is overwritten
// with an empty value and nothing from an earlier check survives.
void UpdaterSupport::takeReply(const QByteArray &json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject entry = root.value(platform).toObject().value(edition).toObject().value(architecture).toObject();
    m_versionText = entry.value(QStringLiteral("Version")).toString();
    m_statusText = entry.value(QStringLiteral("Status")).toString();
    m_date = QDate::fromString(entry.value(QStringLiteral("Date")).toString(), QStringLiteral("dd/MM/yyyy"));
    m_description = entry.value(QStringLiteral("Description")).toString();
    // Gives 0 for a missing value, a string or a number beyond int, and download refuses 0.
    m_fileSize = entry.value(QStringLiteral("Filesize")).toInt();
    m_downloadUrl = QUrl(entry.value(QStringLiteral("DownloadURL")).toString());
    m_infoUrl = QUrl(entry.value(QStringLiteral("InfoURL")).toString());
}

QString UpdaterSupport::packageFileName() const
{
    QString name = QFileInfo(m_downloadUrl.path()).fileName();
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    // One pass is not enough: four dots become two, and only the next pass leaves one.
    while (name.contains(QLatin1String("..")))
        name.replace(QLatin1String(".."), QLatin1String("."));
    if (name.isEmpty() || name == QLatin1String("."))
        name = QStringLiteral("korbo2-update.package");
    return name;
}

void UpdaterSupport::download()
{
    // The package comes only from the web, of a size announced beforehand.
    if (!isWebUrl(m_downloadUrl) || m_fileSize <= 0 || m_fileSize > MaxPackageBytes) {
        emit networkError(QStringLiteral("The update package is not available"));
        return;
    }
    // Dropped first, so that after a failed download install finds nothing to write.
    m_packageData.clear();
    QNetworkRequest request(m_downloadUrl);
    request.setTransferTimeout(TimeoutMs);
    QNetworkReply *reply = network()->get(request);
    m_reply = reply;
    // A copy, because another check may change m_fileSize while this reply is still being measured
    // against its own offer.
    const qint64 expected = m_fileSize;
    // The network thread buffers no more than one byte past the announced
    // size, so a reply that goes on cannot fill the memory before it is seen.
    reply->setReadBufferSize(expected + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, expected] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > expected)
            stopReply(reply, "download", QStringLiteral("The update package announces %1 bytes, more than the %2 offered")
                                    .arg(announced)
                                    .arg(expected));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, expected] {
        // A package that grows past its announced size is not the one offered.
        if (reply->bytesAvailable() > expected)
            stopReply(reply, "download", QStringLiteral("The update package is longer than the %1 bytes offered").arg(expected));
    });
    // Qt gives -1 as the total when the length is unknown; the offered size then takes its place.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, expected](qint64 read, qint64 total) {
        emit downloadProgress(read, total > 0 ? total : expected);
    });
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, reply] {
        stopReply(reply, "download",
                     QStringLiteral("The update package was not complete after %1 s").arg(m_downloadDeadlineMs / 1000.0));
    });
    deadline->start(m_downloadDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, expected] {
        reply->deleteLater();
        const QVariant stopReason = reply->property(stopReasonProperty);
        if (stopReason.isValid()) {
            emit networkError(stopReason.toString());
            return;
        }
        // Asking for one byte more than expected lets the size comparison catch a reply that is
        // too long as well as one that is too short.
        const QByteArray data = reply->error() == QNetworkReply::NoError ? reply->read(expected + 1) : QByteArray();
        if (reply->error() != QNetworkReply::NoError || data.size() != expected) {
            qCWarning(lcMsg) << "The update package was not received whole:" << reply->errorString() << data.size()
                             << "of" << expected << "bytes";
            emit networkError(reply->error() != QNetworkReply::NoError
                                  ? reply->errorString()
                                  : QStringLiteral("The update package has not the announced size"));
            return;
        }
        // Stored before the signal, so a receiver may call install straight from it.
        m_packageData = data;
        emit distributionReady();
    });
}

bool UpdaterSupport::install()
{
    // The size is compared again because a later check may have replaced the offer the bytes
    // belong to.
    if (m_packageData.isEmpty() || m_packageData.size() != m_fileSize)
        return false;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/korbo2-update-XXXXXX"));
    // The file has to outlive this function, since the desktop opens it on its own time.
    folder.setAutoRemove(false);
    const QString path = folder.path() + QLatin1Char('/') + packageFileName();
    QFile file(path);
    // The folder is tested before the open: without one its path is empty, and the file would land
    // in the root directory.
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly)) {
        qCWarning(lcMsg) << "Can not write the installation file on disk";
        return false;
    }
    // Flushing belongs to the test, because a full disk may show only when buffered bytes are
    // written out.
    const bool written = file.write(m_packageData) == m_packageData.size() && file.flush();
    file.close();
    if (!written) {
        qCWarning(lcMsg) << "Can not write the installation file on disk";
        return false;
    }
    qCDebug(lcMsg) << "Write install file:" << m_packageData.size();
    m_installedFile = path;
    // The desktop's package tool opens it and asks the user again; nothing is
    // run from here.
    qCDebug(lcMsg).noquote() << "Hand the installation file to the desktop:" << QDir::toNativeSeparators(path);
    // True means that the desktop took the request, not that the package was installed.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
