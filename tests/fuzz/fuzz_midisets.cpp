// fuzz links: control
// The "MIDISETS" MIDI-setup blob of projects and settings: read as name lists
// and records, applied to MIDI control, whose setup is then written out again.

#include "control/midi/MidiController.h"
#include "control/midi/MidiSetsFormat.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray blob = FuzzSupport::bytes(data, size);
    const MidiSetsFormat::Setup setup = MidiSetsFormat::read(blob);
    QHash<uint, MidiAssignment> map;
    for (const MidiAssignment &a : setup.assignments)
        map.insert(a.messageHash(), a);
    MidiSetsFormat::write(setup.openInputs, setup.openOutputs, map);
    MidiController *midi = MidiController::instance();
    midi->loadSettings(blob, 0);
    QByteArray again;
    midi->saveSettings(&again);
    return 0;
}
