/*
 * Holds what sources of timed media share: the file check, the load states, the time readings,
 * saving and the choice of a new file. load() resolves the file and either goes on to the area
 * source or ends in loadingFailed(); a subclass reports an opened medium through
 * loadingComplete(). The time readings go through playerTime() and fall back to the area source's
 * values when the player cannot give them. The program runs on while a file picker is open, so the
 * functions that attach a new source look again at the slices before they change anything.
 */
#include "sources/BaseMovieSource.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/ProjectMedia.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "model/sync/SyncItemBase.h"
#include "platform/media/PlayRange.h"
#include "sources/MovieParameter.h"
#include "sources/SelectedSlices.h"
#include "sources/SourcesFactory.h"

#include <QDataStream>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>

namespace {

const char FailedPicture[] = ":/img/images/movieLoadFailed.png";

// The failure picture; drawn here when the resource is absent.
QImage failurePicture()
{
    QImage image(QString::fromLatin1(FailedPicture));
    if (!image.isNull())
        return image;
    image = QImage(BaseMovieSource::LargePreviewWidth, BaseMovieSource::LargePreviewHeight,
                   QImage::Format_ARGB32);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(200, 40, 40), 12));
    const int w = image.width();
    const int h = image.height();
    // Two diagonals across the middle third: at 432 by 302 they run from (144, 75) to (288, 226)
    // and from (288, 75) to (144, 226).
    painter.drawLine(w / 3, h / 4, 2 * w / 3, 3 * h / 4);
    painter.drawLine(2 * w / 3, h / 4, w / 3, 3 * h / 4);
    return image;
}

} // namespace

BaseMovieSource::BaseMovieSource(SourceHost *host, const QString &path, const QString &id,
                                 const QHash<QString, QVariant> &options)
    : AreaSource(host, path, id)
    , m_filePath(path)
    , m_noFile(options.value(QStringLiteral("NOFILE")).toBool())
{
    m_ghostable = false;
    int defaultMode = FromLastPosition;
    if (WorkContext *context = workContext()) {
        if (Project *project = context->project())
            defaultMode = project->properties().intValue(QStringLiteral("PBDEF_RESUME"), FromLastPosition);
    }
    // A project value outside 0 to 2 counts as the last position: both -1 and 3 become 1.
    if (defaultMode < FromBeginning || defaultMode > RandomPosition)
        defaultMode = FromLastPosition;
    // The order must match ResumeMode, because the selector's index is read back as the mode: the
    // third entry, index 2, is RandomPosition.
    const QStringList cases = {QStringLiteral("From the beginning"), QStringLiteral("From last position"),
                               QStringLiteral("Random position")};
    m_resumeMode = new SelectorParameter(QStringLiteral("Resume mode"), true, defaultMode, cases,
                                         [this](const QVariant &) { emit stateChanged(); });
    m_resumeMode->setStartsGroup(true);
    m_resumeMode->setGroupCaption(QStringLiteral("Playback"));
    m_resumeMode->setGroupCollapsed(true);
    // The resume mode opens the "Playback" group, so the end behavior starts none of its own.
    endBehaviorParameter()->setStartsGroup(false);
    durationParameter()->setDoubleValue(0.0);
    durationParameter()->setMaximum(86400.0);
}

BaseMovieSource::~BaseMovieSource()
{
    delete m_resumeMode;
}

WorkContext *BaseMovieSource::workContext() const
{
    return m_host ? m_host->workContext() : nullptr;
}

int BaseMovieSource::resumeMode() const
{
    return m_resumeMode->toInt();
}

void BaseMovieSource::setResumeMode(int mode)
{
    // Setting the mode it already has does nothing, so no stateChanged() follows.
    if (mode != resumeMode())
        m_resumeMode->setIntValue(mode);
}

MovieParameter *BaseMovieSource::makeMovieParameter(const QString &groupCaption)
{
    auto *parameter = new MovieParameter(this);
    parameter->setGroupCaption(groupCaption);
    parameter->setStartsGroup(true);
    parameter->setGroupCollapsed(true);
    // putVolume() is virtual, so the connection reaches the subclass's version. The caller takes
    // over the returned parameter; the audio source deletes its own in its destructor.
    connect(parameter, &MovieParameter::volumeChanged, this, &BaseMovieSource::putVolume);
    return parameter;
}

bool BaseMovieSource::isClosing() const
{
    WorkContext *context = workContext();
    return context && context->isClosing();
}

void BaseMovieSource::sendSync(int command, qint64 value)
{
    if (SyncItemBase *item = syncItem())
        item->sendCommand(command, value, -1);
}

void BaseMovieSource::followProjectVolume()
{
    WorkContext *context = workContext();
    if (context && context->project()) {
        // Each call adds new connections. leaveProject() must come between two calls, or
        // putVolume() would run twice for one change.
        connect(context->project(), &Project::volumeChanged, this, &BaseMovieSource::putVolume);
        connect(context->project(), &Project::audioMuteChanged, this, &BaseMovieSource::putVolume);
    }
}

void BaseMovieSource::leaveProject()
{
    if (WorkContext *context = workContext()) {
        // Cuts every connection from the project to this source, not just those for volume and
        // mute.
        if (Project *project = context->project())
            project->disconnect(this);
    }
}

QString BaseMovieSource::caption() const
{
    return QFileInfo(filePath()).fileName();
}

QList<Parameter *> BaseMovieSource::parameters()
{
    return {movieParameter()};
}

bool BaseMovieSource::isSeekable() const
{
    const PlayerTime player = playerTime();
    return player.open && player.seekable;
}

qint64 BaseMovieSource::durationMs() const
{
    const PlayerTime player = playerTime();
    // The length of the play range, not of the medium: a range from 5000 to 65000 ms gives 60000,
    // while lengthMs() still returns the whole length.
    if (player.open && player.seekable && player.length > 0)
        return movieParameter()->stopPosition() - movieParameter()->startPosition();
    return AreaSource::durationMs();
}

qint64 BaseMovieSource::lengthMs() const
{
    const PlayerTime player = playerTime();
    if (player.open && player.seekable && player.length > 0)
        return player.length;
    return AreaSource::lengthMs();
}

qint64 BaseMovieSource::elapsedMs() const
{
    const PlayerTime player = playerTime();
    // Unlike the other readings this one needs no known length: the player's position counts even
    // when its length is 0.
    if (player.open && player.seekable)
        return player.at;
    return AreaSource::elapsedMs();
}

qint64 BaseMovieSource::positionMs() const
{
    const PlayerTime player = playerTime();
    // Counts from the start of the play range: a player at 12000 ms with a start of 5000 gives
    // 7000. The result is negative while the player stands before the start.
    if (player.open && player.seekable && player.length > 0)
        return player.at - movieParameter()->startPosition();
    return elapsedMs();
}

QString BaseMovieSource::currentTimecode() const
{
    const PlayerTime player = playerTime();
    if (player.open && player.loaded)
        return formatHms(elapsedMs());
    return QStringLiteral("Loading...");
}

void BaseMovieSource::load()
{
    // The states are reset before the file check, because loadingFailed() may set them again
    // within this call.
    m_loading = true;
    m_loaded = false;
    // A new attempt: an earlier failure no longer stands in its way.
    m_failed = false;
    // With the NOFILE option the path is not looked up and counts as found.
    if (m_noFile) {
        m_fileFound = true;
        m_fileMissing = false;
    } else {
        WorkContext *context = workContext();
        m_fileFound = ProjectMedia::resolveMissingMedia(context ? context->project() : nullptr, m_filePath, this);
        m_fileMissing = !m_fileFound;
        if (m_fileMissing) {
            // m_fileMissing is already set here, so loadingFailed() opens no notice. The return
            // skips the area source's load, and a subclass learns of the failure from fileFound().
            loadingFailed();
            return;
        }
    }
    AreaSource::load();
}

void BaseMovieSource::loadingComplete()
{
    // The states change before the sync item and the listeners are told, so that they find the
    // source loaded when they ask.
    m_loaded = true;
    m_loading = false;
    if (SyncItemBase *item = syncItem())
        item->deviceModeChanged();
    emit stateChanged();
}

void BaseMovieSource::loadingFailed()
{
    m_loaded = false;
    m_loading = false;
    m_ghostable = false;
    m_failed = true;
    // The states and the failure picture are in place before the notice opens, because the program
    // goes on and may read them meanwhile.
    setMoviePreview(failurePicture(), false);
    // A missing file, or a source made without one, fails without a notice; isFailed() and the
    // picture still show it.
    if (!m_noFile && !m_fileMissing) {
        WorkContext *context = workContext();
        // The notice asks nothing: the show and its control desk go on while
        // it is open, and an undo or a new source may delete this one
        // meanwhile. What comes after the notice looks first.
        const QPointer<BaseMovieSource> self(this);
        AskUser::critical(context ? context->mainWindow() : nullptr, QStringLiteral("Source"),
                          QStringLiteral("The file [") + filePath() + QStringLiteral("] loading is failed"),
                          QMessageBox::Ok);
        if (!self)
            return;
    }
    emit stateChanged();
}

void BaseMovieSource::setMoviePreview(const QImage &image, bool keepLargePreview)
{
    // The image is fitted inside the box with its proportions kept: 1920 by 1080 becomes 432 by
    // 243.
    if (!keepLargePreview)
        m_largePreview = QPixmap::fromImage(image.scaled(LargePreviewWidth, LargePreviewHeight,
                                                         Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setPreviewImage(image);
    m_previewPending = false;
}

qint64 BaseMovieSource::randomResumePosition() const
{
    const MovieParameter *p = movieParameter();
    if (!p)
        return 0;
    QRandomGenerator *random = QRandomGenerator::global();
    // C++ leaves open in which order the three generate() calls run; that does no harm, as each
    // only supplies a random number.
    return PlayRange::randomPosition(p->startPosition(), p->stopPosition(), random->generate(),
                                     random->generate(), random->generate());
}

QString BaseMovieSource::timecodeText(qint64 ms, bool withFrames, bool withSeconds, bool withFraction) const
{
    // ms must not be negative: the cast would turn -1 into a huge number of hours. For example
    // 3723480 ms splits into 1 h, 2 min, 3 s and 480 ms.
    const quint64 t = quint64(ms);
    const quint64 h = t / 3600000;
    const quint64 m = t / 60000 % 60;
    const quint64 s = t / 1000 % 60;
    const quint64 f = t % 1000;
    const QLatin1Char zero('0');
    // The flags are tested from coarse to fine, so a false withSeconds gives hh:mm whatever the
    // other two say.
    if (!withSeconds)
        return QStringLiteral("%1:%2").arg(h, 2, 10, zero).arg(m, 2, 10, zero);
    if (!withFraction)
        return QStringLiteral("%1:%2:%3").arg(h, 2, 10, zero).arg(m, 2, 10, zero).arg(s, 2, 10, zero);
    if (!withFrames)
        return QStringLiteral("%1:%2:%3.%4")
            .arg(h, 2, 10, zero)
            .arg(m, 2, 10, zero)
            .arg(s, 2, 10, zero)
            .arg(f, 2, 10, zero);
    const float rate = frameRate();
    quint64 frame = f;
    // At 25 frames a second the period is 40 ms, so 480 ms is frame 12 and the example reads
    // 01:02:03/12. With a rate of 0, as audio has, or above 1000 the milliseconds stay in place of
    // a frame; the second check prevents a division by zero.
    if (rate > 0) {
        const quint64 period = quint64(1000.0f / rate);
        if (period > 0)
            frame = f / period;
    }
    return QStringLiteral("%1:%2:%3/%4")
        .arg(h, 2, 10, zero)
        .arg(m, 2, 10, zero)
        .arg(s, 2, 10, zero)
        .arg(frame, 2, 10, zero);
}

void BaseMovieSource::store(QDataStream &stream) const
{
    // restore() reads in this same order: area part, movie parameter, resume mode. A change here
    // needs a new stream version there.
    AreaSource::store(stream);
    movieParameter()->save(stream);
    m_resumeMode->save(stream);
}

bool BaseMovieSource::restore(QDataStream &stream, quint32 version)
{
    if (version >= MovieParameter::MillisecondsVersion) {
        if (!AreaSource::restore(stream, version))
            return false;
        if (!movieParameter()->load(stream, version))
            return false;
        m_resumeMode->load(stream);
        // The status also covers the resume mode, whose load is not checked by itself: a stream
        // that ended too early is reported here.
        return stream.status() == QDataStream::Ok;
    }
    // Older streams begin with the movie parameter and hold no area part. Duration and fades are
    // read only from FadeValuesVersion on, and the resume mode keeps the value it had.
    if (!movieParameter()->load(stream, version))
        return false;
    if (version >= FadeValuesVersion) {
        durationParameter()->load(stream);
        fadeInParameter()->load(stream);
        fadeOutParameter()->load(stream);
    }
    return stream.status() == QDataStream::Ok;
}

QString BaseMovieSource::askFile(QWidget *parent)
{
    // A file picker holds nothing of the project: the show goes on while it
    // is open, and its callers look again at what they asked for.
    return askOpenFileName(
        parent, tr("Open video file..."), QString(),
        QStringLiteral("Video files (*.avi *.asf *.mov *.mp4 *.m4v *.wmv *.divx *.mp2 *.mpeg *.mpg *.flv *.mkv "
                       "*.gif *.webm *.ts *.265 *.264);;All files(*.*)"));
}

AreaSource *BaseMovieSource::createFromFileDialog(QWidget *parent, int type, WorkContext *context)
{
    const QString file = askFile(parent);
    if (file.isEmpty() || !context || !context->sourcesFactory())
        return nullptr;
    return context->sourcesFactory()->createAndLoadSource(type, file, QString(), {});
}

AreaSource *BaseMovieSource::attachFromFileDialog(QWidget *parent, int type, WorkContext *context, QString *said)
{
    // The selection is kept here, before the picker opens, so selecting other slices meanwhile
    // does not change where the movie goes.
    return attachFromFileDialog(parent, type, context, SelectedSlices::Kept(context), said);
}

AreaSource *BaseMovieSource::attachFromFileDialog(QWidget *parent, int type, WorkContext *context,
                                                  const SelectedSlices::Kept &kept, QString *said)
{
    const QString purpose = tr("Open video file...");
    const QString file = askFile(parent);
    if (file.isEmpty() || !context || !context->sourcesFactory())
        return nullptr;
    // Looked at before the source is made, so that none is made when no slice is left to take it.
    if (kept.remaining(purpose).isEmpty()) {
        tellNoneLeft(purpose, said);
        return nullptr;
    }
    AreaSource *source = context->sourcesFactory()->createAndLoadSource(type, file, QString(), {});
    if (!source)
        return nullptr;
    // Making the source may have asked something of its own: look again.
    const QList<Area *> slices = kept.remaining(purpose);
    if (slices.isEmpty()) {
        tellNoneLeft(purpose, said);
        return nullptr;
    }
    SelectedSlices::setSource(context, source, slices);
    return source;
}

void BaseMovieSource::tellNoneLeft(const QString &purpose, QString *said)
{
    const QString text = SelectedSlices::noneLeftText(purpose);
    qCWarning(lcMsg).noquote() << text;
    // Callers that pass no place for the text, such as changeFile(), leave the message in the log
    // only.
    if (said)
        *said = text;
}

void BaseMovieSource::changeFile(QWidget *parent)
{
    // Context, type and slices are read before the picker opens, because this source may be
    // deleted while it is open. After the picker this source is reached only through the guarded
    // pointer.
    WorkContext *context = workContext();
    const QPointer<BaseMovieSource> self(this);
    const int type = sourceType();
    const QString purpose = tr("Open video file...");
    const SelectedSlices::Kept kept(context);
    const QString file = askFile(parent);
    if (file.isEmpty() || !context || !context->sourcesFactory())
        return;
    // This movie may have gone while the file was chosen (an undo, another
    // attach, its deck closed): a new one for the slices it left would be
    // a change nobody asked for.
    if (!self || self->isGhost()) {
        qCWarning(lcMsg).noquote() << tr("%1: the movie the file was chosen for is no longer in the project; "
                                         "nothing was changed.")
                                          .arg(purpose);
        return;
    }
    if (kept.remaining(purpose).isEmpty()) {
        tellNoneLeft(purpose, nullptr);
        return;
    }
    // The file is changed by making a new source of the same type and giving it to the slices;
    // this source keeps its own path.
    AreaSource *source = context->sourcesFactory()->createAndLoadSource(type, file, QString(), {});
    if (!source)
        return;
    const QList<Area *> slices = kept.remaining(purpose);
    if (slices.isEmpty()) {
        tellNoneLeft(purpose, nullptr);
        return;
    }
    SelectedSlices::setSource(context, source, slices);
}

void BaseMovieSource::removeSource()
{
    // Read first and kept in a local, so that nothing after emitSelfRemove() touches this source.
    WorkContext *context = workContext();
    if (context && context->project())
        context->project()->selectCurrentOnly();
    emitSelfRemove();
    if (context) {
        context->toolsFocusChanged();
        context->updateCanvas();
    }
}
