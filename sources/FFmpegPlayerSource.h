#pragma once

#include "sources/BaseMovieSource.h"

#include <QHash>
#include <QVariant>

class MediaPlayer;

// The base of the sources that play through the media layer's player (the
// FFmpeg movie and the audio file): the player's signals, the play range, the
// volume and the transport both share. What differs (the movie's first frame
// and frame lock, the audio's start before load) stays with each source.
//
// GUI thread, except stopPositionReached (the player's thread).
class FFmpegPlayerSource : public BaseMovieSource
{
    Q_OBJECT
public:
    using Options = QHash<QString, QVariant>;

    FFmpegPlayerSource(SourceHost *host, const QString &path, const QString &id, const Options &options);

    MediaPlayer *player() const { return m_player; }
    Options options() const { return m_options; }
    MovieParameter *movieParameter() const override { return m_movieParameter; }

    bool isPlaying() const override;
    bool hasAudio() const override;
    void setOpacity(float opacity) override;
    void seekPercent(float percent) override;
    void pause() override;

    // Where a stop leaves the player under the "Resume mode".
    virtual void afterStopState() = 0;
    virtual void toRandom() = 0;

public slots:
    void putVolume() override;
    void positionChanged(qint64 ms);
    virtual void startPositionReached() = 0;
    // The player's thread.
    virtual void stopPositionReached() = 0;

protected:
    PlayerTime playerTime() const override;
    // Connects the player's signals (those of a player since replaced are
    // ignored) and sets the playback both sources use: no repeat, normal
    // speed, a buffer of that many milliseconds.
    void connectPlayer(int bufferMs);
    // The movie parameter's play range onto the player once the medium is
    // open (a new movie's range ends at its end); true when it seeks to a
    // start past the beginning.
    bool applyPlayRange();
    // What every start does once the player can play: the sync items hear
    // of the range end, the resume rule applies, and the player runs.
    void playFrom(ActionReason::Type reason);
    // The player halts and the resume rule places it.
    void halt(ActionReason::Type reason);
    // The player runs on after a pause.
    void resumePlayer();
    // Ends the player and its playback clock.
    void dropPlayer();
    void rewindIfOutsideRange();
    // Whether the end of the play range ends this source's turn.
    bool rangeEndStops() const;

    MediaPlayer *m_player = nullptr; // owned (child)
    // Made by the source itself: the parameter is named after its type.
    MovieParameter *m_movieParameter = nullptr;
    Options m_options;
};
