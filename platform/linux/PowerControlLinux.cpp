// Restart and power-off through systemctl, in place of the Windows shutdown
// command. The program path is fixed (no PATH search) and the arguments are
// constants, so nothing from outside reaches the command line.
#include "platform/PowerControl.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace PowerControl {

QString defaultProgram()
{
    for (const char *path : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        const QString p = QString::fromLatin1(path);
        if (QFileInfo(p).isExecutable())
            return p;
    }
    return QStringLiteral("/usr/bin/systemctl");
}

bool run(Action action, const QString &programPath)
{
    const QString program = programPath.isEmpty() ? defaultProgram() : programPath;
    const QStringList args{action == Action::Reboot ? QStringLiteral("reboot")
                                                    : QStringLiteral("poweroff")};
    return QProcess::startDetached(program, args);
}

} // namespace PowerControl
