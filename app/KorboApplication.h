#pragma once

#include <QApplication>

#include <atomic>

// The program's application object. Declares and checks the command line as
// it is created: an undeclared option or a missing value prints the parser's
// text and ends the process with status 1. Carries the requests that decide
// how the program ends.
//
// GUI thread only, but for the flags, which any thread may read.
class KorboApplication : public QApplication
{
    Q_OBJECT
public:
    // What an end without the exit question does after the main loop.
    enum class EndRequest { Quit, Restart, PowerOff };

    KorboApplication(int &argc, char **argv);

    bool restartRequested() const { return m_restartRequested.load(); }
    bool shutdownRequested() const { return m_shutdownRequested.load(); }
    // "--noQuitConfirm", or an end without the question being carried out now.
    bool noQuitConfirmation() const { return m_noQuitConfirm.load() || m_endingUnasked.load(); }
    // Whether the main window's close goes ahead without the exit question.
    bool closesWithoutQuestions() const
    {
        return noQuitConfirmation() || restartRequested() || shutdownRequested();
    }

    // Closes the main window without the exit question, on the GUI thread
    // (at once when called there). The request holds for that close only: a
    // close that cannot go ahead now (the window is already asking whether
    // to close) leaves nothing behind, so that no later close skips the
    // question, nor ends in a restart or a power-off.
    void endWithoutConfirmation(QObject *mainWindow, EndRequest request);
    void quitWithoutConfirmation(QObject *mainWindow) { endWithoutConfirmation(mainWindow, EndRequest::Quit); }
    // The main window's close handler, when its close goes ahead: the
    // request being carried out becomes the program's end.
    void closeGoesAhead();

    static KorboApplication *instance();

private:
    std::atomic<bool> m_restartRequested{false};
    std::atomic<bool> m_shutdownRequested{false};
    // The command line's "--noQuitConfirm".
    std::atomic<bool> m_noQuitConfirm{false};
    // While endWithoutConfirmation closes the window.
    std::atomic<bool> m_endingUnasked{false};
    EndRequest m_pendingEnd = EndRequest::Quit;
    bool m_closeWentAhead = false;
};
