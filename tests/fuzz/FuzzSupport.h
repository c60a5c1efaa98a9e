#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>
#include <qpa/qwindowsysteminterface.h>

#include <cstdint>
#include <cstdlib>

// What every fuzz target needs before its first input: the pinned hash seed
// (records follow QHash order), an application object for readers that ask
// for one, and a quiet log (a reader that warns on every damaged input would
// spend the run writing to the terminal). KORBO_FUZZ_VERBOSE=1 keeps the log.
namespace FuzzSupport {

inline void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg)
        std::abort();
}

// Deletes the application with everything it made. Qt 5's offscreen platform
// never removes the screens it announced, so they (and their QScreen objects)
// would outlive the application and the leak check at exit would report them
// as a fault of every input; they are removed first, as a desktop platform
// removes its own when it ends.
inline void endApplication()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (QScreen *screen : QGuiApplication::screens())
            QWindowSystemInterface::handleScreenRemoved(screen->handle());
    }
    delete QCoreApplication::instance();
}

// gui: readers that make pixmaps need a QGuiApplication (offscreen here).
inline bool init(bool gui = false)
{
    qputenv("QT_HASH_SEED", "0");
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "korbo-fuzz";
        static char *argv[] = {name, nullptr};
        if (gui) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            new QGuiApplication(argc, argv);
        } else {
            new QCoreApplication(argc, argv);
        }
        // Ended before the process exits, as the program's own application
        // is: its clean-up routines stop the threads the readers started
        // (the MIDI controller's), which would otherwise still be running
        // while the libraries' statics are destroyed. The replay main ends it
        // itself after the last input; this handler is for libFuzzer's own
        // main, and by the time it runs Qt has already destroyed every static
        // made after it (the clean-up routine list, the logging registry).
        std::atexit(endApplication);
    }
    if (qgetenv("KORBO_FUZZ_VERBOSE") != "1")
        qInstallMessageHandler(quietHandler);
    return true;
}

// The input as a QByteArray without a copy; valid during the call only.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(qMin<size_t>(size, 1u << 30)));
}

} // namespace FuzzSupport

#define KORBO_FUZZ_INIT() static const bool korboFuzzReady = FuzzSupport::init(); (void)korboFuzzReady
#define KORBO_FUZZ_INIT_GUI() static const bool korboFuzzReady = FuzzSupport::init(true); (void)korboFuzzReady
