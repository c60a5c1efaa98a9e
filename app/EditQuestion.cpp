#include "app/EditQuestion.h"

#include "app/LogCategory.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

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
    std::function<void()> call;
};

struct Loop
{
    QString title;
    std::function<void()> cancel;
    const void *id = nullptr;
};

struct State
{
    QStringList titles; // innermost last
    QString lastAnswered;
    // In order of first arrival; a value setting's key leads to its entry.
    std::list<Held> held;
    QHash<QString, std::list<Held>::iterator> heldByKey;
    bool overflowLogged = false;
    bool flushPosted = false;
    bool runningHeld = false;
    std::vector<Loop> loops; // innermost last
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
    if (!s.held.empty() && !s.flushPosted && QCoreApplication::instance()) {
        s.flushPosted = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { runHeld(); }, Qt::QueuedConnection);
    }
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

bool EditQuestion::refusesReplacing(const QString &command)
{
    if (!projectHeld())
        return false;
    tellRefusal(command, holderTitle());
    return true;
}

void EditQuestion::runWhenAnswered(const QString &key, bool replacesSameKey, std::function<void()> call)
{
    if (!call)
        return;
    State &s = state();
    // Once the answer is in, what waited runs first: a newer value that
    // comes before it has run joins it, so that the older one cannot
    // overwrite it afterwards.
    if (!isOpen() && s.held.empty()) {
        call();
        return;
    }
    if (!isOpen() && !s.flushPosted && QCoreApplication::instance()) {
        s.flushPosted = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { runHeld(); }, Qt::QueuedConnection);
    }
    if (replacesSameKey) {
        const auto waiting = s.heldByKey.constFind(key);
        if (waiting != s.heldByKey.constEnd()) {
            waiting.value()->call = std::move(call);
            return;
        }
    }
    if (int(s.held.size()) >= MaxHeld) {
        if (!s.overflowLogged) {
            s.overflowLogged = true;
            qCWarning(lcMsg).noquote() << QStringLiteral("%1: dropped, too many commands wait for the question \"%2\".")
                                              .arg(key, openTitle());
        }
        return;
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("%1: waits for the answer to the question \"%2\".")
                                    .arg(key, isOpen() ? openTitle() : s.lastAnswered);
    s.held.push_back({key, replacesSameKey, std::move(call)});
    if (replacesSameKey)
        s.heldByKey.insert(key, std::prev(s.held.end()));
}

int EditQuestion::heldCount()
{
    return int(state().held.size());
}

void EditQuestion::projectReplaced()
{
    State &s = state();
    if (s.runningHeld || s.held.empty())
        return;
    qCInfo(lcMsg).noquote()
        << QStringLiteral("Values that waited for the question \"%1\" are dropped (%2): its answer replaced the "
                          "project.")
               .arg(isOpen() ? openTitle() : s.lastAnswered)
               .arg(s.held.size());
    s.held.clear();
    s.heldByKey.clear();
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
        Held next = std::move(s.held.front());
        s.held.pop_front();
        if (next.replacesSameKey)
            s.heldByKey.remove(next.key);
        next.call();
    }
    s.runningHeld = wasRunning;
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
