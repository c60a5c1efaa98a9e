#pragma once

#include "control/midi/MidiAssignment.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

// The "MIDISETS" blob: the MIDI setup stored with a project and in the
// application settings. QDataStream (Qt 5.9 form, big-endian): the names of
// the open input ports (QStringList), those of the open output ports, a
// qint32 record count, then per record its hash (quint32) and the record:
// qint32 second word (0, or 1 for key pressure), channel, controller and note
// (one byte each), pitch bend and program change (bool), min and max
// (double), the address (QString), flags and reservedA (qint32) and the fixed
// value (QVariant). Records are written by hash, smallest first; a reader
// takes them in any order.
//
// The blob comes from outside: the reader checks every count and length
// against the bytes left and takes only the value kinds a record holds.
namespace MidiSetsFormat {

struct Setup
{
    QStringList openInputs;
    QStringList openOutputs;
    QList<MidiAssignment> assignments;
    // False when the record part is missing or damaged: the records read
    // are then not to be used.
    bool assignmentsRead = false;
};

QByteArray write(const QStringList &openInputs, const QStringList &openOutputs,
                 const QHash<uint, MidiAssignment> &map);

// Reads what can be read: name lists that cannot be read count as empty
// (both, when the first is damaged); records only when all of them read.
Setup read(const QByteArray &blob);

} // namespace MidiSetsFormat
