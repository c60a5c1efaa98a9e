/*
 * Runs one HTTP POST at a time through a small state machine. open moves to Opened, the add
 * methods collect fields, and send builds a body from them, while sendFile takes a single file as
 * the whole body. Both go through post, which starts the request and a deadline timer that upload
 * progress renews. reply_finished then frees the body and settles the final state; failLocally
 * does so when no request was made.
 */
#include "services/HttpUploader.h"

#include "app/LogCategory.h"
#include "services/HttpPostFieldFile.h"
#include "services/HttpPostFieldValue.h"
#include "services/HttpUploaderDevice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

HttpUploader::HttpUploader(QObject *parent)
    : QObject(parent)
{
}

HttpUploader::~HttpUploader()
{
    // Aborting can emit finished during the call itself, hence the disconnect first.
    if (m_reply) {
        // The reply's finished signal must not reach a half-destroyed uploader.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    // The manager goes before the QObject destructor deletes the remaining children, so that no
    // request can still be reading a body already freed.
    delete m_network;
}

void HttpUploader::setUrl(const QUrl &url)
{
    if (m_state == Loading) {
        qCWarning(lcMsg) << "HttpUploader: Can't change URL in loading state";
        return;
    }
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

void HttpUploader::open(const QUrl &url)
{
    // Made on first use. post relies on it, which holds because only this method leads to the
    // Opened state that sending requires.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    if (m_state != Unsent && m_state != SentFailed) {
        qCWarning(lcMsg) << "Invalid state of uploader" << int(m_state) << "to open";
        return;
    }
    setUrl(url);
    m_state = Opened;
    emit stateChanged();
}

void HttpUploader::addOwnField(HttpPostField *field, const QString &fieldName)
{
    field->setName(fieldName);
    // Marks the field as the uploader's own, so that clear deletes it; fields count as made
    // elsewhere by default.
    field->setMadeElsewhere(false);
    m_fields.append(field);
}

void HttpUploader::addField(const QString &fieldName, const QString &fieldValue)
{
    auto *field = new HttpPostFieldValue(this);
    field->setValue(fieldValue);
    addOwnField(field, fieldName);
}

void HttpUploader::addFile(const QString &fieldName, const QString &fileName, const QString &mimeType)
{
    auto *field = new HttpPostFieldFile(this);
    field->setSource(QUrl::fromLocalFile(fileName));
    field->setMimeType(mimeType);
    addOwnField(field, fieldName);
}

void HttpUploader::addFile(const QString &fieldName, const QString &fileName)
{
    addFile(fieldName, fileName, QString());
}

void HttpUploader::addFile(const QString &fieldName, const QString &fileName, const QByteArray &data,
                           const QString &mimeType)
{
    auto *field = new HttpPostFieldFile(this);
    field->setData(fileName, data);
    field->setMimeType(mimeType);
    addOwnField(field, fieldName);
}

void HttpUploader::addFile(const QString &fieldName, const QString &fileName, const QByteArray &data)
{
    addFile(fieldName, fileName, data, QString());
}

void HttpUploader::failLocally(const QString &error)
{
    // The state is Done rather than SentFailed, so clear is needed before the next open.
    m_state = Done;
    m_errorString = error;
    m_status = -1;
    emit stateChanged();
    emit statusChanged();
}

void HttpUploader::send()
{
    if (m_state != Opened) {
        qCWarning(lcMsg) << "Invalid state of uploader" << int(m_state) << "to send";
        return;
    }
    QList<HttpPostField *> fields;
    QCryptographicHash digest(QCryptographicHash::Sha1);
    // Fields are held by QPointer: one deleted in the meantime reads as null and is skipped, while
    // a single invalid field stops the whole send.
    for (const QPointer<HttpPostField> &field : qAsConst(m_fields)) {
        if (!field)
            continue;
        if (!field->isValid()) {
            failLocally(QStringLiteral("Failed to validate POST fields"));
            return;
        }
        digest.addData(field->name().toUtf8());
        fields.append(field);
    }
    // The same field names give the same boundary, whatever the values.
    m_boundary = "HttpUploaderBoundary" + digest.result().toHex();
    auto *body = new HttpUploaderDevice(m_boundary, this);
    if (!body->build(fields)) {
        delete body;
        m_boundary.clear();
        failLocally(QStringLiteral("Failed to read the POST fields"));
        return;
    }
    body->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_body = body;
    post(body, body->contentType());
}

void HttpUploader::sendFile(const QString &fileName)
{
    if (m_state != Opened) {
        qCWarning(lcMsg) << "Invalid state of uploader" << int(m_state) << "to send";
        return;
    }
    auto *file = new QFile(fileName, this);
    if (!file->open(QIODevice::ReadOnly)) {
        // Copied before the file that holds it is deleted.
        const QString error = file->errorString();
        delete file;
        failLocally(error);
        return;
    }
    m_body = file;
    post(file, QByteArray());
}

void HttpUploader::post(QIODevice *body, const QByteArray &contentType)
{
    QNetworkRequest request(m_url);
    // An empty type marks the plain file of sendFile, for which neither header is set here.
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    }
    m_reply = m_network->post(request, body);
    m_timedOut = false;
    // The timer is made once and reused. Its handler looks at m_reply when it fires, so it acts on
    // the current upload.
    if (!m_deadline) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            if (m_state != Loading || !m_reply)
                return;
            qCWarning(lcMsg).noquote() << "The upload to" << m_url.toDisplayString() << "did not end within"
                                       << m_deadlineMs / 1000.0 << "s; it is given up";
            m_timedOut = true;
            m_reply->abort();
        });
    }
    m_deadline->start(m_deadlineMs);
    m_bytesSent = 0;
    m_state = Loading;
    m_progress = 0.0;
    connect(m_reply, &QNetworkReply::finished, this, &HttpUploader::reply_finished);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &HttpUploader::uploadProgress);
    emit stateChanged();
    emit progressChanged();
}

void HttpUploader::uploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    // The deadline is for a server that stops taking the message or never
    // answers it: a large report still going out on a slow line is not cut.
    if (m_deadline && m_deadline->isActive() && bytesSent > m_bytesSent)
        m_deadline->start(m_deadlineMs);
    // Kept as a maximum, so only bytes beyond the highest count so far can renew the deadline.
    m_bytesSent = qMax(m_bytesSent, bytesSent);
    // Qt reports a total of -1 when the size is unknown; this also rules out a division by zero.
    if (bytesTotal <= 0)
        return;
    const double progress = double(bytesSent) / double(bytesTotal);
    // Skips changes within rounding error. 50 of 200 bytes gives 0.25 and a signal; a repeat of
    // the same count gives none.
    if (std::abs(progress - m_progress) <= 1e-12 * qMax(std::abs(progress), std::abs(m_progress)))
        return;
    m_progress = progress;
    emit progressChanged();
}

void HttpUploader::abort()
{
    if (m_state != Loading)
        return;
    // Set before the reply is aborted, because reply_finished can run inside that call and its
    // Done must not be overwritten.
    m_state = Aborting;
    emit stateChanged();
    if (m_reply)
        m_reply->abort();
}

void HttpUploader::dropBody()
{
    delete m_body;
    m_body = nullptr;
}

void HttpUploader::reply_finished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    reply->deleteLater();
    if (m_deadline)
        m_deadline->stop();
    // A caller's abort and the deadline both end in OperationCanceledError; only this flag tells
    // them apart. The first ends in Done with status still 0, the second goes on to SentFailed.
    const bool timedOut = m_timedOut;
    m_timedOut = false;
    if (reply->error() == QNetworkReply::OperationCanceledError && !timedOut) {
        m_reply = nullptr;
        dropBody();
        m_progress = 0.0;
        m_state = Done;
        m_boundary.clear();
        emit progressChanged();
        emit stateChanged();
        return;
    }
    // Read before the error check, so the text a server sends along with an error is available
    // too.
    m_response = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        for (const QNetworkReply::RawHeaderPair &header : reply->rawHeaderPairs())
            qCDebug(lcMsg) << "request answer headers:" << header.first << ":" << header.second;
        dropBody();
        m_progress = 0.0;
        m_state = SentFailed;
        m_boundary.clear();
        // With the default deadline of 120000 ms this reads "No answer within 120 s".
        m_errorString = timedOut ? QStringLiteral("No answer within %1 s").arg(m_deadlineMs / 1000.0)
                                 : reply->errorString();
        // Cleared before the signals: a slot may open and send again from SentFailed, and that new
        // reply must not be wiped.
        m_reply = nullptr;
        m_status = 0;
        emit progressChanged();
        emit stateChanged();
        emit statusChanged();
        return;
    }
    dropBody();
    m_progress = 1.0;
    m_state = Done;
    m_errorString.clear();
    m_reply = nullptr;
    // A fixed mark of success, not the server's own code: an answer of 201 is also shown as 200.
    m_status = 200;
    emit progressChanged();
    emit statusChanged();
    emit stateChanged();
}

void HttpUploader::clear()
{
    // Ignored while a reply is pending; after abort, wait for Done.
    if (m_state == Loading || m_state == Aborting)
        return;
    m_state = Unsent;
    m_url.clear();
    // Fields survive a failed upload, so open and send can repeat it. Only here are they dropped,
    // and those made elsewhere are merely forgotten.
    for (const QPointer<HttpPostField> &field : qAsConst(m_fields)) {
        if (field && !field->madeElsewhere())
            delete field;
    }
    m_fields.clear();
    m_progress = 0.0;
    m_status = 0;
    m_errorString.clear();
    m_response.clear();
    emit stateChanged();
    emit urlChanged();
    emit progressChanged();
    emit statusChanged();
}
