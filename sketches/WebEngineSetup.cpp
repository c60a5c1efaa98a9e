/*
 * Decides once per process whether the web engine starts and keeps the answer in one atomic state
 * that the other functions read. applyGlobalSettings acts only in the On state, so it has to come
 * after initialize. Blocking imports is independent of that state: guardImports puts one shared
 * interceptor on an engine whether or not the web engine runs.
 */
#include "sketches/WebEngineSetup.h"

#include "app/LogCategory.h"

#include <QByteArray>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QWebEngineSettings>
#include <QtWebEngine/QtWebEngine>

#include <atomic>
#include <unistd.h>

namespace {

// NotAsked is left once and not returned to; Off is the state in which unavailableReason has a
// text to give.
enum class State { NotAsked, On, Off };
std::atomic<State> g_state{State::NotAsked};

const char *kRootReason =
    "The web engine is off: its sandbox does not run for the root user "
    "(start the program as a normal user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox)";

const char *kRefusedImport =
    "A QML sketch imports QtWebEngine: web views cannot run in sketches, which are rendered outside the GUI thread, "
    "where a web view ends the program";

// Sends every look-up of the web engine's module folder ("QtWebEngine",
// "QtWebEngine.1", "QtWebEngine.1.10") to a folder that does not exist, so the
// import fails with the engine's usual "is not installed" error.
class WebEngineImportBlocker : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        // Matches "/qml/QtWebEngine.1.10/qmldir" but not "/qml/QtWebEngineCore/qmldir", as only
        // version numbers may follow the module name.
        static const QRegularExpression moduleDir(QStringLiteral("/QtWebEngine(\\.\\d+)*/qmldir$"));
        if (type != QmldirFile || !moduleDir.match(url.path()).hasMatch())
            return url;
        // The engine asks once per candidate folder: one line per import is enough.
        if (url.path().endsWith(QLatin1String("/QtWebEngine/qmldir")))
            qCWarning(lcMsg).noquote() << kRefusedImport;
        return QUrl(QStringLiteral("file:///nonexistent-web-engine-module/qmldir"));
    }
};

} // namespace

namespace WebEngineSetup {

bool sandboxAllows(unsigned userId, const QByteArray &disableSandbox, const QByteArray &chromiumFlags)
{
    if (userId != 0)
        return true;
    // Unset, empty and "0" leave the sandbox on; other text, such as "1", counts as turning it
    // off.
    if (!disableSandbox.isEmpty() && disableSandbox != "0")
        return true;
    // The flag must stand as a whole word between spaces; a longer flag that merely contains it
    // does not count.
    return chromiumFlags.split(' ').contains(QByteArrayLiteral("--no-sandbox"));
}

void initialize()
{
    // The exchanges below succeed for one caller only, so calls arriving together still give one
    // log line or one engine start.
    State expected = State::NotAsked;
    if (g_state.load() != State::NotAsked)
        return;
    const bool allowed = sandboxAllows(static_cast<unsigned>(geteuid()), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
                                       qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (!allowed) {
        if (g_state.compare_exchange_strong(expected, State::Off))
            qCWarning(lcMsg).noquote() << kRootReason;
        return;
    }
    if (g_state.compare_exchange_strong(expected, State::On))
        QtWebEngine::initialize();
}

bool available()
{
    return g_state.load() == State::On;
}

QString unavailableReason()
{
    return g_state.load() == State::Off ? QString::fromLatin1(kRootReason) : QString();
}

void applyGlobalSettings()
{
    if (!available())
        return;
    QWebEngineSettings *settings = QWebEngineSettings::defaultSettings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
}

QString refusedImportText()
{
    return QString::fromLatin1(kRefusedImport);
}

void guardImports(QQmlEngine *engine)
{
    // The engine does not take ownership of its interceptor, so one static object can serve
    // several engines.
    static WebEngineImportBlocker blocker;
    // An interceptor already set is kept, so calling again changes nothing, and an engine with its
    // own gets no import blocking from here.
    if (engine && !engine->urlInterceptor())
        engine->setUrlInterceptor(&blocker);
}

} // namespace WebEngineSetup
