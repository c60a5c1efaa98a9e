#pragma once

#include <QUuid>

// Stands in for the machine GUID of the Windows registry. The id is derived
// from the system's machine id (/etc/machine-id) as an application-specific
// hash, so that the raw machine id never leaves the machine and another
// program cannot correlate it with ours. Null when no machine id is readable.
namespace MachineId {

QUuid applicationMachineId();
// The derivation itself, for a given machine id text (32 hexadecimal digits).
QUuid deriveApplicationId(const QByteArray &machineIdText);

} // namespace MachineId
