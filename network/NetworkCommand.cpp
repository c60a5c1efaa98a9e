/*
 * Keeps a process-wide table from command code to its object, guarded by one mutex so that several
 * threads can look codes up.
 */
#include "network/NetworkCommand.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Registry
{
    QMutex mutex;
    QHash<quint16, NetworkCommand *> commands; // kept until exit
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

NetworkCommand *NetworkCommand::byCode(quint16 code)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // operator[] adds a null entry for a new code, which the reference then fills.
    NetworkCommand *&command = r.commands[code];
    if (!command)
        command = new NetworkCommand(code);
    return command;
}

NetworkCommand *NetworkCommand::find(quint16 code)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.commands.value(code);
}
