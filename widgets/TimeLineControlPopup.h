#pragma once

#include "sources/BaseMovieSource.h"
#include "widgets/PopupWindow.h"

#include <QPointer>

class ButtonWidget;
class QLabel;
class Slider;
class TouchTimeLine;

// The floating transport panel of one movie: its time line with the loop
// selection and the play position, the loop, to-start, frame-step and
// play/pause buttons, a "Volume" slider and the decode rate. Every command
// goes straight to the movie and its MovieParameter; a movie in a deck tells
// its deck first. The panel keeps no playback state of its own and lets go
// of a movie that is removed. GUI thread only.
class TimeLineControlPopup : public PopupWindow
{
    Q_OBJECT
public:
    static constexpr int Width = 800;
    static constexpr int Height = 128;
    // Previous and next move this far on a movie that cannot step frames.
    static constexpr qint64 StepWithoutFramesMs = 1000;

    explicit TimeLineControlPopup(QWidget *parent);

    BaseMovieSource *movie() const { return m_movie; }
    void attachMovie(BaseMovieSource *movie);
    void showUnder(QWidget *anchor, bool centred);

    TouchTimeLine *timeLine() const { return m_timeLine; }
    Slider *volumeSlider() const { return m_volumeSlider; }
    QLabel *fpsLabel() const { return m_fpsLabel; }
    ButtonWidget *prevButton() const { return m_prevButton; }
    ButtonWidget *playButton() const { return m_playButton; }
    ButtonWidget *nextButton() const { return m_nextButton; }

public slots:
    void refreshStatus();
    void detachMovie();
    void timecodeUpdate();
    void nextClicked();
    void prevClicked();
    void beginClicked();
    void togglePlayClicked();
    void beginLoopClicked();
    void endLoopClicked();
    void resetLoopClicked();

private:
    ButtonWidget *makeButton(const char *image, int scheme, void (TimeLineControlPopup::*slot)());
    // The deck hook; true when the movie may be driven at all.
    bool beforeCommand();
    void refreshPlayEnabled();
    // The time line's selection into the movie parameter, both ends.
    void storeSelection();

    TouchTimeLine *m_timeLine = nullptr;
    QPointer<BaseMovieSource> m_movie;
    Slider *m_volumeSlider = nullptr;
    QLabel *m_fpsLabel = nullptr;
    ButtonWidget *m_prevButton = nullptr;
    ButtonWidget *m_playButton = nullptr;
    ButtonWidget *m_nextButton = nullptr;
};
