#pragma once

#include <QHash>
#include <QString>

class Processor;

// The process-wide prototypes of the processor kinds, by type id. main and
// the headless agent load register one of each kind at start-up; chains get
// new processors as clones. Used from the GUI thread only. The prototypes are
// deleted at process exit.
QHash<QString, Processor *> &processorRegistry();

// Stores the prototype under its type id (the registry owns it); an entry of
// the same id is replaced and its old prototype deleted.
void registerProcessor(Processor *prototype);

// A clone of the prototype registered under typeId, or null.
Processor *createProcessorByName(const QString &typeId);
