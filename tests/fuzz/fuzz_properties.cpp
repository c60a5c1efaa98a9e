// fuzz links: model
// The project properties block, in its grouped (framed) form and in the
// older flat map form; the first byte picks the form.

#include "model/ProjectProperties.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    if (size < 1)
        return 0;
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    QDataStream in(input);
    in.setVersion(QDataStream::Qt_5_9);
    ProjectProperties properties;
    const quint32 version = (data[0] & 1) ? quint32(ProjectProperties::GroupedVersion) : 0x20000;
    if (properties.restore(in, version)) {
        QByteArray again;
        QDataStream out(&again, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        properties.store(out);
    }
    PropertyGroupTable table;
    ProjectProperties::decodeTable(input, table);
    return 0;
}
