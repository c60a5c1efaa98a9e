/*
 * Plain keys pass through unchanged; any other becomes 25 characters, "k" plus 24 hex digits, the
 * first 12 bytes of its SHA-1.
 */
#include "render/agent/AgentKey.h"

#include "platform/SafeName.h"

#include <QCryptographicHash>

namespace AgentKey {

bool isPlain(const QString &key)
{
    return isSafeName(key, 64);
}

QString segmentSafe(const QString &key)
{
    if (isPlain(key))
        return key;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("k") + QString::fromLatin1(digest.toHex().left(24));
}

} // namespace AgentKey
