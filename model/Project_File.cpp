// The project body (store / restore) and the project file around it.
//
// A body is read in two steps: everything is first read into a staging area
// (header, background path, sources, items, properties) without touching
// the open project, and only a body that was read whole and whose group
// tree is sound replaces it. A refused body therefore leaves the project as
// it was, items, counters, properties and sources included.
#include "model/Project.h"

#include "app/AskUser.h"
#include "app/EditQuestion.h"
#include "control/ControlWorkQueue.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/ByteSinkDevice.h"
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"
#include "model/ProjectFileHeader.h"
#include "model/ProjectLoadTimes.h"
#include "model/ProjectValueWatch.h"
#include "model/RecordIO.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <memory>

namespace {

// Loads run on the GUI thread only.
ProjectLoadTimes lastLoadTimes;
qint64 restoreInstallNs = 0; // set by restore() for loadFromFile
// The size of the last file saved: the next one is about as large.
qint64 lastSavedBytes = 0;

} // namespace

ProjectLoadTimes lastProjectLoadTimes()
{
    return lastLoadTimes;
}

namespace {

const char *const fileTag = "SKRB2";
const char *const corruptedText =
    "The project loading is failed, the project file is corrupted or unknown file format.";
const char *const newerText = "The project loading is failed, is saved in a newer version of KORBO 2.";

// The snapshot map of a project without a snapshot service: "Base" alone,
// in the map's stream form (count, then key and stored fields).
QByteArray baseSnapshotData()
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << quint32(1) << QUuid() << QUuid() << QStringLiteral("Base") << QUuid()
        << qint32(Project::FormatVersion) << QByteArray();
    return data;
}

// Smallest size of one primitive record with its type word: enough to tell
// an impossible count from a possible one before anything is built.
constexpr qint64 minimumRecordBytes = 2 + 4;

// Sets a flag for the length of a load, whichever way the load ends.
struct LoadingScope
{
    bool &flag;
    explicit LoadingScope(bool &f) : flag(f) { flag = true; }
    ~LoadingScope() { flag = false; }
};

bool enoughBytesFor(QDataStream &in, qint64 count, qint64 bytesEach)
{
    QIODevice *device = in.device();
    if (!device || device->isSequential())
        return true;
    return count * bytesEach <= device->bytesAvailable();
}

} // namespace

// --- writing

// These go into the common group whichever group is current: a slave that
// saves the project it was sent finds them there again on its next load, and
// moves the snapshots into its own group as it did the first time.
void Project::writePropertiesFromProject()
{
    PropertyGroup &common = m_properties.common();
    common.values.insert(QStringLiteral("GVOL"), QVariant::fromValue(m_volume));
    common.values.insert(QStringLiteral("GOPCTY"), QVariant::fromValue(m_globalOpacity));
    common.values.insert(QStringLiteral("CRNT_SS"), QVariant::fromValue(m_currentSnapshotId));
    common.datas.insert(QStringLiteral("SNAPSHOTS"),
                        m_hooks.snapshotsData ? m_hooks.snapshotsData() : baseSnapshotData());
}

void Project::store(QDataStream &stream, int mode)
{
    const bool full = mode == StoreFull;
    if (full)
        emit projectStartSave();
    const QList<MapPrimitive *> items = orderedPrimitives(false);

    ProjectFileHeader header;
    header.nextElementId = m_elementIdCounter;
    header.primitiveCount = items.size();
    header.reserved = 0;
    header.options = (m_options | OutputOverlay) & 0xFFFF;
    header.targetWidth = m_targetSize.width();
    header.targetHeight = m_targetSize.height();
    RecordIO::writeFixedHeader(stream, &header, sizeof(header));

    stream << m_backgroundImagePath;
    if (full) {
        if (m_hooks.storeSources)
            m_hooks.storeSources(stream);
        else
            stream << qint32(0);
    }
    for (MapPrimitive *item : items) {
        stream << qint16(item->objectType());
        item->store(stream);
    }
    if (full) {
        writePropertiesFromProject();
        m_properties.store(stream);
    }
}

bool Project::saveToDevice(QFileDevice *device, bool rememberFolder)
{
    if (!device)
        return false;
    // A question asked in the middle of an edit leaves the project half
    // changed until it is answered; behind any other open window the save
    // would write what that window's answer is still to change.
    if (EditQuestion::refusesReplacing(QStringLiteral("Save")))
        return false;
    auto *saveFile = qobject_cast<QSaveFile *>(device);
    // A plain file would be truncated before the new content is safe on
    // disk; a regular file (or a new one) is always written through a save
    // file, so a failed save leaves the old file as it was.
    std::unique_ptr<QSaveFile> safeFile;
    if (!saveFile && !device->fileName().isEmpty()) {
        const QFileInfo info(device->fileName());
        if (!info.exists() || info.isFile()) {
            safeFile = std::make_unique<QSaveFile>(device->fileName());
            saveFile = safeFile.get();
            device = saveFile;
        }
    }
    if (!device->open(QIODevice::WriteOnly)) {
        qCWarning(lcMsg).noquote() << "Saving the project file is failed:" << device->errorString();
        AskUser::warning(m_context ? m_context->mainWindow() : nullptr, QStringLiteral("Saving..."),
                         QStringLiteral("The project file saving is failed. Access deny."));
        return false;
    }
    // The file is made in memory and reaches the device in one write: the
    // record is about a hundred small fields per slice, and a file device
    // costs far more per write than the memory does.
    ByteSinkDevice memory(lastSavedBytes);
    memory.open(QIODevice::WriteOnly);
    QDataStream out(&memory);
    out.setVersion(QDataStream::Qt_5_9);
    out << QString::fromLatin1(fileTag) << qint32(FormatVersion);
    const qint64 bodyStart = memory.size();
    store(out, StoreFull);
    lastSavedBytes = memory.size();

    // A failed write must not pass for a saved project: the stream, the
    // device and (for a save file) the final rename are each checked.
    bool ok = out.status() == QDataStream::Ok && device->write(memory.constData(), memory.size()) == memory.size()
        && device->error() == QFileDevice::NoError;
    if (saveFile) {
        if (!ok)
            saveFile->cancelWriting();
        // commit() closes the file; after cancelWriting it only discards it.
        ok = saveFile->commit() && ok;
    } else {
        ok = device->flush() && ok;
        device->close();
        ok = ok && device->error() == QFileDevice::NoError;
    }
    if (!ok) {
        qCWarning(lcMsg).noquote() << "Saving the project file is failed:" << device->errorString();
        AskUser::warning(m_context ? m_context->mainWindow() : nullptr, QStringLiteral("Saving..."),
                         QStringLiteral("The project file saving is failed."));
        return false;
    }

    m_loadedFileName = device->fileName();
    if (rememberFolder && m_context)
        m_context->startParameters().insert(QStringLiteral("projectfolder"),
                                            QFileInfo(m_loadedFileName).absolutePath());
    m_untitled = false;
    m_saved = true;
    resetChangeBaseline();
    if (ProjectValueWatch *watch = ProjectValueWatch::of(this))
        watch->resetBaseline(QByteArray::fromRawData(memory.constData() + bodyStart, int(memory.size() - bodyStart)));
    setCaption(loadedFileName());
    if (m_hooks.refreshAutosaveFileName)
        m_hooks.refreshAutosaveFileName();
    return true;
}

// --- reading

MapPrimitive *Project::restorePrimitiveByObjectType(qint16 type, QDataStream &stream, quint32 version)
{
    switch (type) {
    case Element::SliceObject:
        return new Area(m_context, stream, version);
    case Element::GroupObject:
        return new GroupPrimitives(m_context, stream, version);
    default:
        qCDebug(lcMsg) << "restorePrimitiveByObjectType - unknow object type:" << type;
        return nullptr;
    }
}

// Runs after afterRestore(): the volume and opacity come from the common
// group, the snapshots from the current one, which a network slave has made
// its own group by then (holding the map the master keeps for it).
void Project::readPropertiesIntoProject()
{
    auto number = [this](const QString &key) {
        const QVariant v = m_properties.common().values.value(key);
        bool ok = false;
        const float f = v.toFloat(&ok);
        return v.isValid() && ok ? f : 1.0f;
    };
    m_volume = number(QStringLiteral("GVOL"));
    m_globalOpacity = number(QStringLiteral("GOPCTY"));
    const QVariant current = m_properties.value(QStringLiteral("CRNT_SS"));
    m_currentSnapshotId = current.canConvert<QUuid>() ? current.toUuid() : QUuid();
    const bool present = m_properties.containsData(QStringLiteral("SNAPSHOTS"));
    if (m_hooks.restoreSnapshots)
        m_hooks.restoreSnapshots(m_properties.data(QStringLiteral("SNAPSHOTS")), present);
}

bool Project::restore(QDataStream &in, quint32 version, int flags)
{
    const bool keepHeader = flags & KeepHeader;
    const bool readSources = !(flags & SkipSources);
    const bool readProperties = !(flags & SkipProperties);

    const bool sourceSignalsWereBlocked = m_hooks.blockSourceSignals ? m_hooks.blockSourceSignals(true) : false;
    if (m_context)
        m_context->doSuspendGUI();
    if (m_hooks.setHistoryRestoring)
        m_hooks.setHistoryRestoring(true);

    const int counterBefore = m_elementIdCounter;
    QList<MapPrimitive *> staged;
    QList<AreaSource *> toLoad;
    bool sourcesRead = false;
    ProjectProperties stagedProperties;

    auto resume = [&] {
        if (m_hooks.blockSourceSignals)
            m_hooks.blockSourceSignals(sourceSignalsWereBlocked);
        if (m_context)
            m_context->doResumeGUI();
    };
    auto refuse = [&](const QString &why) {
        qCWarning(lcMsg).noquote() << "Project::restore - the body is refused:" << why;
        deleteItems(staged);
        if (sourcesRead && m_hooks.rollbackSources)
            m_hooks.rollbackSources();
        m_elementIdCounter = counterBefore;
        if (in.status() == QDataStream::Ok)
            in.setStatus(QDataStream::ReadCorruptData);
        resume();
        if (m_hooks.setHistoryRestoring)
            m_hooks.setHistoryRestoring(false);
        return false;
    };

    // 1. the fixed header. A block of another length is read as far as it
    // goes: fields it does not cover are zero, bytes past the 28 are skipped,
    // nothing is read from outside it.
    quint32 headerLength = 0;
    in >> headerLength;
    if (in.status() != QDataStream::Ok)
        return refuse(QStringLiteral("no header"));
    if (headerLength == 0xFFFFFFFFu) // a null byte array
        headerLength = 0;
    if (headerLength != quint32(FileHeaderSize)) {
        qCWarning(lcMsg) << "Project::restore - len != sizeof(fileHeader)";
        if (!enoughBytesFor(in, headerLength, 1))
            return refuse(QStringLiteral("header length %1").arg(headerLength));
    }
    // Fields a shorter stored header does not reach read as zero, the size
    // field included.
    ProjectFileHeader header;
    header.headerSize = 0;
    const int covered = int(qMin(headerLength, quint32(FileHeaderSize)));
    if (in.readRawData(reinterpret_cast<char *>(&header), covered) != covered)
        return refuse(QStringLiteral("header is cut"));
    const int beyond = int(headerLength) - covered;
    if (beyond > 0 && in.skipRawData(beyond) != beyond)
        return refuse(QStringLiteral("header is cut"));
    if (header.primitiveCount < 0 || !enoughBytesFor(in, header.primitiveCount, minimumRecordBytes))
        return refuse(QStringLiteral("impossible item count %1").arg(header.primitiveCount));

    QString background;
    in >> background;
    if (in.status() != QDataStream::Ok)
        return refuse(QStringLiteral("background path is cut"));

    // 2. sources: the factory refuses a damaged block whole
    if (readSources) {
        if (m_hooks.restoreSources) {
            bool ok = false;
            toLoad = m_hooks.restoreSources(in, version, &ok);
            if (!ok)
                return refuse(QStringLiteral("sources block"));
            sourcesRead = true;
        } else {
            qint32 count = -1;
            in >> count;
            if (count != 0)
                return refuse(QStringLiteral("a sources block without a source factory"));
        }
    }

    // 3. items; older records take their ids from the counter
    if (!keepHeader)
        m_elementIdCounter = header.nextElementId;
    // An item of an unknown type ends the list; what was read before stays.
    bool listEndedEarly = false;
    for (qint32 i = 0; i < header.primitiveCount; ++i) {
        MapPrimitive *item = nullptr;
        if (version >= TypeWordVersion) {
            qint16 type = 0;
            in >> type;
            if (in.status() != QDataStream::Ok)
                return refuse(QStringLiteral("item %1 is cut").arg(i));
            item = restorePrimitiveByObjectType(type, in, version);
            if (!item) {
                listEndedEarly = true;
                break;
            }
        } else {
            item = restorePrimitiveByObjectType(Element::SliceObject, in, version);
        }
        staged.append(item);
        if (in.status() != QDataStream::Ok)
            return refuse(QStringLiteral("item %1 is damaged").arg(i));
    }

    // 4. a sound group tree: unique ids, groups that exist and list their members
    {
        QList<Element *> elements;
        QHash<int, MapPrimitive *> byId;
        for (MapPrimitive *item : std::as_const(staged)) {
            elements.append(item);
            byId.insert(item->id(), item);
        }
        QString reason;
        if (!Element::isSoundGroupTree(elements, &reason))
            return refuse(reason);
        for (MapPrimitive *item : std::as_const(staged)) {
            if (item->parentId() == -1)
                continue;
            MapPrimitive *group = byId.value(item->parentId());
            if (!group || !group->linkedIds().contains(item->id()))
                return refuse(QStringLiteral("item %1 names a missing group %2").arg(item->id()).arg(item->parentId()));
        }
    }

    // 5. properties, into a staging copy. After a list that ended on an
    // unknown item the stream stands inside that item: whatever the reader
    // finds there is no properties block, and the project goes without.
    if (readProperties) {
        const bool read = stagedProperties.restore(in, version) && in.status() == QDataStream::Ok;
        if (!read && !listEndedEarly)
            return refuse(QStringLiteral("properties block is damaged"));
        if (!read) {
            qCWarning(lcMsg) << "Project::restore - no properties after an item of unknown type";
            stagedProperties.reset();
        }
    }
    if (in.status() != QDataStream::Ok && !listEndedEarly)
        return refuse(QStringLiteral("stream error"));

    // The body is whole: it replaces the project.
    QElapsedTimer install;
    install.start();
    if (sourcesRead && m_hooks.commitSources)
        m_hooks.commitSources();
    {
        QMutexLocker lock(renderLock());
        clear();
        const QSignalBlocker blocker(this);
        for (MapPrimitive *item : std::as_const(staged))
            insertItemLocked(item);
        if (!keepHeader)
            m_options = (header.options & 0x7FFF) | OutputOverlay;
        applyBoundedTargetSize(QSize(header.targetWidth, header.targetHeight));
        m_backgroundImagePath = background;
        m_manyPrimitives = m_primitives.size() > ManyPrimitivesThreshold;
    }
    if (readProperties) {
        m_properties.setGroups(stagedProperties.groups());
        emit m_properties.afterRestore();
        readPropertiesIntoProject();
    }
    if (m_hooks.loadSources)
        m_hooks.loadSources(toLoad);
    resume();

    // The restored items announce their changes a moment later; those
    // notices find the state unchanged and store nothing (an undo or redo
    // hands the history the state it restored), so no pause is needed.
    if (m_hooks.setHistoryRestoring)
        m_hooks.setHistoryRestoring(false);
    m_loadedVersion = version;
    reorder();
    restoreInstallNs = install.nsecsElapsed();
    return true;
}

bool Project::openedFileRefused(const QString &text)
{
    m_busy = false;
    emit loadRefused();
    AskUser::critical(nullptr, QStringLiteral("Oopps..."), text);
    return false;
}

void Project::finishLoad()
{
    m_current = m_displayOrder.isEmpty() ? nullptr : m_displayOrder.first();
    selectCurrentOnly();

    emit projectChanged();
    emit newProjectLoaded();
    emit targetSizeChanged();
    emit snapshotChanged();
    for (MapPrimitive *item : orderedPrimitives(false))
        item->projectRestored();
}

bool Project::loadFromBody(const QByteArray &body)
{
    if (EditQuestion::refusesReplacing(QStringLiteral("Load")))
        return false;
    // What the desk asked before the body came runs on the project it was
    // meant for.
    ControlWorkQueue::projectReplacing();
    qCDebug(lcMsg).noquote() << "Loading a project body of" << body.size() << "bytes";
    const LoadingScope loading(m_loading);

    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    m_busy = true;
    if (!restore(in, FormatVersion, 0)) {
        m_busy = false;
        qCWarning(lcMsg) << "The project body is refused: it is damaged or cut; the project is left as it was";
        return false;
    }
    // Announced only now: a refused body must not make anyone drop what
    // they show of the project that stays.
    EditQuestion::projectReplaced();
    ControlWorkQueue::projectReplaced();
    emit startedLoadingNewProject();
    if (m_primitives.isEmpty()) {
        QMutexLocker lock(renderLock());
        insertItemLocked(makeDefaultSlice());
        reorder();
    }
    finishLoad();
    m_busy = false;
    takeFirstHistoryState();
    return true;
}

bool Project::loadFromFile(const QString &path, bool rememberFolder)
{
    if (EditQuestion::refusesReplacing(QStringLiteral("Load")))
        return false;
    // What the desk asked before the load runs on the project it was meant
    // for.
    ControlWorkQueue::projectReplacing();
    const LoadingScope loading(m_loading);

    qCDebug(lcMsg).noquote() << "Loading project:" << path;
    emit startedLoadingNewProject();

    QString file = path;
    if (!(m_context && m_context->agentLoadOnce()) && m_hooks.checkAutosaveForFile) {
        const QString backup = m_hooks.checkAutosaveForFile(path);
        if (!backup.isEmpty())
            file = backup;
    }
    // The system asked the program to end while the backup question was
    // open: its answer was no choice of the user's, and the program is
    // going anyway. The project stays as it was; the backup stays on disk.
    if (m_context && m_context->endRequested()) {
        qCDebug(lcMsg).noquote() << "Loading stopped, the program is ending:" << path;
        emit loadRefused();
        return false;
    }

    ProjectLoadTimes times;
    QElapsedTimer phase;
    phase.start();
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        qCWarning(lcMsg) << "Reading the project file is failed.";
        emit loadRefused();
        AskUser::warning(m_context ? m_context->mainWindow() : nullptr, QStringLiteral("Loading..."),
                         QStringLiteral("Reading the project file is failed. Access deny."));
        return false;
    }
    // The whole file is read first: the body is checked in full before it
    // replaces anything, and a read error is a refusal like any damage.
    const QByteArray bytes = device.readAll();
    const bool readFailed = device.error() != QFileDevice::NoError;
    device.close();
    times.read = phase.nsecsElapsed();

    m_busy = true;
    // Unbuffered: the file is in memory already, and a read buffer would copy
    // every byte once more on its way to the readers.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    QString tag;
    in >> tag;
    if (readFailed || in.status() != QDataStream::Ok || tag != QLatin1String(fileTag))
        return openedFileRefused(QString::fromLatin1(corruptedText));
    qint32 versionWord = 0;
    in >> versionWord;
    if (in.status() != QDataStream::Ok)
        return openedFileRefused(QString::fromLatin1(corruptedText));
    const quint32 version = quint32(versionWord);
    if (version > FormatVersion)
        return openedFileRefused(QString::fromLatin1(newerText));
    phase.restart();
    restoreInstallNs = 0;
    if (!restore(in, version, 0))
        return openedFileRefused(QString::fromLatin1(corruptedText));
    EditQuestion::projectReplaced();
    ControlWorkQueue::projectReplaced();
    times.install = restoreInstallNs;
    times.items = phase.nsecsElapsed() - times.install;
    phase.restart();

    if (m_primitives.isEmpty()) {
        QMutexLocker lock(renderLock());
        insertItemLocked(makeDefaultSlice());
        reorder();
    }
    m_loadedFileName = file;
    m_untitled = false;
    if (rememberFolder && m_context)
        m_context->startParameters().insert(QStringLiteral("projectfolder"), QFileInfo(file).absolutePath());
    setCaption(loadedFileName());
    if (m_hooks.refreshAutosaveFileName)
        m_hooks.refreshAutosaveFileName();

    finishLoad();
    m_busy = false;
    times.finish = phase.nsecsElapsed();
    phase.restart();
    takeFirstHistoryState();
    // Work restored from a backup is not in the project's file yet: closing
    // asks whether to save it, as after an edit. So is a hidden backup
    // opened by its own name: the project became the file it is the backup
    // of.
    if (file != path || m_loadedFileName != file)
        m_saved = false;
    times.history = phase.nsecsElapsed();
    lastLoadTimes = times;
    qCDebug(lcMsg).noquote() << QStringLiteral("Project loaded: %1 items; ms: read %2, items %3, install %4, "
                                               "finish %5, history %6")
                                    .arg(m_primitives.size())
                                    .arg(times.read / 1e6, 0, 'f', 1)
                                    .arg(times.items / 1e6, 0, 'f', 1)
                                    .arg(times.install / 1e6, 0, 'f', 1)
                                    .arg(times.finish / 1e6, 0, 'f', 1)
                                    .arg(times.history / 1e6, 0, 'f', 1);
    return true;
}
