#pragma once

#include "model/AreaSource.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QVariant>

class ClockAbstractBase;
class MovieParameter;
class QWidget;
class WorkContext;
namespace SelectedSlices {
class Kept;
}

// The base of every source that plays a time-based medium (movie, audio,
// capture device): the file check with the project's lost-media resolution,
// the load states and failures, the "Resume mode", the large preview for the
// movie editor and the transport that editors, the transport popup and the
// sync items drive.
//
// GUI thread.
class BaseMovieSource : public AreaSource
{
    Q_OBJECT
public:
    static constexpr int LargePreviewWidth = 432;
    static constexpr int LargePreviewHeight = 302;
    enum ResumeMode { FromBeginning = 0, FromLastPosition = 1, RandomPosition = 2 };

    BaseMovieSource(SourceHost *host, const QString &path, const QString &id,
                    const QHash<QString, QVariant> &options);
    ~BaseMovieSource() override;

    // Transport and what the editors read.
    virtual MovieParameter *movieParameter() const = 0;
    virtual QString filePath() const { return m_filePath; }
    virtual void setStartPosition(qint64 ms) = 0;
    virtual void setStopPosition(qint64 ms) = 0;
    virtual void seekPercent(float percent) = 0;
    virtual void seek(qint64 ms) = 0;
    virtual float frameRate() const = 0;
    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;
    // hh:mm:ss of the elapsed time, or "Loading..." until the player has
    // opened the medium.
    virtual QString currentTimecode() const;
    virtual int decoderAcceleration() const = 0;
    virtual void pause() = 0;
    virtual void unpause() = 0;
    virtual bool canStepFrames() const { return false; }
    virtual void nextFrame() {}
    virtual void previousFrame() {}
    virtual void changeFile(QWidget *parent);
    virtual void removeSource();

    void load() override;
    // The file's name.
    QString caption() const override;
    QList<Parameter *> parameters() override;
    // The time readings: a medium of known length (seekable, longer than
    // zero) counts inside its play range; one that is not seekable falls back
    // to the source's own duration and elapsed time.
    bool isSeekable() const override;
    qint64 durationMs() const override;
    qint64 lengthMs() const override;
    qint64 elapsedMs() const override;
    qint64 positionMs() const override;
    bool isLoaded() const override { return m_loaded; }
    bool isLoading() const override { return m_loading; }
    bool isFailed() const override { return m_failed || m_fileMissing; }
    void unload() override { m_loaded = false; }
    int audioMode() const override { return hasAudio() ? 2 : 1; }
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;

    bool noFile() const { return m_noFile; }
    bool fileFound() const { return m_fileFound; }
    bool fileMissing() const { return m_fileMissing; }
    QPixmap largePreview() const { return m_largePreview; }
    bool previewPending() const { return m_previewPending; }
    ClockAbstractBase *playbackClock() const { return m_playbackClock; }
    SelectorParameter *resumeModeParameter() const { return m_resumeMode; }
    int resumeMode() const;
    void setResumeMode(int mode);

    // Time-line text: hh:mm:ss/ff (frame in the second), hh:mm:ss.mmm,
    // hh:mm:ss or hh:mm.
    QString timecodeText(qint64 ms, bool withFrames, bool withSeconds, bool withFraction) const;
    // The large preview (unless kept) and the small one from the image.
    void setMoviePreview(const QImage &image, bool keepLargePreview);
    // The random resume position inside the movie parameter's play range.
    qint64 randomResumePosition() const;

    // Asks for a movie file ("Open video file..."); empty when cancelled.
    static QString askFile(QWidget *parent);
    // Asks for a movie file and makes a source of that type from it; null
    // when cancelled or refused.
    static AreaSource *createFromFileDialog(QWidget *parent, int type, WorkContext *context);
    // Asks for a movie file and gives it, as a new source of that type, to
    // the slices selected when the picker opened, those of them still in
    // the project after the answer (the show goes on meanwhile). Null when
    // cancelled, refused or when none of the slices is left; that last case
    // is logged and its text handed to said.
    static AreaSource *attachFromFileDialog(QWidget *parent, int type, WorkContext *context,
                                            QString *said = nullptr);
    // The same for the slices kept (a menu's, opened for them).
    static AreaSource *attachFromFileDialog(QWidget *parent, int type, WorkContext *context,
                                            const SelectedSlices::Kept &kept, QString *said);
    // The hub of this source's host (null in tests without one).
    WorkContext *workContext() const;

private:
    static void tellNoneLeft(const QString &purpose, QString *said);

public:

signals:
    void timecodeChange(const QString &timecode);

public slots:
    // Hands the movie parameter's volume to the player.
    virtual void putVolume() {}
    virtual void loadingComplete();
    virtual void loadingFailed();

protected:
    // What the player says of the medium's time; all false and zero while
    // there is no player (and while the source is made or taken down).
    struct PlayerTime
    {
        bool open = false;     // a player exists
        bool loaded = false;   // it has opened the medium
        bool seekable = false;
        qint64 length = 0;     // the medium's length
        qint64 at = 0;         // the position the source shows
    };
    virtual PlayerTime playerTime() const { return {}; }
    // The same read from a player of either media layer.
    template <typename Player>
    static PlayerTime playerTimeOf(const Player *player)
    {
        PlayerTime time;
        if (!player)
            return time;
        time.open = true;
        time.loaded = player->isLoaded();
        time.seekable = player->isSeekable();
        time.length = player->duration();
        time.at = player->position();
        return time;
    }

    // The movie parameter every such source shows first, its group collapsed.
    MovieParameter *makeMovieParameter(const QString &groupCaption);
    // Whether the program is closing (nothing is started or sent then).
    bool isClosing() const;
    // The transport command to the other copies of this playback.
    void sendSync(int command, qint64 value);
    // The project's master volume and mute reach putVolume; leaveProject
    // takes this source off the project's signals.
    void followProjectVolume();
    void leaveProject();
    void setPreviewPending(bool pending) { m_previewPending = pending; }
    void setPlaybackClock(ClockAbstractBase *clock) { m_playbackClock = clock; }

    QString m_filePath;

private:
    bool m_noFile = false;
    bool m_fileFound = false;
    bool m_fileMissing = false;
    bool m_failed = false;
    QPixmap m_largePreview;
    bool m_loaded = false;
    bool m_loading = false;
    ClockAbstractBase *m_playbackClock = nullptr; // owned by the subclass
    SelectorParameter *m_resumeMode = nullptr;
    bool m_previewPending = false;
};
