/*
 * Moves the key map, MIDI setup and OSC input port between the running managers and their two
 * places of storage. A project is reached through the installed hooks, the application defaults
 * through SettingsStore. Loading falls back in steps: a project without a key map takes the
 * application maps, and application entries that are empty or unusable take the factory ones. The
 * hooks have to be installed before attachContext, which asks for the load and save announcements
 * just once.
 */
#include "control/OperateSystemController.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/keys/KeysControlManager.h"
#include "control/midi/MidiController.h"

namespace {

const QString KeysMapKey = QStringLiteral("KEYSMAP");
const QString MidiSetsKey = QStringLiteral("MIDISETS");
const QString OscPortKey = QStringLiteral("OSCINPUTPORT");
const QString VersionKey = QStringLiteral("VERSION");

// Built on first call, so hooks can be installed at any point of start-up; until then both
// functions are empty, which the callers test.
ProjectMapsHooks &projectMapsHooks()
{
    static ProjectMapsHooks hooks;
    return hooks;
}

// Null without a context, without a store hook, or when the hook finds no project; callers then
// leave everything as it is.
std::unique_ptr<ProjectMapsStore> projectStore(WorkContext *context)
{
    const ProjectMapsHooks &hooks = projectMapsHooks();
    return (context && hooks.store) ? hooks.store(context) : nullptr;
}

OSCPort *inputPort(WorkContext *context)
{
    return context ? context->oscInputPort() : nullptr;
}

} // namespace

void OperateSystemController::setProjectMapsHooks(ProjectMapsHooks hooks)
{
    projectMapsHooks() = std::move(hooks);
}

quint16 OperateSystemController::validOscPort(const QVariant &stored, const char *origin)
{
    bool isNumber = false;
    // Read in 64 bits so the range test sees the real number: 70000 is refused here, where a
    // direct cast to quint16 would turn it into 4464.
    const qlonglong port = stored.toLongLong(&isNumber);
    if (isNumber && port >= 1 && port <= 65535)
        return quint16(port);
    qCWarning(lcMsg).noquote() << QStringLiteral("The OSC input port %1 of the %2 is not a port number (1..65535)")
                                      .arg(stored.toString(), QLatin1String(origin));
    return 0;
}

void OperateSystemController::attachContext(WorkContext *context)
{
    m_context = context;
    const ProjectMapsHooks &hooks = projectMapsHooks();
    if (context && hooks.watch)
        hooks.watch(context, this, [this] { loadingProject(); }, [this] { saveingProject(); });
    // A project opened before the watch was set has already made its announcement, so its maps are
    // fetched here.
    loadingProject();
}

void OperateSystemController::loadingProject()
{
    std::unique_ptr<ProjectMapsStore> store = projectStore(m_context);
    if (!store)
        return;
    // The key map entry decides for all three parts: without it, the project's MIDI and port
    // entries are not read either. An entry that exists but is empty does not fall back.
    if (!store->hasData(KeysMapKey)) {
        loadApplicationMaps();
        return;
    }
    KeysControlManager::instance()->loadMap(store->data(KeysMapKey), MapsVersion);
    const QByteArray midi = store->data(MidiSetsKey);
    // Without a MIDI entry the setup in use stays.
    if (!midi.isEmpty())
        MidiController::instance()->loadSettings(midi, MapsVersion);
    const QVariant port = store->value(OscPortKey);
    if (port.isValid()) {
        // A project naming no usable port keeps the one in use.
        const quint16 number = validOscPort(port, "project");
        OSCPort *osc = inputPort(m_context);
        if (number && osc)
            osc->setPort(number);
    }
}

void OperateSystemController::saveingProject()
{
    saveProjectMaps();
}

void OperateSystemController::saveProjectMaps()
{
    std::unique_ptr<ProjectMapsStore> store = projectStore(m_context);
    if (!store)
        return;
    QByteArray keys;
    KeysControlManager::instance()->saveMap(&keys);
    store->setData(KeysMapKey, keys);
    QByteArray midi;
    MidiController::instance()->saveSettings(&midi);
    store->setData(MidiSetsKey, midi);
    // Without an input port the entry already stored is left untouched.
    if (OSCPort *osc = inputPort(m_context))
        store->setValue(OscPortKey, int(osc->port()));
}

void OperateSystemController::loadApplicationMaps()
{
    auto settings = SettingsStore::instance();
    const QByteArray keys = settings->value(KeysMapKey).toByteArray();
    KeysControlManager *keyManager = KeysControlManager::instance();
    // Each part falls back on its own here, so a missing key map does not discard a stored MIDI
    // setup.
    keyManager->loadMap(keys.isEmpty() ? keyManager->factoryMap() : keys, MapsVersion);
    const QByteArray midi = settings->value(MidiSetsKey).toByteArray();
    MidiController::instance()->loadSettings(midi.isEmpty() ? MidiController::defaultSetup() : midi, MapsVersion);
    if (OSCPort *osc = inputPort(m_context)) {
        // A setting naming no usable port counts as missing.
        const quint16 number = validOscPort(settings->value(OscPortKey, DefaultOscPort), "settings");
        osc->setPort(number ? number : quint16(DefaultOscPort));
    }
}

void OperateSystemController::saveApplicationMaps()
{
    auto settings = SettingsStore::instance();
    settings->setValue(VersionKey, MapsVersion);
    QByteArray keys;
    KeysControlManager::instance()->saveMap(&keys);
    settings->setValue(KeysMapKey, keys);
    QByteArray midi;
    MidiController::instance()->saveSettings(&midi);
    settings->setValue(MidiSetsKey, midi);
    if (OSCPort *osc = inputPort(m_context))
        settings->setValue(OscPortKey, int(osc->port()));
}

// Changes only what is in use; stored maps stay until one of the save functions runs.
void OperateSystemController::loadFactoryMaps()
{
    KeysControlManager *keyManager = KeysControlManager::instance();
    keyManager->loadMap(keyManager->factoryMap(), MapsVersion);
    MidiController::instance()->loadSettings(MidiController::defaultSetup(), MapsVersion);
    if (OSCPort *osc = inputPort(m_context))
        osc->setPort(DefaultOscPort);
}
