#pragma once

#include <QString>

#include <functional>

class QObject;

// A question asked in the middle of an edit or a tool gesture (a cut half
// made, a mask about to be added, a drop about to replace the project, the
// backup question inside a load). The code that asked still holds what it
// was working on, across the question's own event loop, and goes on with it
// once the answer comes: nothing may change, replace or save the project
// meanwhile.
//
// The asking code holds an EditQuestion for as long as the question is open.
// The entry points that would change, replace or save the project consult it:
// a command (a menu shortcut, a key of the keyboard control, an OSC, MIDI or
// key-map trigger, undo, redo, new, load, save) is refused and says so (a log
// line and the notice hook, the status bar of the running editor); a value
// setting from OSC, MIDI or the key map waits and runs once the last open
// question is answered. Only such a question holds what a network slave's
// master sends (ProjectSync keeps its turn among the held calls, runInTurn).
//
// Any other window (a menu, a notice, the About window, a settings window, a
// file picker that is no step of an edit, a wizard, a drag's own event loop)
// holds nothing of the show: commands and values act, a slave follows its
// master and the program's own start goes on behind it. It refuses only the
// operator's own load, new project and save (projectHeld, refusesReplacing):
// the project layer's entry points ask here, so a dialog added later is
// covered without a word of its own. The code that opened such a window
// looks again at what it holds once it closes: a slice or source gone
// meanwhile is said so, never used.
//
// GUI thread only: questions are asked there, and every entry point that
// consults the guard runs there.
class EditQuestion
{
public:
    explicit EditQuestion(const QString &title);
    ~EditQuestion();
    EditQuestion(const EditQuestion &) = delete;
    EditQuestion &operator=(const EditQuestion &) = delete;

    static bool isOpen();
    // The title of the innermost open question; empty when none is open.
    static QString openTitle();

    // True, with a log line and a notice, when a question is open: the
    // command must not run. False otherwise.
    static bool refuses(const QString &command);

    // Runs the call at once when no question is open and nothing waits,
    // else keeps it until the last question is answered and what waited
    // before it has run, in the order the calls came. A value setting
    // (replacesSameKey) replaces the held value of the same key where it
    // stands when only value settings were held since that one (each key
    // keeps its newest value). A command (replacesSameKey false: a snapshot
    // switch, a selection) is never replaced, and no value moves across
    // one. Beyond MaxHeld held calls what goes is never the newest value of
    // a key: first an older held value of a key held again behind a command,
    // else a new command, each with one log line per question; a new value
    // is held beyond the cap (at most one per key).
    static void runWhenAnswered(const QString &key, bool replacesSameKey, std::function<void()> call);
    // Runs call in its turn among the calls held by runWhenAnswered, in the
    // order they came, once the last question is answered (at once when no
    // question is open and nothing waits): a network slave's updates from
    // its master keep their place among its own desk's values. It counts as
    // a command (no value moves across it); what it asks of
    // runWhenAnswered while it runs runs at once, as part of it. A newer
    // call of the same receiver with nothing held since the older one takes
    // its place. Never dropped by projectReplaced nor by the limit (the
    // caller bounds what it keeps); skipped when receiver is gone.
    static void runInTurn(QObject *receiver, std::function<void()> call);
    static int heldCount();
    // How many commands (calls that replace no held value) runWhenAnswered
    // has held so far. A caller that keeps values of its own in turn (a
    // slave's relayed values) lets a newer value take the place of its older
    // one only while no command was held in between.
    static quint64 commandsHeld();
    // The order number of the newest call held so far (0: none yet).
    static quint64 lastHeldSerial();
    // Whether a value of address (by its key, or for the thing it named:
    // "<address> [...]") has been held after the call numbered since and
    // still waits. A caller that keeps values of its own in turn (a slave's
    // relayed values) then puts its newer value of the address behind it.
    static bool holdsValueOfSince(const QString &address, quint64 since);
    // Enough for every control of a large show moved during one question.
    static constexpr int MaxHeld = 4096;

    // The project was replaced (loaded, made anew). What waited for a
    // question whose answer replaced it was meant for the project that is
    // gone: it is dropped, and the log says so. Calls that run as held
    // calls themselves (one of them may load) keep the rest.
    static void projectReplaced();

    // Runs call once the last open question is answered and what waited
    // for it has run (on the next pass of the event loop); at once when no
    // question is open and nothing waits for one. Unlike a call held by runWhenAnswered it is never
    // dropped by projectReplaced: the caller looks for itself at what still
    // applies. Forgotten when receiver is gone.
    static void whenAnswered(QObject *receiver, std::function<void()> call);

    // True while anything holds the project: a question asked in the middle
    // of an edit, any modal window or open popup of the program, or an
    // event loop of its own (a drag). The operator's own load, new project
    // and save are refused meanwhile (the window's own answer aside).
    static bool projectHeld();
    // The title of what holds the project; empty when nothing does.
    static QString holderTitle();
    // True, with a log line and a notice, when the project must not be
    // replaced, reloaded or saved now: while it is held, or, while the
    // program replaces it on its own account (ProgramReplacing), while a
    // question is open.
    static bool refusesReplacing(const QString &command);

    // Held by the program while it replaces the project on its own account,
    // not at the operator's command: the start project (with --opendisplay
    // and the OSC port after it), a project body from the master. Only a
    // question asked mid-edit refuses it then; a menu, notice or settings
    // window open meanwhile lets it through. A window that opens while the
    // program replaces (a notice of the load) runs an event loop of its
    // own, and in that loop the operator's load, new project and save are
    // refused as ever.
    class ProgramReplacing
    {
    public:
        ProgramReplacing();
        ~ProgramReplacing();
        ProgramReplacing(const ProgramReplacing &) = delete;
        ProgramReplacing &operator=(const ProgramReplacing &) = delete;

    private:
        int m_outerLevel;
    };

    // Held by code that runs an event loop of its own that is neither a
    // modal window nor a popup (a drag): the project is held while it runs.
    // cancel ends that loop; the program's end calls it through
    // endNestedLoops so that it never waits for the pointer to come up.
    class NestedLoop
    {
    public:
        NestedLoop(const QString &title, std::function<void()> cancel);
        ~NestedLoop();
        NestedLoop(const NestedLoop &) = delete;
        NestedLoop &operator=(const NestedLoop &) = delete;
    };
    static int nestedLoopCount();
    // Cancels every nested loop held now (the innermost first).
    static void endNestedLoops();

    // Shows a refusal to the operator (installed by the running editor).
    using NoticeHook = std::function<void(const QString &text)>;
    static NoticeHook setNoticeHook(NoticeHook hook);

private:
    static void runHeld();
    static void postFlush();
};
