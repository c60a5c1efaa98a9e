#include "widgets/TimeLineControlPopup.h"

#include "model/ActionReason.h"
#include "sources/BaseMovieSource.h"
#include "sources/DeckSource.h"
#include "sources/MovieParameter.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/Slider.h"
#include "widgets/TouchTimeLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char *const PlayImage = ":/img/images/play.png";
const char *const PauseImage = ":/img/images/pause.png";
constexpr int PlayScheme = 6;

DeckSource *deckOf(BaseMovieSource *movie)
{
    return qobject_cast<DeckSource *>(movie ? movie->parentDeck() : nullptr);
}

} // namespace

TimeLineControlPopup::TimeLineControlPopup(QWidget *parent)
    : PopupWindow(parent)
{
    // The panel stays open while the operator works elsewhere (it closes
    // only on a press outside it): a grab would take every key the
    // application receives, and Return typed anywhere would press the
    // focused transport button.
    setGrabsKeyboard(false);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    m_timeLine = new TouchTimeLine(this);
    layout->addWidget(m_timeLine);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeButton(":/img/images/beginLoop.png", 1, &TimeLineControlPopup::beginLoopClicked));
    row->addWidget(makeButton(":/img/images/endLoop.png", 1, &TimeLineControlPopup::endLoopClicked));
    row->addWidget(makeButton(":/img/images/resetLoop.png", 2, &TimeLineControlPopup::resetLoopClicked));
    row->addSpacing(4);
    row->addWidget(makeButton(":/img/images/toStart.png", 6, &TimeLineControlPopup::beginClicked));
    m_prevButton = makeButton(":/img/images/prevframe.png", 6, &TimeLineControlPopup::prevClicked);
    m_playButton = makeButton(PlayImage, PlayScheme, &TimeLineControlPopup::togglePlayClicked);
    m_nextButton = makeButton(":/img/images/nextframe.png", 6, &TimeLineControlPopup::nextClicked);
    row->addWidget(m_prevButton);
    row->addWidget(m_playButton);
    row->addWidget(m_nextButton);
    row->addSpacing(4);

    m_volumeSlider = new Slider(this, nullptr, tr("Volume"));
    m_volumeSlider->setFixedSize(184, 22);
    m_volumeSlider->setMinimum(0);
    m_volumeSlider->setMaximum(100);
    m_volumeSlider->updateStep();
    row->addWidget(m_volumeSlider, 0, Qt::AlignBottom);
    row->addStretch(100);
    m_fpsLabel = new QLabel(this);
    m_fpsLabel->setStyleSheet(QStringLiteral("QLabel{color: #888888; font-size: 12px;}"));
    row->addWidget(m_fpsLabel, 0, Qt::AlignBottom | Qt::AlignRight);
    layout->addLayout(row);

    setAutoFillBackground(true);
    setFixedSize(Width, Height);
    setContentsMargins(8, 8, 8, 8);

    connect(m_timeLine, &TouchTimeLine::selectionChanged, this, [this] {
        if (!m_movie)
            return;
        MovieParameter *parameter = m_movie->movieParameter();
        parameter->setStartPosition(m_timeLine->selectionBegin());
        parameter->setStopPosition(m_timeLine->selectionEnd());
    });
    connect(m_volumeSlider, &Slider::value_change, this, [this](Slider *slider) {
        if (m_movie)
            m_movie->movieParameter()->setVolume(float(slider->value()));
    });
}

ButtonWidget *TimeLineControlPopup::makeButton(const char *image, int scheme, void (TimeLineControlPopup::*slot)())
{
    auto *button = new ButtonWidget(QString(), this, IconStylizer::get(QLatin1String(image), scheme), nullptr, nullptr);
    button->setMinimumWidth(46);
    connect(button, &ButtonWidget::clicked, this, slot);
    return button;
}

void TimeLineControlPopup::attachMovie(BaseMovieSource *movie)
{
    if (movie == m_movie)
        return;
    if (m_movie)
        disconnect(m_movie, nullptr, this, nullptr);
    m_movie = movie;
    if (!m_movie)
        return;
    MovieParameter *parameter = m_movie->movieParameter();
    m_timeLine->setSource(m_movie);
    m_timeLine->setSelectionBegin(parameter->startPosition());
    m_timeLine->setSelectionEnd(parameter->stopPosition());
    if (m_movie->hasAudio()) {
        m_volumeSlider->setEnabled(true);
        m_volumeSlider->setValueDirect(parameter->volume());
    } else {
        m_volumeSlider->setValueDirect(0);
        m_volumeSlider->setEnabled(false);
    }
    m_prevButton->setEnabled(m_movie->hasVideo());
    m_nextButton->setEnabled(m_movie->hasVideo());
    refreshPlayEnabled();
    m_timeLine->updatePosition();
    connect(m_movie, &BaseMovieSource::timecodeChange, this, &TimeLineControlPopup::timecodeUpdate,
            Qt::UniqueConnection);
    connect(m_movie, &AreaSource::stateChanged, this, &TimeLineControlPopup::refreshStatus, Qt::UniqueConnection);
    connect(m_movie, &AreaSource::removing, this, &TimeLineControlPopup::detachMovie, Qt::UniqueConnection);
    refreshStatus();
}

void TimeLineControlPopup::refreshPlayEnabled()
{
    // A deck plays only its current item.
    if (DeckSource *deck = deckOf(m_movie))
        m_playButton->setEnabled(deck->currentItem() == m_movie);
}

void TimeLineControlPopup::showUnder(QWidget *anchor, bool centred)
{
    if (!m_movie || !anchor)
        return;
    QWidget *top = parentWidget() ? parentWidget() : anchor->window();
    QPoint at;
    if (centred) {
        const QPoint left = anchor->mapTo(top, anchor->rect().bottomLeft());
        const QPoint right = anchor->mapTo(top, anchor->rect().bottomRight());
        const int y = qRound((left.y() + right.y()) / 2.0);
        const int cx = qRound((left.x() + right.x()) / 2.0);
        const int width = qMin(Width, top->width());
        setFixedWidth(width);
        int x = cx - width / 2;
        const int rightEdge = top->width() - 1;
        if (cx + width / 2 > rightEdge)
            x = rightEdge - width;
        else if (x < 0)
            x = 0;
        at = QPoint(x, y);
    } else {
        at = anchor->mapTo(top, anchor->rect().bottomLeft());
    }
    move(at);
    show();
    raise();

    MovieParameter *parameter = m_movie->movieParameter();
    m_timeLine->setSelectionBegin(parameter->startPosition());
    m_timeLine->setSelectionEnd(parameter->stopPosition());
    m_volumeSlider->setValueDirect(m_movie->hasAudio() ? parameter->volume() : 0);
    refreshPlayEnabled();
    refreshStatus();
    m_playButton->setFocus(Qt::OtherFocusReason);
    m_timeLine->clearHover();
}

void TimeLineControlPopup::refreshStatus()
{
    const bool playing = m_movie && m_movie->isPlaying();
    IconStylizer *icon = IconStylizer::get(QLatin1String(playing ? PauseImage : PlayImage), PlayScheme);
    if (m_playButton->setNormalIcon(icon))
        m_playButton->repaint();
}

void TimeLineControlPopup::detachMovie()
{
    attachMovie(nullptr);
}

void TimeLineControlPopup::timecodeUpdate()
{
    if (!isVisible() || !m_movie)
        return;
    m_timeLine->updatePosition();
    m_fpsLabel->setText(QStringLiteral("Decode FPS: <b>%1</b>").arg(m_movie->decodeFps(), 4, 'f', 1));
}

bool TimeLineControlPopup::beforeCommand()
{
    if (!m_movie)
        return false;
    if (DeckSource *deck = deckOf(m_movie))
        deck->syncCommand();
    return true;
}

void TimeLineControlPopup::togglePlayClicked()
{
    if (!beforeCommand())
        return;
    if (m_movie->isPlaying())
        m_movie->pause();
    else
        m_movie->unpause();
    refreshStatus();
}

void TimeLineControlPopup::beginClicked()
{
    if (beforeCommand())
        m_movie->toStart(ActionReason::Operator);
}

void TimeLineControlPopup::nextClicked()
{
    if (!beforeCommand())
        return;
    if (m_movie->canStepFrames())
        m_movie->nextFrame();
    else
        m_movie->seek(m_movie->elapsedMs() + StepWithoutFramesMs);
}

void TimeLineControlPopup::prevClicked()
{
    if (!beforeCommand())
        return;
    if (m_movie->canStepFrames()) {
        m_movie->previousFrame();
        return;
    }
    // Less than a second in: to the start, never before it.
    m_movie->seek(qMax<qint64>(0, m_movie->elapsedMs() - StepWithoutFramesMs));
}

void TimeLineControlPopup::beginLoopClicked()
{
    if (!m_movie)
        return;
    const qint64 at = m_movie->elapsedMs();
    // A begin after the loop's end swaps the two ends: the old end becomes
    // the begin and this time the end, and the movie keeps both as shown. A
    // stop of -1 (to the end of the media) stays until an end is set.
    const bool swapped = at > m_timeLine->selectionEnd();
    m_timeLine->setSelectionBegin(at);
    if (swapped && m_movie->movieParameter()->stopPosition() != -1)
        storeSelection();
    else
        m_movie->movieParameter()->setStartPosition(m_timeLine->selectionBegin());
}

void TimeLineControlPopup::endLoopClicked()
{
    if (!m_movie)
        return;
    const qint64 at = m_movie->elapsedMs();
    // An end before the loop's begin swaps the two ends likewise.
    const bool swapped = at < m_timeLine->selectionBegin();
    m_timeLine->setSelectionEnd(at);
    if (swapped)
        storeSelection();
    else
        m_movie->movieParameter()->setStopPosition(m_timeLine->selectionEnd());
}

void TimeLineControlPopup::storeSelection()
{
    MovieParameter *parameter = m_movie->movieParameter();
    const qint64 begin = m_timeLine->selectionBegin();
    const qint64 end = m_timeLine->selectionEnd();
    // The end that widens the range goes first, so that the movie never
    // holds a range its position lies outside on the way (it would rewind to
    // the start).
    if (end > parameter->stopPosition()) {
        parameter->setStopPosition(end);
        parameter->setStartPosition(begin);
    } else {
        parameter->setStartPosition(begin);
        parameter->setStopPosition(end);
    }
}

void TimeLineControlPopup::resetLoopClicked()
{
    if (!m_movie)
        return;
    MovieParameter *parameter = m_movie->movieParameter();
    parameter->setStartPosition(0);
    parameter->setStopPosition(m_movie->lengthMs());
    m_timeLine->setSelectionBegin(parameter->startPosition());
    m_timeLine->setSelectionEnd(parameter->stopPosition());
}
