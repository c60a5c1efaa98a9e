/*
 * Keeps the MIDI ports and the learned assignments, and turns incoming messages into executed
 * addresses. The object is its own thread: run lists the ports, then serves an event loop until
 * shutdown. Device signals call messageReady directly, which either stores the message for the
 * address being learned or looks it up by hash, converts it and executes the address. m_deviceLock
 * guards the devices, default names and pending names; m_mapLock guards both assignment maps and
 * the learn state. No method here takes one lock while holding the other, and signals are emitted
 * with both released.
 */
#include "control/midi/MidiController.h"

#include "app/LogCategory.h"
#include "control/OperateSystemController.h"
#include "control/midi/MidiDevice.h"
#include "control/midi/MidiSetsFormat.h"
#include "platform/MidiPorts.h"
#include "platform/ThreadId.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>

namespace {

// The thread waits this long for a listing in progress when the program ends.
constexpr unsigned long StopWaitMs = 5000;
// Pause after each pass of the thread's loop, so a stream of queued events cannot keep it running
// without a break.
constexpr unsigned long PassSleepMs = 10;

// Gives port names, while the maps are keyed by alias. The caller holds m_deviceLock.
QStringList openNames(const QMap<QString, MidiDevice *> &devices)
{
    QStringList names;
    for (MidiDevice *device : devices) {
        if (device->isOpen())
            names.append(device->name());
    }
    return names;
}

void shutdownController()
{
    MidiController::instance()->shutdown();
}

} // namespace

// The static is initialised once even if several threads call first. The post routine runs
// shutdown when the application object is destroyed; the controller itself is not deleted there.
MidiController *MidiController::instance()
{
    static MidiController *controller = [] {
        auto *c = new MidiController;
        qAddPostRoutine(shutdownController);
        return c;
    }();
    return controller;
}

MidiController::MidiController()
{
    qRegisterMetaType<MIDIMessage>("MIDIMessage");
    // A QThread object otherwise belongs to the thread that created it. Moved to itself, its
    // queued calls are delivered by the loop in run, which is what lets shutdown wake that loop.
    moveToThread(this);
    start(QThread::InheritPriority);
}

void MidiController::run()
{
    setProperty("log_thread_name", QStringLiteral("MIDI-dev"));
    qCDebug(lcMsg) << "Start MIDI controller:" << PlatformThread::currentThreadId();
    enumerateDevices();
    QEventLoop loop;
    while (!m_stopping.load()) {
        // Blocks until an event arrives, so setting m_stopping alone would not end the loop;
        // shutdown queues an empty call as well.
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents
                           | QEventLoop::ExcludeSocketNotifiers);
        if (!m_stopping.load())
            msleep(PassSleepMs);
    }
}

// The exchange lets only the first call wake the thread and wait for it. A later call finds both
// device maps empty and does nothing more.
void MidiController::shutdown()
{
    if (!m_stopping.exchange(true)) {
        // Wakes the loop, which then sees the request.
        QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
        // Waits before m_deviceLock is taken, because a listing running on the thread holds that
        // lock until its devices are set up. Should the wait time out during a listing, the lock
        // below still holds the deletion back until it is done.
        wait(StopWaitMs);
    }
    QMutexLocker locker(&m_deviceLock);
    // Closed, then deleted: no input callback may run into a deleted device.
    for (MidiDevice *device : qAsConst(m_inputs)) {
        device->setOpen(false);
        delete device;
    }
    for (MidiDevice *device : qAsConst(m_outputs)) {
        device->setOpen(false);
        delete device;
    }
    m_inputs.clear();
    m_outputs.clear();
}

// Deletes every device object and builds new ones from the current ports, so device pointers
// obtained earlier become invalid. What was open is carried over by port name, since the port
// index may have changed.
void MidiController::enumerateDevices()
{
    QMutexLocker locker(&m_deviceLock);
    qCDebug(lcMsg).noquote() << "\nCompiled APIs:";
    for (const QString &api : MidiPorts::compiledApis())
        qCDebug(lcMsg).noquote() << "    " + api;

    // Must be read before the devices are closed below, as openNames reports open ones only.
    QStringList wantedInputs = openNames(m_inputs);
    QStringList wantedOutputs = openNames(m_outputs);
    // Names that loadSettings kept before the first listing are used once, here, and then dropped.
    if (!m_listed) {
        wantedInputs += m_pendingInputs;
        wantedOutputs += m_pendingOutputs;
        m_pendingInputs.clear();
        m_pendingOutputs.clear();
    }

    for (MidiDevice *device : qAsConst(m_outputs)) {
        device->setOpen(false);
        delete device;
    }
    for (MidiDevice *device : qAsConst(m_inputs)) {
        device->setOpen(false);
        disconnect(device, &MidiDevice::messageReady, this, &MidiController::messageReady);
        delete device;
    }
    m_outputs.clear();
    m_inputs.clear();

    const QStringList inputNames = MidiPorts::inputPortNames();
    qCDebug(lcMsg).noquote() << QStringLiteral("There are %1 MIDI input sources available.").arg(inputNames.size());
    for (int i = 0; i < inputNames.size(); ++i) {
        auto *device = new MidiDevice(i, inputNames.at(i), MidiDevice::Input);
        m_inputs.insert(device->alias(), device);
        // Direct, so messageReady runs at once in the thread that emits the signal and does not
        // wait for this thread's loop and its pause. That is why messageReady must lock.
        connect(device, &MidiDevice::messageReady, this, &MidiController::messageReady, Qt::DirectConnection);
        qCDebug(lcMsg).noquote() << QStringLiteral("  Input Port #%1: %2").arg(i + 1).arg(inputNames.at(i));
    }

    const QStringList outputNames = MidiPorts::outputPortNames();
    qCDebug(lcMsg).noquote() << QStringLiteral("\nThere are %1 MIDI output ports available.").arg(outputNames.size());
    for (int i = 0; i < outputNames.size(); ++i) {
        qCDebug(lcMsg).noquote() << QStringLiteral("  Output Port #%1: %2").arg(i + 1).arg(outputNames.at(i));
        auto *device = new MidiDevice(i, outputNames.at(i), MidiDevice::Output);
        m_outputs.insert(device->alias(), device);
    }

    // Set under the same lock that loadSettings tests it with, so settings loaded at the same time
    // are either pending for this listing or applied to the finished one.
    m_listed = true;
    applyOpenNames(wantedInputs, wantedOutputs);
    // Released before the signals, because a directly connected slot may call inputs() or another
    // method that takes this lock.
    locker.unlock();
    emit inputsChanged();
    emit outputsChanged();
    qCDebug(lcMsg) << "MIDI initializing is complete";
}

// m_deviceLock held. Devices named in a list are opened, the others closed.
void MidiController::applyOpenNames(const QStringList &inputs, const QStringList &outputs)
{
    // A wanted name that matches no present port is passed over silently.
    for (MidiDevice *device : qAsConst(m_outputs))
        device->setOpen(outputs.contains(device->name()));
    for (MidiDevice *device : qAsConst(m_inputs))
        device->setOpen(inputs.contains(device->name()));
}

void MidiController::addAssignment(const MidiAssignment &a)
{
    QMutexLocker locker(&m_mapLock);
    addAssignmentLocked(a);
}

// The caller holds m_mapLock. Keeps the two maps in step: each hash in m_midiMap stands exactly
// once in m_midiByAddress, under the address of its record.
void MidiController::addAssignmentLocked(const MidiAssignment &a)
{
    const uint hash = a.messageHash();
    auto existing = m_midiMap.find(hash);
    if (existing != m_midiMap.end()) {
        // A message drives one address: learning it again moves it.
        m_midiByAddress.remove(existing->address, hash);
        *existing = a;
    } else {
        m_midiMap.insert(hash, a);
    }
    // A multi-hash accepts equal pairs twice; the removal above keeps a message learned again for
    // the same address from being listed double.
    m_midiByAddress.insert(a.address, hash);
    qDebug() << "add midi map item for target:" << a.address;
}

// Hands out a copy, so the caller needs no lock to read it. On false, out is left untouched.
bool MidiController::assignment(uint hash, MidiAssignment *out) const
{
    QMutexLocker locker(&m_mapLock);
    auto it = m_midiMap.constFind(hash);
    if (it == m_midiMap.cend())
        return false;
    *out = *it;
    return true;
}

// The callback runs with m_mapLock held, so it must not call methods of this class that take that
// lock. It edits a copy; of its changes only flags, min, max, value and the two reserved fields
// are kept.
bool MidiController::updateAssignment(uint hash, const std::function<void(MidiAssignment &)> &change)
{
    QMutexLocker locker(&m_mapLock);
    auto it = m_midiMap.find(hash);
    if (it == m_midiMap.end())
        return false;
    MidiAssignment changed = *it;
    change(changed);
    // Only how the message is converted may change: the fields that key the
    // record in both maps are kept.
    changed.address = it->address;
    changed.channel = it->channel;
    changed.controllerNumber = it->controllerNumber;
    changed.note = it->note;
    changed.pitchBend = it->pitchBend;
    changed.programChange = it->programChange;
    changed.polyPressure = it->polyPressure;
    changed.caption = it->caption;
    *it = changed;
    return true;
}

QList<MidiAssignment> MidiController::assignmentsOf(const QString &address) const
{
    QMutexLocker locker(&m_mapLock);
    QList<MidiAssignment> list;
    for (uint hash : m_midiByAddress.values(address))
        list.append(m_midiMap.value(hash));
    return list;
}

void MidiController::removeAssignment(const QString &address, uint hash)
{
    // This value stands for all messages of the address. It cannot be a real key: the largest
    // hashOf can give is 0xFFFFFF plus the three kind bits, 0x7FFFFFF.
    if (hash == 0xFFFFFFFFu) {
        clearAddress(address);
        return;
    }
    QMutexLocker locker(&m_mapLock);
    auto it = m_midiMap.find(hash);
    // The entry may name another address: that one keeps it.
    if (it == m_midiMap.end() || it->address != address)
        return;
    m_midiByAddress.remove(address, hash);
    m_midiMap.erase(it);
}

void MidiController::clearAddress(const QString &address)
{
    QMutexLocker locker(&m_mapLock);
    // The list is a copy of the hashes, read before the address's own entry is removed; without it
    // the records could no longer be found.
    for (uint hash : m_midiByAddress.values(address))
        m_midiMap.remove(hash);
    m_midiByAddress.remove(address);
}

void MidiController::clearMap()
{
    {
        QMutexLocker locker(&m_mapLock);
        m_midiMap.clear();
        m_midiByAddress.clear();
    }
    // Called after the block has released m_mapLock, so the other controller never runs under it.
    OperateSystemController::instance()->invalidCache();
}

// A snapshot. A change may fall between this call and midiByAddress(), so the two results need not
// agree with each other.
QHash<uint, MidiAssignment> MidiController::midiMap() const
{
    QMutexLocker locker(&m_mapLock);
    return m_midiMap;
}

QMultiHash<QString, uint> MidiController::midiByAddress() const
{
    QMutexLocker locker(&m_mapLock);
    return m_midiByAddress;
}

void MidiController::activateInput(const QString &alias)
{
    setInputOpen(alias, true);
}

void MidiController::deactivateInput(const QString &alias)
{
    setInputOpen(alias, false);
}

// Opens or closes one input and then settles the default: it stays if it is still open, otherwise
// the first open input in alias order takes over, or none. With "A" as default just closed and "B"
// and "C" open, it becomes "B". The signal is sent even when the default stays the same.
void MidiController::setInputOpen(const QString &alias, bool open)
{
    QMutexLocker locker(&m_deviceLock);
    MidiDevice *device = m_inputs.value(alias);
    if (!device) {
        qDebug() << "Midi device activate - device:" << alias << " not found";
        return;
    }
    device->setOpen(open);
    QString chosen;
    MidiDevice *current = m_inputs.value(m_defaultInput);
    if (current && current->isOpen()) {
        chosen = m_defaultInput;
    } else {
        for (MidiDevice *candidate : qAsConst(m_inputs)) {
            if (candidate->isOpen()) {
                chosen = candidate->alias();
                break;
            }
        }
    }
    m_defaultInput = chosen;
    locker.unlock();
    emit defaultInputChanged();
}

bool MidiController::hasOpenInput() const
{
    QMutexLocker locker(&m_deviceLock);
    for (MidiDevice *device : m_inputs) {
        if (device->isOpen())
            return true;
    }
    return false;
}

// Takes ownership: the device is deleted when another with its alias replaces it, at the next
// listing, or at shutdown.
void MidiController::addDetachedInput(MidiDevice *device)
{
    if (!device)
        return;
    {
        QMutexLocker locker(&m_deviceLock);
        if (MidiDevice *previous = m_inputs.value(device->alias())) {
            // Adding the same object again must stop here, or it would be deleted below and then
            // inserted as a dangling pointer.
            if (previous == device)
                return;
            previous->setOpen(false);
            delete previous;
        }
        m_inputs.insert(device->alias(), device);
        connect(device, &MidiDevice::messageReady, this, &MidiController::messageReady, Qt::DirectConnection);
    }
    emit inputsChanged();
}

// Only the map is copied. The devices still belong to the controller and may be deleted by a
// listing, a replacement or shutdown while the caller holds the copy.
QMap<QString, MidiDevice *> MidiController::inputs() const
{
    QMutexLocker locker(&m_deviceLock);
    return m_inputs;
}

QMap<QString, MidiDevice *> MidiController::outputs() const
{
    QMutexLocker locker(&m_deviceLock);
    return m_outputs;
}

QString MidiController::defaultInput() const
{
    QMutexLocker locker(&m_deviceLock);
    return m_defaultInput;
}

QString MidiController::defaultOutput() const
{
    QMutexLocker locker(&m_deviceLock);
    return m_defaultOutput;
}

// The alias is not checked against the listed inputs. The next setInputOpen on a known input
// replaces it if it names no open one.
void MidiController::setDefaultInput(const QString &alias)
{
    {
        QMutexLocker locker(&m_deviceLock);
        if (alias == m_defaultInput)
            return;
        m_defaultInput = alias;
    }
    emit defaultInputChanged();
}

void MidiController::setDefaultOutput(const QString &alias)
{
    {
        QMutexLocker locker(&m_deviceLock);
        if (alias == m_defaultOutput)
            return;
        m_defaultOutput = alias;
    }
    emit defaultOutputChanged();
}

bool MidiController::learnMode() const
{
    QMutexLocker locker(&m_mapLock);
    return m_learnMode;
}

QString MidiController::learnForTarget() const
{
    QMutexLocker locker(&m_mapLock);
    return m_learnForTarget;
}

// An empty address ends learning. A learned message does not end it in messageReady, so several
// messages can be learned for one address in a row.
void MidiController::setLearnForTarget(const QString &address)
{
    {
        QMutexLocker locker(&m_mapLock);
        if (address == m_learnForTarget)
            return;
        m_learnForTarget = address;
        // Changed together with the target under one lock: messageReady relies on learn mode never
        // going with an empty address, as it tells by the address whether something was learned.
        m_learnMode = !address.isEmpty();
    }
    qDebug() << "Start midi learn for:" << address;
    emit learnForTargetChanged(address);
}

void MidiController::messageReady(MIDIMessage message)
{
    if (message.isQuarterFrame() || message.isSysex() || message.isSequencerSpecific() || message.isTimeSignature())
        return;
    // System common and real-time messages (start, stop, sensing, ...) carry
    // no channel: they are neither learned nor executed. Left in, a timing
    // byte arriving while learning would be learned in place of the key the
    // user pressed, and would run a channel message's address.
    if (message.isSystem())
        return;

    // Note 60 on channel 0 gives (255 << 8) | 60 = 65340, for the press and the release alike.
    const uint hash = MidiAssignment::hashOf(message);
    qDebug().noquote() << "Midi message:" << message.text() << " hash:" << hash;

    // Copied out under the lock, so that converting and executing run without it and may safely
    // lead back into this class.
    MidiAssignment found;
    bool assigned = false;
    QString learnedFor;
    {
        QMutexLocker locker(&m_mapLock);
        if (m_learnMode) {
            MidiAssignment learned(m_learnForTarget, uchar(message.channel()),
                                   message.isControlChange() ? message.data1 : MidiAssignment::None,
                                   (message.isNoteOn() || message.isNoteOff() || message.isPolyPressure())
                                       ? message.data1
                                       : MidiAssignment::None,
                                   message.isPitchBend(), message.isProgramChange(), 0);
            // The constructor has no argument for this field, and it must be set before the record
            // is added because it is part of the hash.
            learned.polyPressure = message.isPolyPressure();
            // A message already learned for this target is left alone, which keeps its range and
            // flags from being reset to defaults. The usual case is the release of the key just
            // learned: it has the same fields as the press and ends here, without a signal.
            for (uint known : m_midiByAddress.values(m_learnForTarget)) {
                const MidiAssignment &a = m_midiMap[known];
                if (a.channel == learned.channel && a.controllerNumber == learned.controllerNumber
                    && a.note == learned.note && a.address == learned.address && a.reservedA == learned.reservedA
                    && a.pitchBend == learned.pitchBend && a.programChange == learned.programChange
                    && a.polyPressure == learned.polyPressure)
                    return;
            }
            addAssignmentLocked(learned);
            learnedFor = m_learnForTarget;
        } else {
            auto it = m_midiMap.constFind(hash);
            if (it != m_midiMap.cend()) {
                found = *it;
                assigned = true;
            }
        }
    }

    if (!learnedFor.isEmpty()) {
        // Learning stores the message; it does not run it.
        emit learnNewItem(learnedFor, hash);
        emit haveMessage();
        return;
    }
    if (assigned) {
        bool hasValue = false;
        const QVariant v = found.convert(message, &hasValue);
        // False only for a release on a toggle, whose press has already sent -1.
        if (hasValue)
            OperateSystemController::instance()->execute(found.address, {v});
    }
    // Sent for messages without an assignment too, so listeners learn of any channel message that
    // gets this far.
    emit haveMessage();
}

// Stores the names of the open ports only, plus the whole map. The device lock is given up before
// midiMap() takes the other one.
void MidiController::saveSettings(QByteArray *blob) const
{
    QStringList inputs, outputs;
    {
        QMutexLocker locker(&m_deviceLock);
        inputs = openNames(m_inputs);
        outputs = openNames(m_outputs);
    }
    *blob = MidiSetsFormat::write(inputs, outputs, midiMap());
}

// The port part is applied even when the assignments cannot be read. Ports not named in the blob
// are closed.
void MidiController::loadSettings(const QByteArray &blob, quint32)
{
    const MidiSetsFormat::Setup setup = MidiSetsFormat::read(blob);
    {
        QMutexLocker locker(&m_deviceLock);
        if (!m_listed) {
            // The ports are not listed yet: the first listing opens these.
            m_pendingInputs = setup.openInputs;
            m_pendingOutputs = setup.openOutputs;
        }
        applyOpenNames(setup.openInputs, setup.openOutputs);
    }
    if (!setup.assignmentsRead) {
        qCWarning(lcMsg) << "The MIDI map of the MIDI settings cannot be read; the current map is kept";
        return;
    }
    {
        // Held from the clearing to the last record, so a message arriving meanwhile never meets a
        // half-filled map. If two records have the same hash, the later one wins.
        QMutexLocker locker(&m_mapLock);
        m_midiMap.clear();
        m_midiByAddress.clear();
        for (const MidiAssignment &a : setup.assignments)
            addAssignmentLocked(a);
    }
    OperateSystemController::instance()->invalidCache();
}

// A setup with no open ports and no assignments.
QByteArray MidiController::defaultSetup()
{
    return MidiSetsFormat::write({}, {}, {});
}
