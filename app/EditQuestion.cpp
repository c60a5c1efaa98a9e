#include "app/EditQuestion.h"

#include "app/LogCategory.h"

#include <QAction>
#include <QHash>
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <list>
#include <vector>

namespace {

// A menu shortcut that reaches an action behind the question (one whose
// context is the whole application, or a window the question does not
// block) is refused like any other command. The question's own actions
// stay live.
class ShortcutGate : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto *action = qobject_cast<QAction *>(watched);
        if (!action)
            return false;
        QWidget *question = QApplication::activeModalWidget();
        auto *owner = qobject_cast<QWidget *>(action->parent());
        if (question && owner && (owner == question || question->isAncestorOf(owner)))
            return false;
        QString command = action->text();
        command.remove(QLatin1Char('&'));
        EditQuestion::refuses(command.isEmpty() ? action->objectName() : command);
        return true;
    }
};

struct Held
{
    QString key;
    bool replacesSameKey = false;
    // A value that a newer held call of its key follows (behind a command):
    // the first to go when MaxHeld is met.
    bool superseded = false;
    std::function<void()> call;
    // Put in its turn by runInTurn: kept by projectReplaced and the limit,
    // skipped once its receiver is gone.
    bool inTurn = false;
    QPointer<QObject> receiver;
};

struct Loop
{
    QString title;
    std::function<void()> cancel;
    const void *id = nullptr;
};

struct Listener
{
    QPointer<QObject> receiver;
    std::function<void()> call;
};

struct State
{
    QStringList titles; // innermost last
    QString lastAnswered;
    // In order of arrival.
    std::list<Held> held;
    // The value settings held after the newest command, by key: only these
    // may still give way to a newer value of their key.
    QHash<QString, std::list<Held>::iterator> valuesSinceCommand;
    // The newest held call of each key.
    QHash<QString, std::list<Held>::iterator> newestByKey;
    int superseded = 0;
    // Commands held so far, never reset (commandsHeld).
    quint64 commandsHeld = 0;
    bool overflowLogged = false;
    bool evictionLogged = false;
    bool flushPosted = false;
    bool runningHeld = false;
    // A call put in its turn is running: what it asks runs as part of it.
    int turnDepth = 0;
    std::vector<Loop> loops; // innermost last
    std::vector<Listener> listeners; // in order of asking
    // The event loop level at which the program replaces the project on
    // its own account; -1 when it does not.
    int programLevel = -1;
    EditQuestion::NoticeHook notice;
    QPointer<ShortcutGate> gate;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

EditQuestion::EditQuestion(const QString &title)
{
    State &s = state();
    s.titles.append(title);
    if (s.titles.size() == 1) {
        s.overflowLogged = false;
        s.evictionLogged = false;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            s.gate = new ShortcutGate;
            app->installEventFilter(s.gate);
        }
    }
}

EditQuestion::~EditQuestion()
{
    State &s = state();
    if (!s.titles.isEmpty())
        s.lastAnswered = s.titles.takeLast();
    if (!s.titles.isEmpty())
        return;
    if (s.gate) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(s.gate);
        delete s.gate.data();
    }
    // What waited runs on the next pass of the event loop: the code that
    // asked finishes its edit first.
    if (!s.held.empty() || !s.listeners.empty())
        postFlush();
}

void EditQuestion::postFlush()
{
    State &s = state();
    if (s.flushPosted || !QCoreApplication::instance())
        return;
    s.flushPosted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { runHeld(); }, Qt::QueuedConnection);
}

bool EditQuestion::isOpen()
{
    return !state().titles.isEmpty();
}

QString EditQuestion::openTitle()
{
    const State &s = state();
    return s.titles.isEmpty() ? QString() : s.titles.last();
}

namespace {

void tellRefusal(const QString &command, const QString &title)
{
    const QString text =
        QStringLiteral("%1: not done while the question \"%2\" is open; answer it first.").arg(command, title);
    qCWarning(lcMsg).noquote() << text;
    if (state().notice)
        state().notice(text);
}

// Modal windows and popups exist only in a widget application.
bool widgetApplication()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool EditQuestion::refuses(const QString &command)
{
    if (!isOpen())
        return false;
    tellRefusal(command, openTitle());
    return true;
}

bool EditQuestion::projectHeld()
{
    if (isOpen() || !state().loops.empty())
        return true;
    return widgetApplication() && (QApplication::activeModalWidget() || QApplication::activePopupWidget());
}

QString EditQuestion::holderTitle()
{
    const State &s = state();
    if (!s.titles.isEmpty())
        return s.titles.last();
    if (widgetApplication()) {
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal->windowTitle().isEmpty() ? modal->objectName() : modal->windowTitle();
    }
    if (!s.loops.empty())
        return s.loops.back().title;
    if (widgetApplication()) {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QString title = popup->windowTitle();
            title.remove(QLatin1Char('&'));
            return title.isEmpty() ? QStringLiteral("Menu") : title;
        }
    }
    return QString();
}

namespace {

int loopLevel()
{
    return QThread::currentThread()->loopLevel();
}

} // namespace

bool EditQuestion::refusesReplacing(const QString &command)
{
    // The program's own replacing, at the level it began on: a window the
    // operator opened before holds nothing of it.
    if (state().programLevel >= 0 && state().programLevel == loopLevel())
        return refuses(command);
    if (!projectHeld())
        return false;
    tellRefusal(command, holderTitle());
    return true;
}

EditQuestion::ProgramReplacing::ProgramReplacing()
    : m_outerLevel(state().programLevel)
{
    state().programLevel = loopLevel();
}

EditQuestion::ProgramReplacing::~ProgramReplacing()
{
    state().programLevel = m_outerLevel;
}

void EditQuestion::whenAnswered(QObject *receiver, std::function<void()> call)
{
    if (!call)
        return;
    State &s = state();
    if (!isOpen() && s.held.empty()) {
        call();
        return;
    }
    s.listeners.push_back({receiver, std::move(call)});
    if (!isOpen())
        postFlush();
}

void EditQuestion::runWhenAnswered(const QString &key, bool replacesSameKey, std::function<void()> call)
{
    if (!call)
        return;
    State &s = state();
    // Once the answer is in, what waited runs first: a newer value that
    // comes before it has run joins it, so that the older one cannot
    // overwrite it afterwards. What a call run in its turn asks is part of
    // that call.
    if (!isOpen() && (s.held.empty() || s.turnDepth > 0)) {
        call();
        return;
    }
    if (!isOpen())
        postFlush();
    // A fader moved during the question keeps one held call, its newest
    // value, where its first one stands, as long as only values came since
    // then: they set other things, so the result is the same. A command held
    // in between (a snapshot switch, a selection) ends that run: the values
    // on either side of it stay on their side.
    if (replacesSameKey) {
        const auto older = s.valuesSinceCommand.constFind(key);
        if (older != s.valuesSinceCommand.constEnd()) {
            older.value()->call = std::move(call);
            return;
        }
    }
    // At the cap what goes is never the newest value of a key: first a
    // held value that a newer one of its key follows, else a new command; a
    // new value is held all the same (one per key at most beyond the cap).
    if (int(s.held.size()) >= MaxHeld) {
        if (s.superseded > 0) {
            for (auto it = s.held.begin(); it != s.held.end(); ++it) {
                if (!it->superseded)
                    continue;
                if (!s.evictionLogged) {
                    s.evictionLogged = true;
                    qCWarning(lcMsg).noquote()
                        << QStringLiteral("%1: dropped, a newer value of it waits for the question \"%2\" too.")
                               .arg(it->key, isOpen() ? openTitle() : s.lastAnswered);
                }
                --s.superseded;
                s.held.erase(it);
                break;
            }
        } else if (!replacesSameKey) {
            if (!s.overflowLogged) {
                s.overflowLogged = true;
                qCWarning(lcMsg).noquote()
                    << QStringLiteral("%1: dropped, too many commands wait for the question \"%2\".")
                           .arg(key, isOpen() ? openTitle() : s.lastAnswered);
            }
            return;
        }
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("%1: waits for the answer to the question \"%2\".")
                                    .arg(key, isOpen() ? openTitle() : s.lastAnswered);
    Held value;
    value.key = key;
    value.replacesSameKey = replacesSameKey;
    value.call = std::move(call);
    s.held.push_back(std::move(value));
    const auto added = std::prev(s.held.end());
    const auto older = s.newestByKey.find(key);
    if (older != s.newestByKey.end()) {
        if (older.value()->replacesSameKey && !older.value()->superseded) {
            older.value()->superseded = true;
            ++s.superseded;
        }
        older.value() = added;
    } else {
        s.newestByKey.insert(key, added);
    }
    if (replacesSameKey) {
        s.valuesSinceCommand.insert(key, added);
    } else {
        s.valuesSinceCommand.clear();
        ++s.commandsHeld;
    }
}

void EditQuestion::runInTurn(QObject *receiver, std::function<void()> call)
{
    if (!call)
        return;
    State &s = state();
    if (!isOpen() && s.held.empty()) {
        call();
        return;
    }
    if (!isOpen())
        postFlush();
    // Nothing held since the receiver's last one: the newer call stands for
    // both.
    if (!s.held.empty() && s.held.back().inTurn && s.held.back().receiver == receiver) {
        s.held.back().call = std::move(call);
        return;
    }
    Held turn;
    turn.call = std::move(call);
    turn.inTurn = true;
    turn.receiver = receiver;
    s.held.push_back(std::move(turn));
    // Like a command: no value moves across it.
    s.valuesSinceCommand.clear();
}

int EditQuestion::heldCount()
{
    return int(state().held.size());
}

quint64 EditQuestion::commandsHeld()
{
    return state().commandsHeld;
}

void EditQuestion::projectReplaced()
{
    State &s = state();
    if (s.runningHeld || s.held.empty())
        return;
    const auto dropped = std::count_if(s.held.cbegin(), s.held.cend(), [](const Held &h) { return !h.inTurn; });
    if (dropped == 0)
        return;
    qCInfo(lcMsg).noquote()
        << QStringLiteral("Values that waited for the question \"%1\" are dropped (%2): its answer replaced the "
                          "project.")
               .arg(isOpen() ? openTitle() : s.lastAnswered)
               .arg(dropped);
    s.held.remove_if([](const Held &h) { return !h.inTurn; });
    s.valuesSinceCommand.clear();
    s.newestByKey.clear();
    s.superseded = 0;
}

EditQuestion::NoticeHook EditQuestion::setNoticeHook(NoticeHook hook)
{
    NoticeHook previous = std::move(state().notice);
    state().notice = std::move(hook);
    return previous;
}

void EditQuestion::runHeld()
{
    State &s = state();
    s.flushPosted = false;
    // A held call that asks a question of its own leaves the rest held
    // until that one is answered.
    const bool wasRunning = s.runningHeld;
    s.runningHeld = true;
    while (!s.held.empty() && !isOpen()) {
        const auto oldest = s.valuesSinceCommand.constFind(s.held.front().key);
        if (oldest != s.valuesSinceCommand.constEnd() && oldest.value() == s.held.begin())
            s.valuesSinceCommand.erase(oldest);
        const auto newest = s.newestByKey.constFind(s.held.front().key);
        if (newest != s.newestByKey.constEnd() && newest.value() == s.held.begin())
            s.newestByKey.erase(newest);
        if (s.held.front().superseded)
            --s.superseded;
        Held next = std::move(s.held.front());
        s.held.pop_front();
        if (!next.inTurn) {
            next.call();
        } else if (next.receiver) {
            ++s.turnDepth;
            next.call();
            --s.turnDepth;
        }
    }
    s.runningHeld = wasRunning;
    // Those who wait for the answer itself come after what waited for it;
    // a held call that asked again keeps them waiting for that answer.
    if (isOpen() || !s.held.empty())
        return;
    std::vector<Listener> listeners;
    listeners.swap(s.listeners);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (listeners[i].receiver)
            listeners[i].call();
        // One of them asked a question of its own: the rest wait for its
        // answer, ahead of any that came meanwhile.
        if (isOpen()) {
            s.listeners.insert(s.listeners.begin(), std::make_move_iterator(listeners.begin() + i + 1),
                               std::make_move_iterator(listeners.end()));
            return;
        }
    }
}

EditQuestion::NestedLoop::NestedLoop(const QString &title, std::function<void()> cancel)
{
    state().loops.push_back({title, std::move(cancel), this});
}

EditQuestion::NestedLoop::~NestedLoop()
{
    std::vector<Loop> &loops = state().loops;
    for (auto it = loops.begin(); it != loops.end(); ++it) {
        if (it->id == this) {
            loops.erase(it);
            break;
        }
    }
}

int EditQuestion::nestedLoopCount()
{
    return int(state().loops.size());
}

void EditQuestion::endNestedLoops()
{
    // A cancel may end its loop at once and so drop its hold: work on a copy.
    const std::vector<Loop> loops = state().loops;
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
        if (it->cancel)
            it->cancel();
    }
}
