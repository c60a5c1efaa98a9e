/*
 * Tells the user once per process that the editor was not found, through whichever desktop helper
 * program is installed. show() logs the message, asks helperCommand() for a ready command line and
 * starts it detached. Dialog programs are preferred when a display is set, and a notification over
 * the session bus is the fallback.
 */
#include "plugin/EditorNotFoundNotice.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

namespace EditorNotFoundNotice {

namespace {

bool environmentSet(const char *name)
{
    // A variable that is set but empty counts as not set.
    return !qEnvironmentVariableIsEmpty(name);
}

bool sessionBusPresent()
{
    if (environmentSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Without the address variable, a socket named bus in the runtime directory is taken as the
    // sign, for example /run/user/1000/bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

} // namespace

QString text()
{
    return QStringLiteral("Saffrell  Editor not found.\nMay need to reinstall .");
}

QString caption()
{
    return QStringLiteral(" initialize");
}

// Returns the program followed by its arguments, or an empty list when no helper fits. The first
// match wins: zenity, kdialog, xmessage, then notify-send.
QStringList helperCommand()
{
    const bool x11 = environmentSet("DISPLAY");
    const bool display = x11 || environmentSet("WAYLAND_DISPLAY");
    auto find = [](const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); };
    // Fixed arguments, run without a shell: the texts are ours.
    if (display) {
        const QString zenity = find("zenity");
        if (!zenity.isEmpty())
            return {zenity, QStringLiteral("--warning"), QStringLiteral("--title"), caption(), QStringLiteral("--text"),
                    text()};
        const QString kdialog = find("kdialog");
        if (!kdialog.isEmpty())
            return {kdialog, QStringLiteral("--title"), caption(), QStringLiteral("--sorry"), text()};
        const QString xmessage = find("xmessage");
        // xmessage is an X11 client, so a Wayland display alone is not enough for it.
        if (x11 && !xmessage.isEmpty())
            return {xmessage, QStringLiteral("-center"), QStringLiteral("-title"), caption(), text()};
    }
    const QString notify = find("notify-send");
    if (sessionBusPresent() && !notify.isEmpty())
        return {notify, QStringLiteral("--urgency=critical"), QStringLiteral("--app-name=Korbo2_x64"),
                QStringLiteral("--icon=dialog-warning"), caption(), text()};
    return {};
}

void show()
{
    static std::atomic<bool> shown{false};
    // exchange returns the old value, so of several simultaneous callers just one goes on. The
    // flag stays set even if no helper is found or started, so there is no second attempt.
    if (shown.exchange(true))
        return;
    qWarning().noquote() << "Korbo2 Editor not found:" << QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' '));

    QStringList command = helperCommand();
    if (command.isEmpty()) {
        qDebug() << "No dialog or notification program to show that the editor was not found";
        return;
    }
    QProcess helper;
    // takeFirst removes the program from the list, leaving exactly its arguments for the next
    // call; the list must not be empty here.
    helper.setProgram(command.takeFirst());
    helper.setArguments(command);
    // The null devices keep the helper from using the host process's own standard streams.
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    // Detached: the helper lives on its own until its user closes it.
    if (helper.startDetached())
        qDebug().noquote() << "Editor not found, told through" << helper.program();
    else
        qDebug().noquote() << "Editor not found, and" << helper.program() << "could not be started";
}

} // namespace EditorNotFoundNotice
