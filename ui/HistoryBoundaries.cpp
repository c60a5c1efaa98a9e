#include "ui/HistoryBoundaries.h"

#include "app/WorkContext.h"
#include "control/ControlWorkQueue.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectValueWatch.h"
#include "platform/KeyboardState.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// The control of a held step that is a stream of wheel notches; which
// widget took them is known here only.
const QString WheelStream = QStringLiteral("wheel");

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

HistoryBoundaries::HistoryBoundaries(WorkContext *context, Project *project, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_project(project)
{
    QCoreApplication::instance()->installEventFilter(this);
}

HistoryBoundaries::~HistoryBoundaries()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool HistoryBoundaries::eventFilter(QObject *watched, QEvent *event)
{
    // What a hand did in any window (a dialog's setting, a value typed into
    // a panel) may have changed the project's file without an undo step:
    // the project looks, once the hand is off the button or the key.
    const QEvent::Type type = event->type();
    if (m_project && event->spontaneous() && watched->isWindowType()
        && (type == QEvent::MouseButtonRelease
            || (type == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat()))) {
        if (ProjectValueWatch *watch = ProjectValueWatch::of(m_project))
            watch->noteChange();
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // What the user's hand sends reaches its window first, once; the
        // window hands it on to the widget under the pointer, and the
        // program's own calls of event handlers are parts of a gesture
        // already under way.
        // The hand's press, as its window or (handed on) its widget gets
        // it: what the desk asked before it runs first.
        if (event->spontaneous())
            runArrivedDeskWork();
        if (event->spontaneous() && watched->isWindowType()) {
            forgetHeldKey();
            m_dragGoesOn = false;
            markBoundary();
        }
        break;
    case QEvent::MouseButtonRelease:
        // The release ends the press's gesture wherever it lands. The canvas
        // ends its own at its release; one that went to a popup or another
        // window is ended once the release has been handed out.
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            m_dragGoesOn = false;
        if (event->spontaneous() && watched->isWindowType()
            && static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton) {
            HistoryStack *history = HistoryStack::instance();
            if (history && history->inGesture()) {
                // A busy program gets the release and the next press in one
                // burst, and this call runs only after that press began a
                // gesture of its own: it ends this release's gesture only.
                const QPointer<HistoryStack> stack(history);
                const quint64 gesture = history->gestureNumber();
                QMetaObject::invokeMethod(this, [this, stack, gesture] {
                    if (stack && stack == HistoryStack::instance() && stack->gestureNumber() == gesture)
                        endLostGesture(true);
                }, Qt::QueuedConnection);
            }
        }
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        // A key that triggers a shortcut never arrives as a key press, only
        // as the override asked for before it. A held key repeats one
        // gesture (a nudge held down is one step). A key not taken passes
        // up through the widgets: it is one boundary.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == m_lastKey && key->timestamp() == m_lastKeyTime)
            break;
        // The repeat of a key whose step is open continues it; a key still
        // held whose step ended (the window lost the focus meanwhile)
        // begins a new one with its next repeat.
        if ((key->isAutoRepeat() || repeatsHeldKey(key))
            && (m_heldKey || isModifierKey(key->key()) || (m_project && m_project->gestureInProgress())))
            break;
        m_lastKey = key->key();
        m_lastKeyTime = key->timestamp();
        runArrivedDeskWork();
        // A modifier alone starts no gesture: it ends the step before, and
        // what it modifies is the next key or press.
        if (isModifierKey(key->key()) || !m_project) {
            markBoundary();
            break;
        }
        if (m_project->gestureInProgress())
            break;
        m_heldKey = key->key();
        m_heldScanCode = key->nativeScanCode();
        m_heldRepeatTime = 0;
        m_releasedKey = 0;
        ++m_keySteps;
        beginStep(QString());
        break;
    }
    case QEvent::KeyRelease: {
        // The keystroke is over: the next press is another one, wherever
        // its event happens to live.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->isAutoRepeat())
            break;
        if (m_heldKey && isHeldKey(key)) {
            // The window system repeats a held key as a release and a press
            // of one time stamp, and Qt marks them only when both reached it
            // together: a release of a key still down is such a repeat, and
            // its press follows.
            if (KeyboardState::isHeldDown(key->nativeScanCode(), key->timestamp())) {
                m_heldRepeatTime = key->timestamp();
                break;
            }
        }
        m_lastKey = 0;
        if (m_heldKey && isHeldKey(key)) {
            m_heldKey = 0;
            m_releasedKey = key->key();
            m_releasedScanCode = key->nativeScanCode();
            m_releaseTime = key->timestamp();
            // Ended once the release has been handed out, so that what the
            // key's release itself does (the end of a nudge) is part of it.
            const quint64 step = m_keySteps;
            QMetaObject::invokeMethod(this, [this, step] {
                const HistoryStack *history = stack();
                if (step == m_keySteps && !m_heldKey && history && history->stepOpen()
                    && history->stepControl().isEmpty())
                    endStep();
            }, Qt::QueuedConnection);
        }
        break;
    }
    case QEvent::Show: {
        // A popup or a dialog takes the input: the gesture under way ends
        // (its release, if any, goes to the popup or the dialog). What a
        // popup interrupts is a step as it stands; a dialog may be a
        // question asked in the middle of an edit, whose state is taken by
        // what runs after the answer, never while the question is open.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow()) {
            const Qt::WindowType type = widget->windowType();
            if (type == Qt::Popup || type == Qt::Dialog) {
                endHeldStep();
                endLostGesture(type == Qt::Popup);
            }
        }
        break;
    }
    case QEvent::Wheel:
        // What the user's hand sends reaches its window first; the window
        // hands it to the widget under the pointer (the one delivery marked
        // spontaneous), and while that widget ignores it, the same event
        // goes up to its parents. The last widget it reaches took it.
        if (watched->isWindowType()) {
            if (event->spontaneous())
                wheelArrives();
        } else if (m_wheelArriving && watched->isWidgetType()) {
            if (event->spontaneous()) {
                m_wheelEvent = event;
                m_wheelTarget = static_cast<QWidget *>(watched);
            } else if (event == m_wheelEvent) {
                m_wheelTarget = static_cast<QWidget *>(watched);
            }
        }
        break;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            focusLost();
        break;
    case QEvent::WindowDeactivate:
        // Another window (of this program or another one) took the focus.
        if (watched == parent())
            focusLost();
        break;
    default:
        break;
    }
    return false;
}

void HistoryBoundaries::focusLost()
{
    // The hand's gesture may go on elsewhere; here it is over. A key still
    // held when the focus comes back repeats into a step of its own.
    m_lastKey = 0;
    forgetHeldKey();
    const HistoryStack *history = stack();
    if (history && history->stepOpen()
        && (history->stepControl().isEmpty() || history->stepControl() == WheelStream))
        endStep();
    m_wheelControl = nullptr;
    HistoryStack *gesture = HistoryStack::instance();
    if (gesture && gesture->inGesture() && QGuiApplication::mouseButtons() != Qt::NoButton && m_project
        && !m_project->gestureInProgress()) {
        // The button is still held: the drag may go on in this window (the
        // pointer stays its own until the release). What it did so far is
        // its step, taken now; the rest up to the release is one more, held
        // as a gesture of its own, so that no timer cuts it. A second
        // notice of the same loss (the window's and the application's)
        // finds that rest already open.
        if (m_dragGoesOn)
            return;
        gesture->endGesture();
        m_project->captureHistoryState();
        gesture->beginGesture();
        m_dragGoesOn = true;
        return;
    }
    endLostGesture(true);
}

bool HistoryBoundaries::wheelStreamOpen() const
{
    const HistoryStack *history = stack();
    return m_wheelControl && history && history->stepOpen() && history->stepControl() == WheelStream;
}

void HistoryBoundaries::wheelArrives()
{
    // A notch whose delivery is still to be settled (the window system
    // handed out two at once) is settled first.
    if (m_wheelArriving)
        wheelDelivered(m_wheelNotches);
    HistoryStack *history = stack();
    if (!m_project || !history || m_project->gestureInProgress())
        return;
    // Whether the notch goes on with the stream is known once a widget
    // took it; its edit is known before that only as the project's state.
    // So the stream so far is stored now, as its step: should another
    // control take the notch, the step ends here, exactly before it.
    m_wheelContinues = wheelStreamOpen();
    if (m_wheelContinues) {
        m_project->settleHistory();
    } else {
        forgetHeldKey();
        m_wheelControl = nullptr;
        beginStep(WheelStream);
    }
    m_wheelArriving = true;
    m_wheelEvent = nullptr;
    m_wheelTarget = nullptr;
    const quint64 notch = ++m_wheelNotches;
    // Queued before any demand the notch's edit makes, so it runs first.
    QMetaObject::invokeMethod(this, [this, notch] { wheelDelivered(notch); }, Qt::QueuedConnection);
}

void HistoryBoundaries::wheelDelivered(quint64 notch)
{
    if (!m_wheelArriving || notch != m_wheelNotches)
        return;
    m_wheelArriving = false;
    QWidget *control = m_wheelTarget;
    m_wheelEvent = nullptr;
    m_wheelTarget = nullptr;
    HistoryStack *history = stack();
    // Other input ended the stream meanwhile.
    if (!history || !history->stepOpen() || history->stepControl() != WheelStream) {
        m_wheelControl = nullptr;
        return;
    }
    if (!m_wheelContinues || !m_wheelControl) {
        m_wheelControl = control;
        return;
    }
    if (control == m_wheelControl)
        return;
    // Another control took the notch: the stream before was stored when
    // the notch arrived, and the notch's edit, still to be asked for,
    // begins the next step.
    history->endStep();
    history->beginStep(WheelStream);
    m_wheelControl = control;
}

void HistoryBoundaries::forgetHeldKey()
{
    m_heldKey = 0;
    m_heldRepeatTime = 0;
    m_releasedKey = 0;
}

bool HistoryBoundaries::isHeldKey(const QKeyEvent *key) const
{
    // The scan code names the key on the keyboard whatever the modifiers
    // make of it; events the program makes itself have none.
    if (m_heldScanCode && key->nativeScanCode())
        return key->nativeScanCode() == m_heldScanCode;
    return key->key() == m_heldKey;
}

bool HistoryBoundaries::repeatsHeldKey(const QKeyEvent *key)
{
    if (m_heldKey) {
        // No release since the press (a window system that repeats with
        // presses alone), or the release was a repeat's: its press carries
        // the release's time stamp. Another time stamp is a new keystroke
        // whose release came while the key was down again.
        if (!isHeldKey(key) || (m_heldRepeatTime && key->timestamp() != m_heldRepeatTime))
            return false;
        m_heldRepeatTime = 0;
        return true;
    }
    // The release was taken for the hand's because the key was up by the
    // time it was looked at (the hand let go right after this repeat):
    // the repeat's press, of the release's time stamp, still belongs to
    // the step. The window system sends the two together, but a busy
    // program may get the press only after its queued end of the step has
    // run: the step goes on then, unless something came after it (other
    // input, the focus gone, another step), which left the release alone.
    HistoryStack *history = stack();
    const bool sameKey = m_releasedScanCode && key->nativeScanCode() ? key->nativeScanCode() == m_releasedScanCode
                                                                     : key->key() == m_releasedKey;
    if (!m_releasedKey || !sameKey || key->timestamp() != m_releaseTime || !history)
        return false;
    if (!history->stepOpen() && !history->reopenStep(QString()))
        return false;
    if (!history->stepControl().isEmpty())
        return false;
    m_heldKey = m_releasedKey;
    m_heldScanCode = m_releasedScanCode;
    m_releasedKey = 0;
    return true;
}

void HistoryBoundaries::runArrivedDeskWork()
{
    // The operator's key or click arrives after what the desk (OSC, MIDI,
    // the key map) asked and the GUI thread has not run yet: that runs
    // first, in its order, so that the command meets the project as the
    // desk left it (a value sent before Ctrl+Z is what the undo takes back,
    // a slice the desk named before a delete gets its value first). Its
    // step ends there; the key's or click's own begins after it.
    if (ControlWorkQueue::runArrivedBefore())
        markBoundary();
}

void HistoryBoundaries::markBoundary()
{
    // The project ends the step before (answering its demands and taking
    // the edits its deferred notices would announce later), unless a
    // tool's gesture of several clicks runs: its clicks are no boundaries.
    if (m_project)
        m_project->markHistoryBoundary();
}

HistoryStack *HistoryBoundaries::stack() const
{
    return ProjectHistory::stackOf(m_project);
}

void HistoryBoundaries::beginStep(const QString &control)
{
    HistoryStack *history = stack();
    if (!m_project || !history || m_project->gestureInProgress())
        return;
    // The step before ends first, its late edits taken.
    m_project->markHistoryBoundary();
    history->beginStep(control);
}

void HistoryBoundaries::endStep()
{
    HistoryStack *history = stack();
    if (!m_project || !history || !history->stepOpen())
        return;
    // The step's last edits belong to it: a queued demand, an edit only
    // the deferred notice would announce; they are stored as its state.
    m_project->settleHistory();
    history->endStep();
}

void HistoryBoundaries::endHeldStep()
{
    forgetHeldKey();
    endStep();
}

void HistoryBoundaries::endLostGesture(bool takeState)
{
    HistoryStack *history = HistoryStack::instance();
    if (!history || !history->inGesture())
        return;
    history->endGesture();
    // What the press's gesture did so far is its step.
    if (takeState && !(m_project && m_project->gestureInProgress()))
        HistoryStack::demandState();
}
