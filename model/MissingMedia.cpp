/*
 * Finds a substitute for a media path that no longer exists. resolveMissingMediaPath is the entry:
 * with networkSlave set it tries text replacements and asks nobody, otherwise it tries the
 * recorded folders and asks through the dialog hook until a file turns up or the hook gives up.
 * The recorded folders and the hook are process-wide, so a folder recorded for one file also
 * serves later ones until the list is cleared.
 */
#include "model/MissingMedia.h"

#include "app/LogCategory.h"
#include "model/AreaSource.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>

// A replacement that turns the whole path into this text ends the search: the path stays, and
// noteWaiting is not called.
const QString MediaCancelMark = QStringLiteral("_CANCEL_");

namespace {

MediaPathPairs &recordedFolders()
{
    static MediaPathPairs folders;
    return folders;
}

LostMediaDialogHook &lostMediaDialogHook()
{
    static LostMediaDialogHook hook;
    return hook;
}

bool isExistingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// Each pair is tried alone on the original path, so replacements do not add up, and the first one
// that gives an existing file wins.
QString resolveMissingMediaByReplacement(const QString &path, const MediaPathPairs &pairs)
{
    for (const MediaPathPair &pair : pairs) {
        // An empty from-text would be found everywhere and insert the
        // to-text between every character.
        if (pair.first.isEmpty() || !path.contains(pair.first, Qt::CaseSensitive))
            continue;
        const QString candidate = QString(path).replace(pair.first, pair.second, Qt::CaseInsensitive);
        if (candidate == MediaCancelMark)
            return candidate;
        if (isExistingFile(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QString();
}

// Only the folder part is changed: with /old to /new, /old/clips/a.mov becomes /new/clips/a.mov.
// The from-text is compared in native separators, so on Windows it must be written with
// backslashes.
QString resolveMissingMediaByFolder(const QString &path, const MediaPathPairs &folders)
{
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QString fileName = info.fileName();
    for (const MediaPathPair &pair : folders) {
        if (pair.first.isEmpty() || !folder.startsWith(pair.first, Qt::CaseSensitive))
            continue;
        const QString newFolder = QString(folder).replace(pair.first, pair.second, Qt::CaseInsensitive);
        const QString candidate = QDir(QDir::fromNativeSeparators(newFolder)).filePath(fileName);
        if (isExistingFile(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QString();
}

MediaPathPairs readMediaReplacePairs(const QByteArray &data)
{
    MediaPathPairs pairs;
    if (data.isEmpty())
        return pairs;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_9);
    // As an example, 20 bytes of data leave 16 after the count, enough for two pairs at most; a
    // count of 3 needs 24 and is refused.
    quint32 count = 0;
    in >> count;
    // Each pair takes at least two string lengths: refuse counts the data cannot hold.
    if (in.status() != QDataStream::Ok || quint64(count) * 8 > quint64(data.size() - 4))
        return MediaPathPairs();
    for (quint32 i = 0; i < count; ++i) {
        MediaPathPair pair;
        in >> pair.first >> pair.second;
        // A break in the middle gives no pairs at all, not the ones read so far.
        if (in.status() != QDataStream::Ok)
            return MediaPathPairs();
        pairs.append(pair);
    }
    return pairs;
}

QByteArray writeMediaReplacePairs(const MediaPathPairs &pairs)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Has to match the version in readMediaReplacePairs, as it fixes how the strings are encoded.
    out.setVersion(QDataStream::Qt_5_9);
    out << quint32(pairs.size());
    for (const MediaPathPair &pair : pairs)
        out << pair.first << pair.second;
    return data;
}

MediaPathPairs mediaPlaceholderPairs(const QString &nodeName, const QString &ip4)
{
    // The dot is kept: a text ending in .12 gives .12, and one without a dot gives an empty text.
    const int dot = ip4.lastIndexOf(QLatin1Char('.'));
    const QString ipNode = dot >= 0 ? ip4.mid(dot) : QString();
    return {{QStringLiteral("@node@"), nodeName},
            {QStringLiteral("@ip4@"), ip4},
            {QStringLiteral("@ipNode@"), ipNode}};
}

MediaPathPairs recordedMediaFolders()
{
    return recordedFolders();
}

void recordMediaFolder(const QString &oldFolder, const QString &newFolder)
{
    qCDebug(lcMsg).noquote() << QStringLiteral("Add replace dir [") + oldFolder + QStringLiteral("] on [")
                                    + newFolder + QStringLiteral("]");
    // Earlier entries are tried first, so a second target for the same old folder is used only
    // where the first has no such file.
    recordedFolders().append({oldFolder, newFolder});
}

void clearRecordedMediaFolders()
{
    recordedFolders().clear();
}

QString findMediaInRecordedFolders(const QString &path)
{
    return resolveMissingMediaByFolder(path, recordedFolders());
}

LostMediaDialogHook setLostMediaDialogHook(LostMediaDialogHook hook)
{
    // Moved out before the next line overwrites it; the caller can pass the result back in to
    // reinstate the old hook.
    LostMediaDialogHook previous = std::move(lostMediaDialogHook());
    lostMediaDialogHook() = std::move(hook);
    return previous;
}

bool resolveMissingMediaPath(QString &path, AreaSource *source, const MissingMediaContext &context)
{
    if (QFile::exists(path))
        return true;

    if (context.networkSlave) {
        MediaPathPairs pairs = readMediaReplacePairs(context.replacePairsData);
        // The received pairs go first and so win over the placeholders.
        pairs += mediaPlaceholderPairs(context.nodeName, context.ip4);
        qCDebug(lcMsg).noquote() << QStringLiteral("replace pairs:") << pairs.size()
                                 << QStringLiteral(" in prp grp:") << context.propertyGroupId;
        for (const MediaPathPair &pair : pairs)
            qCDebug(lcMsg).noquote() << QStringLiteral("replace pair:") << pair.first << QStringLiteral(" to ")
                                     << pair.second;
        const QString result = resolveMissingMediaByReplacement(path, pairs);
        if (!result.isEmpty() && result != MediaCancelMark) {
            qCDebug(lcMsg).noquote() << QStringLiteral("Use the new file ") << result
                                     << QStringLiteral(" instead of ") << path;
            path = result;
            return true;
        }
        if (result.isEmpty() && source && context.noteWaiting)
            context.noteWaiting(source, path);
        return false;
    }

    QString found = findMediaInRecordedFolders(path);
    // A hook that returns true has to have recorded a folder that fits, or the same path is asked
    // for again.
    while (found.isEmpty()) {
        const LostMediaDialogHook &ask = lostMediaDialogHook();
        if (!ask || !ask(path))
            return false;
        found = findMediaInRecordedFolders(path);
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("Use the new file ") << found << QStringLiteral(" instead of ")
                             << path;
    if (source) {
        // Slice records that still name the old key find the source by these.
        const quint32 keyReference = AreaSource::utf8Hash31(source->key());
        // Taken before setPath, since it is derived from the old path. A source without a path is
        // referred to by its id instead.
        const quint32 pathReference =
            source->path().isEmpty() ? qHash(source->id(), 0) : qHash(source->path(), 0);
        source->setPreviousReferences(keyReference, pathReference);
        source->setPath(found);
    }
    path = found;
    return true;
}
