#include "app/EditQuestion.h"

#include "app/FoldingLine.h"
#include "app/LogCategory.h"

#include <QAction>
#include <QHash>
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <iterator>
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
    // In order of arrival; a value takes the place of its key's held value
    // by the rule of the line.
    FoldingLine<Held, QString> held;
    // Commands held so far, never reset (commandsHeld).
    quint64 commandsHeld = 0;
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
        s.held.resetNotes();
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
    if (!s.held.isEmpty() || !s.listeners.empty())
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
    if (!isOpen() && s.held.isEmpty()) {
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
    if (!isOpen() && (s.held.isEmpty() || s.turnDepth > 0)) {
        call();
        return;
    }
    if (!isOpen())
        postFlush();
    // A fader moved during the question keeps one held call, its newest
    // value, where its first one stands, as long as only values came since
    // then. A command held in between (a snapshot switch, a selection) ends
    // that run: the values on either side of it stay on their side.
    const QString title = isOpen() ? openTitle() : s.lastAnswered;
    FoldingLine<Held, QString>::Ask ask;
    ask.key = &key;
    ask.value = replacesSameKey;
    ask.folds = replacesSameKey;
    Held held;
    held.key = key;
    held.call = std::move(call);
    const auto added = s.held.add(
        ask, std::move(held), [](const Held &, const Held &) { return true; },
        [](Held &older, Held &newer) { older.call = std::move(newer.call); },
        [&s] { return s.held.size() >= MaxHeld; },
        [&s, &title](const FoldingLine<Held, QString>::Node &gone) {
            if (s.held.firstEvictionNote()) {
                qCWarning(lcMsg).noquote()
                    << QStringLiteral("%1: dropped, a newer value of it waits for the question \"%2\" too.")
                           .arg(gone.entry.key, title);
            }
        });
    switch (added) {
    case FoldingLine<Held, QString>::Added::Folded:
        return;
    case FoldingLine<Held, QString>::Added::Dropped:
        if (s.held.firstDropNote()) {
            qCWarning(lcMsg).noquote()
                << QStringLiteral("%1: dropped, too many commands wait for the question \"%2\".").arg(key, title);
        }
        return;
    case FoldingLine<Held, QString>::Added::Queued:
        break;
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("%1: waits for the answer to the question \"%2\".").arg(key, title);
    if (!replacesSameKey)
        ++s.commandsHeld;
}

void EditQuestion::runInTurn(QObject *receiver, std::function<void()> call)
{
    if (!call)
        return;
    State &s = state();
    if (!isOpen() && s.held.isEmpty()) {
        call();
        return;
    }
    if (!isOpen())
        postFlush();
    // Nothing held since the receiver's last one: the newer call stands for
    // both.
    if (!s.held.isEmpty() && s.held.last().inTurn && s.held.last().receiver == receiver) {
        s.held.last().call = std::move(call);
        return;
    }
    Held turn;
    turn.call = std::move(call);
    turn.inTurn = true;
    turn.receiver = receiver;
    // Like a command (no value moves across it), of no key, and never
    // dropped by the cap: its caller bounds what it keeps.
    FoldingLine<Held, QString>::Ask ask;
    ask.capped = false;
    s.held.add(
        ask, std::move(turn), [](const Held &, const Held &) { return false; }, [](Held &, Held &) {}, [] { return false; },
        [](const FoldingLine<Held, QString>::Node &) {});
}

int EditQuestion::heldCount()
{
    return state().held.size();
}

quint64 EditQuestion::commandsHeld()
{
    return state().commandsHeld;
}

quint64 EditQuestion::lastHeldSerial()
{
    return state().held.lastSerial();
}

bool EditQuestion::holdsValueOfSince(const QString &address, quint64 since)
{
    const State &s = state();
    for (const auto &node : s.held) {
        if (node.serial <= since || node.entry.inTurn)
            continue;
        const QString &key = node.entry.key;
        if (key == address
            || (key.size() > address.size() + 1 && key.startsWith(address) && key.at(address.size()) == QLatin1Char(' ')
                && key.at(address.size() + 1) == QLatin1Char('[')))
            return true;
    }
    return false;
}

void EditQuestion::projectReplaced()
{
    State &s = state();
    if (s.runningHeld || s.held.isEmpty())
        return;
    const QString title = isOpen() ? openTitle() : s.lastAnswered;
    const int dropped = s.held.eraseIf([](const Held &h) { return !h.inTurn; });
    if (dropped == 0)
        return;
    qCInfo(lcMsg).noquote()
        << QStringLiteral("Values that waited for the question \"%1\" are dropped (%2): its answer replaced the "
                          "project.")
               .arg(title)
               .arg(dropped);
    // What was held before the new project stays before it.
    s.held.commandBetween();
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
    while (!s.held.isEmpty() && !isOpen()) {
        Held next = s.held.takeFirst();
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
    if (isOpen() || !s.held.isEmpty())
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
