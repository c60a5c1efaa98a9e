#pragma once

#include "control/midi/MIDIMessage.h"
#include "control/midi/MidiAssignment.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMultiHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class MidiDevice;

// MIDI control: the process's MIDI ports as devices, MIDI learn, and the MIDI
// map that turns each incoming message into the argument of its control
// address, executed through the control-system controller.
//
// Threads:
// - "MIDI-dev", the controller's own thread (the object lives in it): the
//   first listing of the ports and any call queued to the controller. It
//   loops until the application object goes, then the devices are closed.
// - RtMidi's input threads: messageReady (parse, learn, convert, execute).
// - The GUI thread: the panel's and the control maps' calls, "Refresh".
// m_deviceLock guards the device maps and the devices' open state; the
// input threads never take it, so a device can be closed (which waits for
// its input thread) while holding it. m_mapLock guards the MIDI map and the
// learning state; nobody holding it closes a device or executes an address.
class MidiController : public QThread
{
    Q_OBJECT
public:
    // Created on first use (normally by the main window), in the GUI thread.
    static MidiController *instance();

    // Lists the ports again and rebuilds the devices; the devices open before
    // (by name) are open again.
    void enumerateDevices();

    void addAssignment(const MidiAssignment &a);
    // Copies: the map may change in an input thread meanwhile.
    bool assignment(uint hash, MidiAssignment *out) const;
    // Changes the stored assignment of a hash in place, under the map lock,
    // so an input thread converting a message sees the record either before
    // or after the whole change. The message fields and the address stay as
    // they are (they key the record). False when no assignment has the hash.
    // The function must not call back into the controller.
    bool updateAssignment(uint hash, const std::function<void(MidiAssignment &)> &change);
    // Newest first.
    QList<MidiAssignment> assignmentsOf(const QString &address) const;
    // hash 0xFFFFFFFF: every assignment of the address.
    void removeAssignment(const QString &address, uint hash);
    void clearAddress(const QString &address);
    void clearMap();
    QHash<uint, MidiAssignment> midiMap() const;
    QMultiHash<QString, uint> midiByAddress() const;

    void activateInput(const QString &alias);
    void deactivateInput(const QString &alias);
    bool hasOpenInput() const;
    // Lists a device without a port (MidiDevice::detached) as an input, so
    // that what it is fed reaches the controller as a port's messages do.
    // The controller owns it from now on (until the next enumerateDevices).
    // For machines without a MIDI sequencer, where no port exists.
    void addDetachedInput(MidiDevice *device);
    // The devices by alias. They stay valid until the next enumerateDevices;
    // GUI thread.
    QMap<QString, MidiDevice *> inputs() const;
    QMap<QString, MidiDevice *> outputs() const;
    QString defaultInput() const;
    QString defaultOutput() const;

    bool learnMode() const;
    QString learnForTarget() const;

    // The "MIDISETS" blob: open devices and the MIDI map.
    void saveSettings(QByteArray *blob) const;
    // Opens the listed devices and closes the others; the stored MIDI map
    // replaces the current one (a blob whose records cannot be read leaves
    // the map as it is). Every version has the same layout.
    void loadSettings(const QByteArray &blob, quint32 version = 0);
    // Two empty lists and no assignment.
    static QByteArray defaultSetup();

    // Stops the thread and closes every device; runs when the application
    // object is destroyed.
    void shutdown();

signals:
    void inputsChanged();
    void outputsChanged();
    void defaultOutputChanged();
    void defaultInputChanged();
    void learnForTargetChanged(QString address);
    void haveMessage();
    void learnNewItem(QString address, uint hash);

public slots:
    void setDefaultOutput(const QString &alias);
    void setDefaultInput(const QString &alias);
    void setLearnForTarget(const QString &address);
    // Every input device's messageReady, directly in its input thread.
    void messageReady(MIDIMessage message);

protected:
    void run() override;

private:
    MidiController();
    // m_mapLock held.
    void addAssignmentLocked(const MidiAssignment &a);
    // m_deviceLock held.
    void setInputOpen(const QString &alias, bool open);
    void applyOpenNames(const QStringList &inputs, const QStringList &outputs);

    // Guarded by m_deviceLock.
    mutable QRecursiveMutex m_deviceLock;
    QMap<QString, MidiDevice *> m_outputs;
    QMap<QString, MidiDevice *> m_inputs;
    QString m_defaultInput;
    QString m_defaultOutput;
    bool m_listed = false;
    // Names to open at the first listing, when a setup was loaded before it.
    QStringList m_pendingInputs;
    QStringList m_pendingOutputs;

    // Guarded by m_mapLock.
    mutable QMutex m_mapLock;
    QHash<uint, MidiAssignment> m_midiMap;
    QMultiHash<QString, uint> m_midiByAddress;
    bool m_learnMode = false;
    QString m_learnForTarget;

    std::atomic<bool> m_stopping{false};
};
