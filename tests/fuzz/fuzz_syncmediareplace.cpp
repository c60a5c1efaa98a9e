// fuzz links: network widgets editor sources render model control app platform
// A CMD_MEDIA_REPLACE payload as a master reads it: a list of missing paths,
// its count against the bytes left and against the cap on questions.

#include "network/ProjectSyncPayloads.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    QStringList files;
    if (ProjectSyncPayloads::readFileList(FuzzSupport::bytes(data, size), files)
        && files.size() > ProjectSyncPayloads::MaxMissingFiles)
        std::abort();
    return 0;
}
