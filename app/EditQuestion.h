#pragma once

#include <QString>

#include <functional>

// A question asked in the middle of an edit or a tool gesture (a cut half
// made, a mask about to be added, a drop about to replace the project). The
// code that asked still holds what it was working on, across the question's
// own event loop, and goes on with it once the answer comes: nothing may
// change, replace or save the project meanwhile.
//
// The asking code holds an EditQuestion for as long as the question is open.
// The entry points that would change, replace or save the project consult it:
// a command (a menu shortcut, a key of the keyboard control, an OSC, MIDI or
// key-map trigger, undo, redo, new, load, save) is refused and says so (a log
// line and the notice hook, the status bar of the running editor); a value
// setting from OSC, MIDI or the key map waits and runs, in arrival order,
// once the last open question is answered.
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

    // Runs the call at once when no question is open, else keeps it until
    // the last one is answered. A value setting held for the same key as the
    // newest held call replaces it (the older value would be overwritten at
    // once anyway). Beyond MaxHeld held calls the newest is dropped, with one
    // log line per question.
    static void runWhenAnswered(const QString &key, bool replacesSameKey, std::function<void()> call);
    static int heldCount();
    // Enough for every control of a large show moved during one question.
    static constexpr int MaxHeld = 4096;

    // Shows a refusal to the operator (installed by the running editor).
    using NoticeHook = std::function<void(const QString &text)>;
    static NoticeHook setNoticeHook(NoticeHook hook);

private:
    static void runHeld();
};
