// fuzz links: sources render model control app platform
// The movie parameter's record inside a movie source's record, read as files
// of both layouts give it (microseconds below version 131840).

#include "sources/MovieParameter.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    for (quint32 version : {131839u, 131840u}) {
        QDataStream in(input);
        in.setVersion(QDataStream::Qt_5_9);
        MovieParameter parameter(nullptr);
        while (in.status() == QDataStream::Ok && !in.atEnd()) {
            if (!parameter.load(in, version))
                break;
        }
    }
    return 0;
}
