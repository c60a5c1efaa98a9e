#pragma once

#include <QString>

class Project;

// The autosave copy of a project: named beside the project file or in the
// per-user autosave folder (AutosaveFiles), rewritten whenever the undo
// history records a new state, removed when the project is saved, loaded
// anew or closed, and offered back when a file with a surviving copy is
// opened or when the program starts without a project.
//
// install() attaches the service to every project through its hooks. GUI thread.
class ProjectAutosave
{
public:
    static constexpr qint32 FormatVersion = 131840;

    static void install();
    static void attach(Project *project);

    // Removes the current copy, unless the project was just loaded from it,
    // and computes the name from the loaded file name and the untitled
    // flag. Nothing during a headless agent load.
    static void refreshAutosaveFileName(Project *project);
    // Asks whether to open the file's backup instead: its path, or empty.
    static QString checkAutosaveForFile(Project *project, const QString &file);
    // Writes the full project into its autosave file; false when it could not.
    static bool writeAutosave(Project *project);
    static void removeAutosave(Project *project);
    // Offers the backups of untitled projects; true when one was loaded. The
    // chosen backup is removed only once it loaded.
    static bool offerAutosaveRestore(Project *project);
};
