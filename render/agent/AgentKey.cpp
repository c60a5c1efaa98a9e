#include "render/agent/AgentKey.h"

#include <QCryptographicHash>

namespace AgentKey {

bool isPlain(const QString &key)
{
    if (key.isEmpty() || key.size() > 64)
        return false;
    for (QChar c : key) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString segmentSafe(const QString &key)
{
    if (isPlain(key))
        return key;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("k") + QString::fromLatin1(digest.toHex().left(24));
}

} // namespace AgentKey
