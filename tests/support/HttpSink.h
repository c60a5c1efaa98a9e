#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

// A web endpoint on the loopback for upload tests: reads each request whole
// (headers and a Content-Length body), keeps it, and answers with the status
// it is told to give. One request per connection, as HTTP/1.0 clients make.
class HttpSink : public QTcpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit HttpSink(int status = 200)
        : m_status(status)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { take(socket); });
        });
        listen(QHostAddress::LocalHost);
    }

    QByteArray url(const QByteArray &path = "/s/sendreport.php") const
    {
        return "http://127.0.0.1:" + QByteArray::number(serverPort()) + path;
    }
    void setStatus(int status) { m_status = status; }
    // The body answered to requests whose path starts with pathPrefix
    // (the longest prefix wins); "ok" where none is set.
    void setResponse(const QByteArray &pathPrefix, const QByteArray &body) { m_bodies.insert(pathPrefix, body); }
    // Stops answering: the client waits until it gives up or aborts.
    void setSilent(bool silent) { m_silent = silent; }

    QList<Request> requests;

private:
    void take(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        const int end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = pending.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (pending.size() - end - 4 < length)
            return;
        request.body = pending.mid(end + 4, length);
        m_pending.remove(socket);
        requests.append(request);
        if (m_silent)
            return;
        const QByteArray reason = m_status == 200 ? "OK" : "Error";
        QByteArray body = "ok";
        int matched = -1;
        for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it) {
            if (request.path.startsWith(it.key()) && it.key().size() > matched) {
                matched = it.key().size();
                body = it.value();
            }
        }
        socket->write("HTTP/1.0 " + QByteArray::number(m_status) + " " + reason
                      + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    int m_status;
    bool m_silent = false;
    QMap<QTcpSocket *, QByteArray> m_pending;
    QMap<QByteArray, QByteArray> m_bodies;
};
