// fuzz links: control
// The "KEYSMAP" key-map blob of projects and settings: read as a record list
// and loaded into keyboard control, whose map is then written out again.

#include "control/keys/KeysControlManager.h"
#include "control/keys/KeysMapFormat.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray blob = FuzzSupport::bytes(data, size);
    QList<KeyAssignment> records;
    if (KeysMapFormat::read(blob, records))
        KeysMapFormat::write(records);
    KeysControlManager *keys = KeysControlManager::instance();
    keys->loadMap(blob, 0);
    QByteArray again;
    keys->saveMap(&again);
    return 0;
}
