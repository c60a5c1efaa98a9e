// fuzz links: model
// StoreBlock framing and the RecordIO field readers over arbitrary bytes:
// blocks nested in blocks, fixed headers, int lists and polygons.

#include "model/RecordIO.h"
#include "model/StoreBlock.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>

namespace {

// The input steers the walk: each round takes one byte, and that byte modulo 5 picks the reader
// for the bytes behind it. The loop ends when the stream fails or runs out.
void readFields(QDataStream &in, int depth)
{
    while (in.status() == QDataStream::Ok && !in.atEnd()) {
        quint8 kind = 0;
        in >> kind;
        switch (kind % 5) {
        case 0:
            // Each nested block is a recursive call, so the depth limit keeps the input from
            // setting the stack depth: at most eight blocks nest inside the outer one. The kind
            // byte is already taken, so the loop moves on even when no block is opened.
            if (depth < 8 && StoreBlock::peekStoreBlockMarker(in)) {
                StoreBlock block(in, StoreBlock::Read, 1);
                readFields(block, depth + 1);
            }
            break;
        case 1: {
            char header[24];
            RecordIO::readFixedHeader(in, header, int(sizeof header), "fuzz header");
            break;
        }
        case 2: {
            QList<int> list;
            RecordIO::readIntList(in, list);
            break;
        }
        case 3: {
            QPolygonF polygon;
            RecordIO::readPolygon(in, polygon);
            break;
        }
        default: {
            QString text;
            in >> text;
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    QByteArray input = FuzzSupport::bytes(data, size);
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_9);
    while (in.status() == QDataStream::Ok && !in.atEnd()) {
        // Opened without looking for a marker first, so the constructor also meets bytes that are
        // no block.
        StoreBlock block(in, StoreBlock::Read, 1);
        readFields(block, 0);
    }
    return 0;
}
