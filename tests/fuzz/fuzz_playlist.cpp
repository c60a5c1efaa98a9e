// fuzz links: sources render model control app platform
// A deck playlist file over arbitrary bytes: decoding (local 8-bit or a
// byte-order mark), sections, comments and the three item forms.

#include "sources/DeckPlaylist.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QList<DeckPlaylist::Entry> entries = DeckPlaylist::parse(input, QStringLiteral("DECK0"));
    if (entries.size() > DeckPlaylist::MaxEntries)
        std::abort();
    for (const DeckPlaylist::Entry &e : entries)
        (void)DeckPlaylist::sourceTypeOf(e.type);
    return 0;
}
