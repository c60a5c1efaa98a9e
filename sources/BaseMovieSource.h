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
    virtual QString currentTimecode() const = 0;
    virtual int decoderAcceleration() const = 0;
    virtual void pause() = 0;
    virtual void unpause() = 0;
    virtual bool canStepFrames() const { return false; }
    virtual void nextFrame() {}
    virtual void previousFrame() {}
    virtual void changeFile(QWidget *parent);
    virtual void removeSource();

    void load() override;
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

    // Asks for a movie file and makes a source of that type from it; null
    // when cancelled or refused.
    static AreaSource *createFromFileDialog(QWidget *parent, int type, WorkContext *context);
    // The hub of this source's host (null in tests without one).
    WorkContext *workContext() const;

signals:
    void timecodeChange(const QString &timecode);

public slots:
    virtual void loadingComplete();
    virtual void loadingFailed();

protected:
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
