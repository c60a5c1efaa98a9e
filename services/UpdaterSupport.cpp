#include "services/UpdaterSupport.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <QVersionNumber>

namespace {

// Replies are small JSON records; anything larger is not one.
constexpr qint64 MaxReplyBytes = 64 * 1024;

} // namespace

UpdaterSupport::UpdaterSupport(const QString &endpoint, const QString &query, const QString &version,
                               QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_query(query)
    , m_version(version)
{
}

UpdaterSupport::~UpdaterSupport() = default;

QString UpdaterSupport::configuredEndpoint()
{
    return SettingsStore::instance()->value(QString::fromLatin1(endpointKey)).toString().trimmed();
}

bool UpdaterSupport::replyNamesNewer(const QByteArray &reply, const QString &current)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QString offered = document.object().value(QStringLiteral("Version")).toString();
    const QVersionNumber offeredVersion = QVersionNumber::fromString(offered);
    if (offeredVersion.isNull())
        return false;
    return QVersionNumber::compare(offeredVersion, QVersionNumber::fromString(current)) > 0;
}

void UpdaterSupport::check()
{
    const QUrl url(m_endpoint);
    if (m_endpoint.isEmpty() || !url.isValid()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        // Not an error: nobody chose an endpoint.
        qCDebug(lcMsg) << "The update check is not configured";
        emit noUpdate();
        return;
    }
    QUrl request(url);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("q"), m_query);
    request.setQuery(query);
    m_network = new QNetworkAccessManager(this);
    QNetworkRequest get(request);
    get.setTransferTimeout(TimeoutMs);
    QNetworkReply *reply = m_network->get(get);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void UpdaterSupport::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit networkError(reply->errorString());
        return;
    }
    const QByteArray body = reply->read(MaxReplyBytes);
    if (replyNamesNewer(body, m_version))
        emit existUpdate();
    else
        emit noUpdate();
}
