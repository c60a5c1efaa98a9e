#pragma once

#include <QObject>
#include <QPointer>

class HistoryStack;
class Project;
class QEvent;
class QKeyEvent;
class QWidget;
class WorkContext;

// Tells the project's undo history where the user's steps begin and end,
// whatever the timers of the notices and the history would have decided on
// a machine of another speed:
// - every press of a mouse button and every key press (not its auto-repeat)
//   anywhere in the program ends the step before it (its queued demand is
//   answered, an edit only a deferred notice would announce is captured, the
//   folded state is stored, and nothing of the new gesture folds into it);
// - a key other than a modifier is one step from its press to its release,
//   auto-repeat and all, whether Qt marked the repeats or not (the window
//   system's repeat is a release and a press of one time stamp; a release
//   of a key the server still has down is such a repeat's);
// - wheel notches on one control (the widget that takes them) with no other
//   input between them are one step; a notch on another control begins
//   the next;
// - a held step, a wheel stream and a canvas press end when the release
//   arrives, when a popup or a dialog opens, and when the program's window
//   loses the focus (a key still held when the focus comes back is a new
//   step); a canvas press whose release the canvas never gets (a popup
//   took it) ends there too;
// - a drag whose button is still held when the window loses the focus goes
//   on as one more step, up to its release.
//
// An event filter on the application, GUI thread only.
class HistoryBoundaries : public QObject
{
    Q_OBJECT
public:
    HistoryBoundaries(WorkContext *context, Project *project, QObject *parent);
    ~HistoryBoundaries() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window lost the focus: the gesture under way ends there.
    void focusLost();
    // A notch reaches the window, before any widget sees it: the stream of
    // the notches before is settled (its states stored), or a new stream
    // begins.
    void wheelArrives();
    // The notch has been handed out: the widget that took it is the
    // stream's control; a notch another control took begins the next step.
    void wheelDelivered(quint64 notch);
    bool wheelStreamOpen() const;
    // Runs the desk's work that arrived before this input (GUI thread).
    void runArrivedDeskWork();
    void markBoundary();
    HistoryStack *stack() const;
    // No key is held as the step's any more (its step ended elsewhere).
    void forgetHeldKey();
    // The event is of the key whose press began the held step.
    bool isHeldKey(const QKeyEvent *key) const;
    // A press that repeats the held key whatever Qt's mark says: the key
    // was not let go since its step began, or the release taken for the
    // hand's was the repeat's whose press this is.
    bool repeatsHeldKey(const QKeyEvent *key);
    // A held step (a key: empty control) or a stream of one control begins;
    // the step before ends first.
    void beginStep(const QString &control);
    // The held step ends, its late edits taken as its state.
    void endStep();
    // Ends the held step and a canvas gesture whose release went elsewhere.
    void endHeldStep();
    // takeState: its state is asked for at once.
    void endLostGesture(bool takeState);

    QPointer<WorkContext> m_context;
    QPointer<Project> m_project;
    // The widget that took the open wheel stream's notches; the notch being
    // handed out (the event the widgets get, the last widget it reached on
    // its way up, and whether it arrived in an open stream); the count of
    // notches, so that a late delivery's end leaves a newer notch alone.
    QPointer<QWidget> m_wheelControl;
    const QEvent *m_wheelEvent = nullptr;
    QPointer<QWidget> m_wheelTarget;
    bool m_wheelArriving = false;
    bool m_wheelContinues = false;
    quint64 m_wheelNotches = 0;
    // The keystroke marked last (its key and time; 0: none since a release):
    // its shortcut override and its key press are two events of one keystroke.
    int m_lastKey = 0;
    ulong m_lastKeyTime = 0;
    // The key whose press began the held step, 0 when none; the count of
    // key steps begun, so that a release's late end leaves a newer step alone.
    int m_heldKey = 0;
    quint64 m_keySteps = 0;
    // The held key's native scan code (0 for events the program made); the
    // time stamp of its last release that was a repeat's (0: none since
    // its last press): the repeat's press carries the same.
    quint32 m_heldScanCode = 0;
    ulong m_heldRepeatTime = 0;
    // The held key's last release taken for the hand's, while its queued
    // end of the step may still be undone by the repeat's press.
    int m_releasedKey = 0;
    quint32 m_releasedScanCode = 0;
    ulong m_releaseTime = 0;
    // The canvas gesture open now is the rest of a drag whose window lost
    // the focus; false from the next press on.
    bool m_dragGoesOn = false;
};
