#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// Asks the hang question while the GUI thread of this process cannot answer:
// the question is shown by a separate process (Windows shows a system-modal
// box from the watchdog thread; no toolkit here can draw from a thread that
// is not its GUI thread). The asking program gets title and text as its last
// two arguments and answers with exit status 0 for yes; any other status, a
// crash or a program that cannot start count as no. Called on the watchdog
// thread; waits for the answer, or until cancel becomes true (the editor is
// ending), when the asking process is killed and the answer is no. The
// asking process never outlives this one: an end that does not wait for the
// answer (a forced end, a crash) takes the question off the screen with it.
namespace HangQuestion {

struct Program
{
    QString path;
    QStringList arguments; // before title and text
};

bool ask(const Program &program, const QString &title, const QString &text,
         const std::atomic<bool> *cancel = nullptr);

// The program that asks for this process: set once by start-up (the editor's
// own executable in its question mode); empty until then, when ask answers
// no. Any thread.
void setDefaultProgram(const Program &program);
Program defaultProgram();

} // namespace HangQuestion
