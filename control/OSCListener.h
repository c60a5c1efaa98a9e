#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

class OSCMessage;
class OSCPort;
class OperatedItem;
class WorkContext;

// What the OSC port offers messages to. A listener holds a table of exact
// addresses (and aliases) to operated items; a message it holds joins the
// one queue of control work (ControlWorkQueue) as it arrives, and runs on
// the GUI thread in arrival order with the work of keys and MIDI.
class OSCListener
{
public:
    explicit OSCListener(WorkContext *context);
    virtual ~OSCListener();

    WorkContext *context() const { return m_context; }

    // Tells whether the context's project is being loaded (a new project, a
    // grid, a file or a received project); every message is declined then,
    // and the port logs it. Any other busy moment of the project (an undo or
    // a redo) declines nothing: the message waits in the queue and runs
    // after it. The project layer installs it at start-up (this layer cannot
    // include the project). Called in the OSC reader thread: it must only
    // read atomic flags.
    using LoadingProbe = bool (*)(WorkContext *context);
    static void setProjectLoadingProbe(LoadingProbe probe);

    // OSC reader thread. True when this listener took the message. The time
    // is not used.
    virtual bool handle(const QDateTime &time, OSCMessage *message);
    // The same for a caller that already holds controlMutex() (the port,
    // which holds it for a whole datagram): it is not taken again.
    bool handleLocked(OSCMessage *message);
    // The two halves of handleLocked, for a caller that remembers which item
    // an address reached (control mutex held): the item this listener holds
    // for address (or null), and the delivery of a message to it (false when
    // item is null or the listener declines, as handleLocked).
    OperatedItem *exactHandler(const QString &address) const { return m_exactHandlers.value(address); }
    bool deliverLocked(OperatedItem *item, OSCMessage *message);
    // Changes whenever the handler table of any listener changes (control
    // mutex held): an address -> item pair remembered under an older value
    // may be void.
    static quint64 handlerTablesVersion();

    // True while this listener declines every message (no context, or the
    // project loads). Reader thread: reads an atomic flag only.
    bool declinesAll() const;

    // Under the control mutex, empties the exact handlers.
    void clearHandlers();

    // The context's OSC input port, or null.
    OSCPort *inputPort() const;

protected:
    // Under the control mutex.
    void addExactHandler(const QString &address, OperatedItem *item);
    void removeHandlersOf(OperatedItem *item);

    // Guarded by controlMutex().
    QHash<QString, OperatedItem *> m_exactHandlers;

private:
    WorkContext *m_context;

    OSCListener(const OSCListener &) = delete;
    OSCListener &operator=(const OSCListener &) = delete;
};
