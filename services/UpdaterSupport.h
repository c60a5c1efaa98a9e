#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// One update check: an HTTP GET of the update-information endpoint with the
// query, whose JSON reply names the newest "Version". The endpoint is the
// setting "UPDATE_CHECK_URL" (empty by default: the check then logs that it
// is not configured, asks nothing of the network and reports no update). Nothing is
// downloaded or run here; a newer version only lights the notice in the
// status bar.
//
// Made in the GUI thread and moved to its own thread; check() runs there and
// the outcome signals reach their receivers through queued connections.
class UpdaterSupport : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *endpointKey = "UPDATE_CHECK_URL";
    static constexpr const char *downloadPageKey = "DOWNLOAD_PAGE_URL";
    // The maker's other pages, opened from the Help menu; empty by default.
    static constexpr const char *homePageKey = "HOME_PAGE_URL";
    static constexpr const char *videoChannelKey = "VIDEO_CHANNEL_URL";
    static constexpr int TimeoutMs = 30000;

    UpdaterSupport(const QString &endpoint, const QString &query, const QString &version,
                   QObject *parent = nullptr);
    ~UpdaterSupport() override;

    // The stored endpoint, or empty.
    static QString configuredEndpoint();

    QString edition;

    // True when reply names a version newer than current (both packed).
    static bool replyNamesNewer(const QByteArray &reply, const QString &current);

public slots:
    void check();

signals:
    void existUpdate();
    void noUpdate();
    void networkError(QString reason);

private:
    void finished(QNetworkReply *reply);

    QString m_endpoint;
    QString m_query;
    QString m_version;
    QNetworkAccessManager *m_network = nullptr;
};
