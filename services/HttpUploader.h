#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class HttpPostField;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Sends form fields (text values and files) to a web endpoint as one
// "multipart/form-data" POST, reporting progress, state and result. The body
// is streamed from an HttpUploaderDevice, never assembled whole. Everything
// runs in the uploader's thread (the GUI thread), on a network manager it
// owns.
//
// Calling order: open, addField / addFile any number of times, send (or
// sendFile), then stateChanged until Done or SentFailed. Done means finished:
// success is Done with status 200. An upload still running after deadlineMs
// ends in SentFailed. A new upload needs clear, or another open
// after SentFailed.
class HttpUploader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(State uploadState READ uploadState NOTIFY stateChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorString READ errorString)
    Q_PROPERTY(QString responseText READ responseText)
public:
    enum State { Unsent = 0, Opened = 1, Loading = 2, Aborting = 3, SentFailed = 4, Done = 5 };
    Q_ENUM(State)

    // An upload that has gone this long without sending more of its body or,
    // once all is sent, without an answer is given up and ends in
    // SentFailed, as a network error does: a server that stops taking the
    // body or never answers must not hold the sender for good.
    static constexpr int DeadlineMs = 120000;

    explicit HttpUploader(QObject *parent = nullptr);
    ~HttpUploader() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    double progress() const { return m_progress; }
    State uploadState() const { return m_state; }
    int status() const { return m_status; }
    QString errorString() const { return m_errorString; }
    QString responseText() const { return QString::fromUtf8(m_response); }
    // The boundary of the body being sent; empty otherwise.
    QByteArray boundary() const { return m_boundary; }
    // For the sends that follow; DeadlineMs unless set.
    void setDeadlineMs(int deadlineMs) { m_deadlineMs = deadlineMs; }
    int deadlineMs() const { return m_deadlineMs; }

public slots:
    void clear();
    void open(const QUrl &url);
    void send();
    void sendFile(const QString &fileName);
    void abort();
    void addField(const QString &fieldName, const QString &fieldValue);
    void addFile(const QString &fieldName, const QString &fileName, const QString &mimeType);
    void addFile(const QString &fieldName, const QString &fileName);
    void addFile(const QString &fieldName, const QString &fileName, const QByteArray &data, const QString &mimeType);
    void addFile(const QString &fieldName, const QString &fileName, const QByteArray &data);

signals:
    void urlChanged();
    void progressChanged();
    void stateChanged();
    void statusChanged();

private slots:
    void reply_finished();
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);

private:
    void addOwnField(HttpPostField *field, const QString &fieldName);
    // Ends a send that never reached the network: Done, status -1.
    void failLocally(const QString &error);
    void post(QIODevice *body, const QByteArray &contentType);
    void dropBody();

    QNetworkAccessManager *m_network = nullptr;
    QUrl m_url;
    QList<QPointer<HttpPostField>> m_fields;
    double m_progress = 0.0;
    State m_state = Unsent;
    QPointer<QNetworkReply> m_reply;
    QString m_errorString;
    QByteArray m_boundary;
    QIODevice *m_body = nullptr;
    int m_status = 0;
    QByteArray m_response;
    int m_deadlineMs = DeadlineMs;
    QTimer *m_deadline = nullptr;
    qlonglong m_bytesSent = 0;
    // Set when the deadline, not the caller, aborted the reply.
    bool m_timedOut = false;
};
