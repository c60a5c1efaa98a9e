#pragma once

#include <QtGlobal>

// Where the last successful Project::loadFromFile spent its time, in
// nanoseconds (GUI thread). The same figures go to the debug log in one line.
struct ProjectLoadTimes {
    qint64 read = 0;    // the file into memory
    qint64 items = 0;   // reading the body and building its items and properties
    qint64 install = 0; // the read items replacing the project's
    qint64 finish = 0;  // selection, signals, projectRestored of every item
    qint64 history = 0; // the first history state
};

ProjectLoadTimes lastProjectLoadTimes();
