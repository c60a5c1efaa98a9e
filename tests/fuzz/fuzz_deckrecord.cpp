// fuzz links: sources render model control app platform
// The records of the deck and the video mixer over arbitrary bytes: the first
// byte picks the kind, the second the record version, the rest is the stream.
// Two registered sources stand ready to be named as a deck's children, and a
// deck as a mixer's.

#include "sources/ColorGenSource.h"
#include "sources/DeckSource.h"
#include "sources/MixerSource.h"
#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QDataStream>

namespace {

// Children restored into a deck go with it when it goes; they are made
// again for the next input.
void provideChildren(SourcesFactory &factory)
{
    for (const char *id : {"a", "b"}) {
        if (!factory.sourceById(QString::fromLatin1(id)))
            factory.registerSource(new ColorGenSource(&factory, QStringLiteral("/m/") + id, QString::fromLatin1(id)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT_GUI();
    if (size < 2)
        return 0;
    static const quint32 versions[] = {AreaSource::FramedVersion, 0x20200};
    const bool deck = data[0] % 2 == 0;
    const quint32 version = versions[data[1] % 2];
    QByteArray input = FuzzSupport::bytes(data + 2, size - 2);
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_9);

    static SourcesFactory factory;
    provideChildren(factory);
    if (deck) {
        auto *d = new DeckSource(&factory, QStringLiteral("DECK"), QStringLiteral("fuzzdeck"));
        factory.registerSource(d);
        d->restore(in, version);
        delete d;
    } else {
        auto *onAir = new DeckSource(&factory, QStringLiteral("DECK"), QStringLiteral("live"));
        factory.registerSource(onAir);
        {
            MixerSource mixer(&factory, QStringLiteral("DECK"), QStringLiteral("fuzzmix"));
            mixer.restore(in, version);
        }
        delete onAir;
    }
    return 0;
}
