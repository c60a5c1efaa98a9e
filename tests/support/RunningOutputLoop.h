#pragma once

#include "app/SettingsStore.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "tests/support/ProgressWait.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QtTest/QtTest>

// The program's output loop for a test without a main window, over the
// test's work context, its output window shown and sharing the given
// (canvas) context. Every pass renders a frame (the "FORCEFPS" setting), so
// the loop runs each source's frame hook as it does in the running program
// and brings the newest frame of every ring to its front; no test step does.
// Make it before the sources: a source hooks itself to the loop when it is
// made.
class RunningOutputLoop
{
public:
    RunningOutputLoop(WorkContext *context, QOpenGLContext *share)
    {
        SettingsStore::instance()->setValue(QStringLiteral("FORCEFPS"), true);
        m_loop = ensureClockController(context);
        m_loop->createWindow(QGuiApplication::primaryScreen(), share);
        if (m_loop->window()) {
            // Small, in the screen's far corner, clear of the test's windows.
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            m_loop->window()->setPendingGeometry(
                QRect(screen.bottomRight() - QPoint(OutputSide.width(), OutputSide.height()), OutputSide));
            m_loop->window()->show();
        }
    }
    ~RunningOutputLoop() { destroyClockController(); }
    RunningOutputLoop(const RunningOutputLoop &) = delete;
    RunningOutputLoop &operator=(const RunningOutputLoop &) = delete;

    // True once the window is on screen and the loop renders frames.
    bool waitRunning()
    {
        if (!m_loop->window() || !ProgressWait::waitForWindowExposed(m_loop->window()))
            return false;
        const quint64 before = m_loop->renderedFrames();
        return ProgressWait::waitFor([&] { return m_loop->renderedFrames() >= before + 3; }, 20000);
    }
    VSyncBasedClockController *loop() const { return m_loop; }

private:
    static constexpr QSize OutputSide{240, 180};
    VSyncBasedClockController *m_loop = nullptr;
};
