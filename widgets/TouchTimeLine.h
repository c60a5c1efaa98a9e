#pragma once

#include "sources/BaseMovieSource.h"
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>


// The 62 px time line of a movie's transport panel. The upper line (y below
// 36) shows a zoomable window of the movie with a time scale, the play
// position and the loop selection with its two handles; a drag there sets the
// selection, Ctrl or the right button seeks, Ctrl+Alt scrubs. The overview
// strip below moves and resizes the window; the wheel zooms about the
// pointer. Times are milliseconds of the attached movie. GUI thread only.
class TouchTimeLine : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LineHeight = 35;
    static constexpr int OverviewTop = 36;
    static constexpr int HandleReachPx = 9;
    static constexpr int DragDeadZonePx = 16;
    static constexpr int MinWindowPx = 66;
    static constexpr int ScrubDelayMs = 60;

    explicit TouchTimeLine(QWidget *parent = nullptr);

    BaseMovieSource *source() const { return m_source; }
    void setSource(BaseMovieSource *source);
    void setSelectionBegin(qint64 ms);
    void setSelectionEnd(qint64 ms);
    void setLoopBeginHere();
    void setLoopEndHere();
    void updatePosition();
    // Forgets which handle the pointer is near.
    void clearHover();

    qint64 viewStart() const { return m_viewStart; }
    qint64 viewEnd() const { return m_viewEnd; }
    qint64 selectionBegin() const { return m_selectionBegin; }
    qint64 selectionEnd() const { return m_selectionEnd; }
    bool selectionValid() const { return m_selectionValid; }
    QRect positionRect() const { return m_positionRect; }

    qint64 viewXToMs(int x) const;
    qint64 overviewXToMs(int x) const;
    int msToViewX(qint64 ms) const;
    int msToOverviewX(qint64 ms) const;

    // The major step of the scale for a window span, and whether its labels
    // show seconds and frames.
    struct ScaleStep
    {
        qint64 majorMs;
        bool seconds;
        bool frames;
    };
    static ScaleStep scaleStep(qint64 spanMs);

signals:
    void selectionChanged();
    void positionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scrub();
    void seekTo(qint64 ms);
    void clearPressState();
    qint64 lengthMs() const;
    void paintScale(QPainter &painter);

    QPointer<BaseMovieSource> m_source;
    qint64 m_viewStart = 0;
    qint64 m_viewEnd = 0;
    qint64 m_pressViewStart = 0;
    qint64 m_pressViewEnd = 0;
    qint64 m_selectionBegin = 0;
    qint64 m_selectionEnd = 0;
    bool m_selectionValid = false;
    bool m_hoverBegin = false;
    bool m_hoverEnd = false;
    bool m_overviewStartHot = false;
    bool m_overviewEndHot = false;
    bool m_overviewBodyHot = false;
    QPointF m_pressPos;
    bool m_pressInLine = false;
    bool m_pressInOverview = false;
    qint64 m_hoverLineMs = 0;
    qint64 m_pendingSeekMs = 0;
    QTimer m_scrubTimer;
    QRect m_lineRect;
    QRect m_positionRect;
    QPen m_textPen;
    QPen m_tickPen;
};
