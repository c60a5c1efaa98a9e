#pragma once

class Project;

// Tells the project's busy moments apart for a reader on another thread
// (the OSC reader): a load (a file, a received project, a new project or a
// grid built in place of the one there was) or the restore of an undo or
// redo step, which changes the project it leaves in place. Reads atomic
// flags only.
namespace ProjectLoadState {

// True while the project is busy with anything but the restore of a
// history step.
bool loadsNow(const Project *project);

// GUI thread: held by the restore of a history step for its whole run.
class RestoringScope
{
public:
    explicit RestoringScope(const Project *project);
    ~RestoringScope();
    RestoringScope(const RestoringScope &) = delete;
    RestoringScope &operator=(const RestoringScope &) = delete;

private:
    const Project *m_outer;
};

} // namespace ProjectLoadState
