#include "app/EditQuestion.h"

#include "app/LogCategory.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>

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

struct State
{
    QStringList titles; // innermost last
    std::deque<Held> held;
    bool overflowLogged = false;
    bool flushPosted = false;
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
        s.titles.removeLast();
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

bool EditQuestion::refuses(const QString &command)
{
    if (!isOpen())
        return false;
    const QString text =
        QStringLiteral("%1: not done while the question \"%2\" is open; answer it first.").arg(command, openTitle());
    qCWarning(lcMsg).noquote() << text;
    if (state().notice)
        state().notice(text);
    return true;
}

void EditQuestion::runWhenAnswered(const QString &key, bool replacesSameKey, std::function<void()> call)
{
    if (!call)
        return;
    if (!isOpen()) {
        call();
        return;
    }
    State &s = state();
    if (replacesSameKey && !s.held.empty() && s.held.back().replacesSameKey && s.held.back().key == key) {
        s.held.back().call = std::move(call);
        return;
    }
    if (int(s.held.size()) >= MaxHeld) {
        if (!s.overflowLogged) {
            s.overflowLogged = true;
            qCWarning(lcMsg).noquote() << QStringLiteral("%1: dropped, too many commands wait for the question \"%2\".")
                                              .arg(key, openTitle());
        }
        return;
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("%1: waits for the answer to the question \"%2\".").arg(key, openTitle());
    s.held.push_back({key, replacesSameKey, std::move(call)});
}

int EditQuestion::heldCount()
{
    return int(state().held.size());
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
    while (!s.held.empty() && !isOpen()) {
        Held next = std::move(s.held.front());
        s.held.pop_front();
        next.call();
    }
}
