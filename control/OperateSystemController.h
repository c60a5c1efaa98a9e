#pragma once

#include "control/ProjectMapsStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>
#include <QVariant>

class OperateModule;
class OperatedItem;
class WorkContext;

// The one registry of the control system: every OperateModule registers for
// its lifetime. Runs addresses for key and MIDI control, answers the value
// behind an address, and tells the control panel (systemChanged, debounced)
// when the set of addresses changed.
class OperateSystemController : public QObject
{
    Q_OBJECT
public:
    static constexpr int ChangeDelayMs = 500;

    // Created on first use and never destroyed; it lives in the GUI thread.
    static OperateSystemController *instance();
    // The control mutex (recursive; see control/ControlMutex.h).
    static QRecursiveMutex *mutex();

    void registerModule(OperateModule *module);
    void unregisterModule(OperateModule *module);
    QList<OperateModule *> modules() const;

    // Control mutex held (taken again here): the items filed under the
    // address, none or one. Rebuilds the cache when it is invalid.
    QList<OperatedItem *> itemsFor(const QString &address);
    // Runs the item of the address. An address no item holds waits for a
    // due rebuild that may bring it (ControlWorkQueue::askUnknownAddress);
    // false, with a log line, when nothing can. Any thread.
    bool execute(const QString &address, const QVariantList &args);
    // The first valid value of the address's items; invalid when none.
    QVariant value(const QString &address);

    // --- control maps: the key map, the MIDI setup and the OSC input port,
    // kept with each project and as application defaults.
    static constexpr int DefaultOscPort = 7555;
    static constexpr int MapsVersion = 131840;

    static void setProjectMapsHooks(ProjectMapsHooks hooks);
    // Once, when the main window's start-up is complete (never for an
    // agent): from then on each project load brings its maps and each save
    // stores them. Loads the open project's maps at once.
    void attachContext(WorkContext *context);
    WorkContext *context() const { return m_context; }
    void saveProjectMaps();
    void loadApplicationMaps();
    void saveApplicationMaps();
    void loadFactoryMaps();
    // The port a stored "OSCINPUTPORT" names: 1..65535, else 0 (logged with
    // where it came from).
    static quint16 validOscPort(const QVariant &stored, const char *origin);

signals:
    void systemChanged();
    void operatedItemChanged(QString addr);

public slots:
    void invalidCache();
    void loadingProject();
    void saveingProject();

private:
    OperateSystemController();
    void rebuildCache();
    void restartChangeTimer();

    QTimer *m_changeTimer; // child, GUI thread
    // Guarded by the control mutex.
    QList<OperateModule *> m_modules;
    // Keyed by the full address: two addresses whose hashes collide must not
    // reach each other's items.
    QHash<QString, OperatedItem *> m_cache;
    bool m_cacheValid = false;

    // GUI thread.
    WorkContext *m_context = nullptr;
};
