#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class AreaSource;

// Finding media files that are not where a project says they are.
//
// Two kinds of (from, to) text pairs rewrite a missing path: replacement
// pairs that a network master hands its slaves in the project properties
// ("MEDIASREPLACE", with the placeholders "@node@", "@ip4@" and "@ipNode@"
// appended on each use), and folder pairs (old folder, new folder) that the
// user's searches in the lost-media dialog establish for as long as the
// program runs. A replacement whose result is exactly "_CANCEL_" means: look
// no further.
//
// GUI thread only.

using MediaPathPair = QPair<QString, QString>;
using MediaPathPairs = QList<MediaPathPair>;

extern const QString MediaCancelMark; // "_CANCEL_"

// Tries the pairs in order, each on the unchanged path. A pair applies when
// the path contains its from-text (case-sensitive); the candidate replaces
// every occurrence of it by the to-text (without regard to case). Returns
// "_CANCEL_" when a candidate is exactly that, the absolute path of the first
// candidate that is an existing file, else an empty string.
QString resolveMissingMediaByReplacement(const QString &path, const MediaPathPairs &pairs);

// Tries the folder pairs in order: when the path's folder (native separators)
// starts with an old folder (case-sensitive), the folder with every occurrence
// of it replaced by the new one (without regard to case), joined with the
// file name, is tried. The absolute path of the first existing file, else empty.
QString resolveMissingMediaByFolder(const QString &path, const MediaPathPairs &folders);

// "MEDIASREPLACE": u32 count, then count x (QString from, QString to). A
// damaged entry reads as no pairs.
MediaPathPairs readMediaReplacePairs(const QByteArray &data);
QByteArray writeMediaReplacePairs(const MediaPathPairs &pairs);

// The three placeholder pairs, in their order: "@node@" -> node name,
// "@ip4@" -> ip4, "@ipNode@" -> ip4 from its last "." on (".12").
MediaPathPairs mediaPlaceholderPairs(const QString &nodeName, const QString &ip4);

// The process-wide list of folders established by the lost-media dialog.
MediaPathPairs recordedMediaFolders();
// Adds a pair (the dialog calls this when its search found the file) and
// logs "Add replace dir [old] on [new]".
void recordMediaFolder(const QString &oldFolder, const QString &newFolder);
void clearRecordedMediaFolders();
// resolveMissingMediaByFolder over the recorded folders.
QString findMediaInRecordedFolders(const QString &path);

// Shows the lost-media dialog for the path; true when the user located the
// file (the dialog has then recorded its folder pair), false when cancelled.
// The widgets layer installs it at start-up; without one nobody is asked and
// the file stays missing.
using LostMediaDialogHook = std::function<bool(const QString &missingPath)>;
// Installs the hook (an empty one removes it) and returns the previous one.
LostMediaDialogHook setLostMediaDialogHook(LostMediaDialogHook hook);

// What the project knows when it resolves a path.
struct MissingMediaContext
{
    // Networking on and this machine not the master: nobody may be asked.
    bool networkSlave = false;
    // The current property group's "MEDIASREPLACE" data (a slave's own group).
    QByteArray replacePairsData;
    QString nodeName;
    QString ip4;
    QString propertyGroupId; // for the log line only
    // Notes a source whose file stays missing on a slave (the source
    // factory's table of sources waiting for their media).
    std::function<void(AreaSource *source, const QString &path)> noteWaiting;
};

// True when path names an existing file, possibly after rewriting it (and the
// source's path, whose old references it keeps so that slice records naming
// the old key still find it); false when the source stays without its file.
bool resolveMissingMediaPath(QString &path, AreaSource *source, const MissingMediaContext &context);
