/*
 * Asks the desktop over D-Bus to hold off the screen saver, and logind to hold off idling and
 * sleep. request() checks which buses exist and sends an asynchronous call on each one not yet
 * asked; the replies come back through the Qt event loop and set the file-wide state that held()
 * reads. held() can therefore still be false right after a request. The state has no lock and the
 * watchers are children of the application object, so calls belong on the application's thread.
 */
#include "platform/KeepAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcAwake, "MSG")

bool g_screenSaverHeld = false;
// Set when the call is sent, not when it is answered, so that repeated requests do not pile up
// inhibits while a reply is pending.
bool g_screenSaverAsked = false;
// Unlike the screen saver flag, this one stays set after an error reply, so a refused sleep lock
// is not requested again.
bool g_sleepAsked = false;
bool g_noBusLogged = false;
QDBusUnixFileDescriptor *g_sleepLock = nullptr; // kept open until exit

// Without an address of the session bus libdbus could start a bus of its
// own for the X display; only a bus that is already there is used.
bool sessionBusPresent()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool systemBusPresent()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")
        || QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket"));
}

void askScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Set after the connection check: with an unconnected bus the flag stays clear and the next
    // request() tries again.
    g_screenSaverAsked = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("Projection show running");
    // The watcher must outlive this function, so it is a child of the application and deletes
    // itself once the reply is handled.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *w) {
        // The number is the cookie that lifting the inhibit would need; it is not kept, as nothing
        // here lifts it.
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCWarning(lcAwake).noquote() << "The screen saver cannot be held off:" << reply.error().message();
            g_screenSaverAsked = false; // ask again on the next request
        } else {
            g_screenSaverHeld = true;
        }
        w->deleteLater();
    });
}

void askSleepInhibit()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    g_sleepAsked = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who asks, why, and the mode; "block" prevents sleep
    // outright, where "delay" would merely postpone it.
    call << QStringLiteral("idle:sleep") << QCoreApplication::applicationName()
         << QStringLiteral("Projection show running") << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            qCWarning(lcAwake).noquote() << "Sleep cannot be held off:" << reply.error().message();
        } else if (!g_sleepLock) {
            // The inhibit lasts while this descriptor is open.
            g_sleepLock = new QDBusUnixFileDescriptor(reply.value());
        }
        w->deleteLater();
    });
}

} // namespace

namespace KeepAwake {

void request()
{
    // Either bus is enough to go on, since each serves its own inhibit.
    const bool session = sessionBusPresent();
    const bool system = systemBusPresent();
    if (!session && !system) {
        if (!g_noBusLogged) {
            g_noBusLogged = true;
            qCDebug(lcAwake) << "No desktop bus: the machine and display are not kept awake by the editor";
        }
        return;
    }
    if (session && !g_screenSaverAsked)
        askScreenSaver();
    if (system && !g_sleepAsked)
        askSleepInhibit();
}

// True once one of the two inhibits has been granted; it does not mean that both are.
bool held()
{
    return g_screenSaverHeld || g_sleepLock;
}

} // namespace KeepAwake
