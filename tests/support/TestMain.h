#pragma once

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QtTest/QtTest>

// Every wait of QTRY_VERIFY / QTRY_COMPARE follows the machine's load
// (ProgressWait::Patience) instead of a fixed wall-clock patience.
#include "tests/support/ProgressWait.h"

// Some stored records follow QHash order, so every test process pins the hash
// seed before Qt first reads it, the way main() does for the program.
#define KORBO_PIN_HASH_SEED() qputenv("QT_HASH_SEED", "0")

#define KORBO_TEST_MAIN_IMPL(TestObject, AppClass)                  \
    int main(int argc, char *argv[])                               \
    {                                                              \
        KORBO_PIN_HASH_SEED();                                     \
        AppClass app(argc, argv);                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                   \
        TestObject tc;                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                 \
        return QTest::qExec(&tc, argc, argv);                      \
    }

// Tests below the UI: QCoreApplication only.
#define KORBO_TEST_GUILESS_MAIN(TestObject) KORBO_TEST_MAIN_IMPL(TestObject, QCoreApplication)
// Tests that need a window system or an OpenGL context (run under Xvfb).
#define KORBO_TEST_GUI_MAIN(TestObject)                                          \
    int main(int argc, char *argv[])                                            \
    {                                                                           \
        KORBO_PIN_HASH_SEED();                                                  \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);             \
        QApplication app(argc, argv);                                           \
        TestObject tc;                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                              \
        return QTest::qExec(&tc, argc, argv);                                   \
    }

// Before the application is made: contexts are OpenGL 2.1 compatibility
// contexts, shared, as the program's output windows make them.
inline void korboUseProgramContexts()
{
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Before the application is made, for tests that run the program's own main
// window in a process of theirs: the surface format and context sharing its
// start sets (no multisampling, depth or stencil buffer, no wait for the
// display's refresh, desktop OpenGL).
inline void korboUseProgramSurfaceFormat()
{
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSamples(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapInterval(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Windowed tests whose contexts must be OpenGL 2.1 compatibility contexts, as
// the program's output windows are.
#define KORBO_TEST_GL_MAIN(TestObject)                                           \
    int main(int argc, char *argv[])                                            \
    {                                                                           \
        KORBO_PIN_HASH_SEED();                                                  \
        korboUseProgramContexts();                                              \
        QApplication app(argc, argv);                                           \
        TestObject tc;                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                              \
        return QTest::qExec(&tc, argc, argv);                                   \
    }
