#include "platform/MachineId.h"

#include <QFile>
#include <QMessageAuthenticationCode>

namespace {

// The program's own key: the same machine always yields the same id for this
// program, and a different one for any other key.
const char applicationKey[] = "Korbo2Vuze network entity";

QByteArray readMachineIdText()
{
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.read(64).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QByteArray();
}

} // namespace

namespace MachineId {

QUuid deriveApplicationId(const QByteArray &machineIdText)
{
    const QByteArray raw = QByteArray::fromHex(machineIdText.trimmed());
    if (raw.size() != 16)
        return QUuid();
    QByteArray digest = QMessageAuthenticationCode::hash(raw, QByteArray(applicationKey), QCryptographicHash::Sha256);
    digest.truncate(16);
    // A random-kind (version 4, RFC 4122 variant) UUID, as other ids here are.
    digest[6] = char((quint8(digest[6]) & 0x0F) | 0x40);
    digest[8] = char((quint8(digest[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest);
}

QUuid applicationMachineId()
{
    return deriveApplicationId(readMachineIdText());
}

} // namespace MachineId
