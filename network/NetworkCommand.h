#pragma once

#include <QByteArray>
#include <QObject>
#include <QUuid>

// One object per command code. A received message of the code is handed to
// its receivers through doit, emitted in the network thread; receivers living
// in other threads get it queued.
//
// The registry is process-wide; objects are made on first request and live
// until exit. The controller asks for every known code when it is built; a
// code nobody asked for has no object, and messages carrying it are dropped.
class NetworkCommand : public QObject
{
    Q_OBJECT
public:
    // The object of code, made and registered on the first request.
    static NetworkCommand *byCode(quint16 code);
    // The object of code when one was made, else null (never creates one).
    static NetworkCommand *find(quint16 code);

    quint16 code() const { return m_code; }

signals:
    void doit(QUuid senderId, QByteArray data);

private:
    explicit NetworkCommand(quint16 code) : m_code(code) {}
    const quint16 m_code;
};
