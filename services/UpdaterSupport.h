#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// a.b.c.d packed as a << 28 | (b & 15) << 24 | (c & 255) << 16 | (d & 65535);
// any other number of parts gives 0, a part that is no number reads as 0.
quint32 packVersion(const QString &version);

// Asks the update-information service whether a newer build exists and
// keeps its answer: a GET of endpoint + "?" + query whose JSON reply holds,
// under root[platform][edition][architecture], the newest version with its
// status, date, description, download and information addresses and the
// package size. The endpoint is the setting "UPDATE_CHECK_URL" (http or
// https), empty by default: the check then logs that it is not configured,
// asks nothing of the network and reports no update. A reply is read only
// up to MaxReplyBytes while it arrives, and the whole check has a deadline.
//
// The package itself is fetched only when the operator asks (download), and
// install() never runs it: it writes the file and hands it to the desktop,
// whose package tool asks the user again.
//
// Used from the thread it lives on only; its signals reach listeners
// elsewhere by queued connections.
class UpdaterSupport : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *endpointKey = "UPDATE_CHECK_URL";
    static constexpr const char *downloadPageKey = "DOWNLOAD_PAGE_URL";
    // The maker's other pages, opened from the Help menu; empty by default.
    static constexpr const char *homePageKey = "HOME_PAGE_URL";
    static constexpr const char *videoChannelKey = "VIDEO_CHANNEL_URL";
    // Longest silence of a transfer before it is given up.
    static constexpr int TimeoutMs = 30000;
    // The whole check, from the request to the last byte of the reply: a
    // server that trickles bytes never trips the silence limit above.
    static constexpr int CheckDeadlineMs = 60000;
    // Replies are small JSON records; anything larger is not one, and the
    // transfer stops as soon as more has arrived.
    static constexpr qint64 MaxReplyBytes = 64 * 1024;
    // A package larger than this is refused whatever the reply says.
    static constexpr qint64 MaxPackageBytes = 512LL * 1024 * 1024;
    // The whole package download, from the request to the last byte: a
    // server that trickles bytes never trips the silence limit, and the
    // operator's progress dialog would otherwise wait without end. Generous,
    // as packages are large and lines may be slow.
    static constexpr int DownloadDeadlineMs = 30 * 60 * 1000;

    UpdaterSupport(const QString &endpoint, const QString &query, const QString &currentVersion,
                   QObject *parent = nullptr);
    ~UpdaterSupport() override;

    // The stored endpoint, or empty.
    static QString configuredEndpoint();
    // "v=<packed version>;p=<edition name without spaces>".
    static QString programQuery();

    QString edition = QStringLiteral("Pro");
    QString platform = QStringLiteral("Linux");
    QString architecture = QStringLiteral("x64");

    QUrl requestUrl() const { return m_requestUrl; }
    // False when no usable endpoint is set: check() then asks nothing.
    bool isConfigured() const { return !m_requestUrl.isEmpty(); }
    // Test seam: a shorter deadline for the whole check.
    void setCheckDeadlineMs(int deadlineMs) { m_checkDeadlineMs = deadlineMs; }
    // Test seam: a shorter deadline for the whole package download.
    void setDownloadDeadlineMs(int deadlineMs) { m_downloadDeadlineMs = deadlineMs; }
    QString versionText() const { return m_versionText; }
    QString statusText() const { return m_statusText; }
    QUrl downloadUrl() const { return m_downloadUrl; }
    QString description() const { return m_description; }
    QUrl infoUrl() const { return m_infoUrl; }
    QDate date() const { return m_date; }
    int fileSize() const { return m_fileSize; }
    QByteArray packageData() const { return m_packageData; }
    // The package's file name: the download address's last component cut to
    // [A-Za-z0-9._-], never ".." nor empty.
    QString packageFileName() const;
    // Where install() wrote the package; empty before.
    QString installedFile() const { return m_installedFile; }

    // Parses one reply as updateInfoReady does, without the network.
    void takeReply(const QByteArray &json);

public slots:
    void check();
    // Fetches the package behind the download address into packageData;
    // distributionReady() when it is whole and of the announced size, else
    // networkError(). No more than one byte past the announced size is ever
    // buffered, and the download has a deadline of its own.
    void download();
    // Writes the package into a new folder and hands it to the desktop.
    bool install();

signals:
    void existUpdate();
    void noUpdate();
    void distributionReady();
    void networkError(QString er);
    void downloadProgress(qlonglong bytesRead, qlonglong totalBytes);

private slots:
    void updateInfoReady();

private:
    QNetworkAccessManager *network();
    // Ends a check or package reply early (what: "check" or "download");
    // the reply's finished handler reports the reason.
    void stopReply(QNetworkReply *reply, const char *what, const QString &reason);

    QUrl m_requestUrl;
    QString m_query;
    QString m_currentVersion;
    QString m_versionText;
    QString m_statusText;
    QUrl m_downloadUrl;
    QString m_description;
    QUrl m_infoUrl;
    QDate m_date;
    QByteArray m_packageData;
    int m_fileSize = 0;
    QString m_installedFile;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    int m_checkDeadlineMs = CheckDeadlineMs;
    int m_downloadDeadlineMs = DownloadDeadlineMs;
};
