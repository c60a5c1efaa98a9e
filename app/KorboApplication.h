#pragma once

#include <QApplication>

#include <atomic>

// The program's application object. Declares and checks the command line as
// it is created: an undeclared option or a missing value prints the parser's
// text and ends the process with status 1. Carries the requests that decide
// how the program ends.
class KorboApplication : public QApplication
{
    Q_OBJECT
public:
    KorboApplication(int &argc, char **argv);

    bool restartRequested() const { return m_restartRequested.load(); }
    void setRestartRequested(bool on) { m_restartRequested.store(on); }
    bool shutdownRequested() const { return m_shutdownRequested.load(); }
    void setShutdownRequested(bool on) { m_shutdownRequested.store(on); }
    bool noQuitConfirmation() const { return m_noQuitConfirm.load(); }

    // Sets the no-confirmation flag and asks the main window to close.
    void quitWithoutConfirmation(QObject *mainWindow);

    static KorboApplication *instance();

private:
    std::atomic<bool> m_restartRequested{false};
    std::atomic<bool> m_shutdownRequested{false};
    std::atomic<bool> m_noQuitConfirm{false};
};
