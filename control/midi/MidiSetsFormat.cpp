#include "control/midi/MidiSetsFormat.h"

#include "control/BlobReader.h"

#include <QDataStream>
#include <QVector>

#include <algorithm>

namespace MidiSetsFormat {

namespace {

// The second word of a record: 0 in every record, except that a key-pressure
// record says so here.
constexpr qint32 PolyPressureWord = 1;
// hash, second word, three bytes, two bools, two doubles, a null address,
// flags, reservedA and an empty value.
constexpr qint64 MinRecordBytes = 4 + 4 + 3 + 2 + 16 + 4 + 4 + 4 + 5;

bool readRecord(BlobReader &in, MidiAssignment &a)
{
    quint32 hash = 0;
    qint32 word = 0;
    quint8 channel = 0, controller = 0, note = 0;
    qint8 pitchBend = 0, programChange = 0;
    if (!in.number(hash) || !in.number(word) || !in.number(channel) || !in.number(controller)
        || !in.number(note) || !in.number(pitchBend) || !in.number(programChange) || !in.number(a.min)
        || !in.number(a.max) || !in.string(a.address) || !in.number(a.flags) || !in.number(a.reservedA)
        || !in.variant(a.value))
        return false;
    a.channel = channel;
    a.controllerNumber = controller;
    a.note = note;
    a.pitchBend = pitchBend != 0;
    a.programChange = programChange != 0;
    a.polyPressure = word == PolyPressureWord;
    a.reservedB = 0;
    a.buildCaption();
    return true;
}

} // namespace

QByteArray write(const QStringList &openInputs, const QStringList &openOutputs,
                 const QHash<uint, MidiAssignment> &map)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << openInputs << openOutputs << qint32(map.size());
    // By message number: the hash's own order changes with the history of
    // its insertions (every load rebuilds it), and a project saved twice
    // without a change is the same bytes twice. Readers take the records in
    // any order.
    QList<uint> messages = map.keys();
    std::sort(messages.begin(), messages.end());
    for (const uint message : qAsConst(messages)) {
        const MidiAssignment &a = map.find(message).value();
        out << quint32(message) << qint32(a.polyPressure ? PolyPressureWord : a.reservedB) << qint8(a.channel)
            << qint8(a.controllerNumber) << qint8(a.note) << a.pitchBend << a.programChange << a.min << a.max
            << a.address << qint32(a.flags) << qint32(a.reservedA) << a.value;
    }
    return blob;
}

Setup read(const QByteArray &blob)
{
    Setup setup;
    BlobReader in(blob);
    if (!in.stringList(setup.openInputs)) {
        setup.openInputs.clear();
        return setup;
    }
    if (!in.stringList(setup.openOutputs)) {
        setup.openOutputs.clear();
        return setup;
    }
    qint32 count = 0;
    if (!in.number(count) || count < 0 || qint64(count) * MinRecordBytes > in.left())
        return setup;
    QList<MidiAssignment> records;
    records.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        MidiAssignment a;
        if (!readRecord(in, a))
            return setup;
        records.append(a);
    }
    setup.assignments = records;
    setup.assignmentsRead = true;
    return setup;
}

} // namespace MidiSetsFormat
