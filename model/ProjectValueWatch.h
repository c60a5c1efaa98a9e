#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class Project;

// Changes of the project's file that no undo step records: a source's or a
// processor's setting typed into a panel, a value from the desk or from a
// network peer, a dialog's setting. Each marks the project unsaved and
// reaches its backup as an edit does, within the backup's delay.
//
// Any parameter's change (ParameterObserver), each value beside the items
// that the project's setters announce (Project::storedValueChanged: the
// header's switches, the properties ...), and each hand off a button or a
// key in any window, asks for a look: within LookDueMs the project's file
// is written out in memory and its digest compared with the file's as it
// was last saved, loaded or written as the backup. A difference marks the
// project unsaved and rewrites the backup; none changes nothing (a value
// set back is no change). A stream of values (a fader) costs one look each
// LookDueMs. What a load or a restored state sets is no edit.
//
// One per project, its child, made with the autosave service
// (ProjectAutosave::attach). GUI thread; a change in another thread is
// handed to it.
class ProjectValueWatch : public QObject
{
    Q_OBJECT
public:
    // As the backup's delay for changes the history holds back.
    static constexpr int LookDueMs = 500;

    explicit ProjectValueWatch(Project *project);
    ~ProjectValueWatch() override;

    static ProjectValueWatch *of(const Project *project);
    // Every project's watch, from any thread.
    static void noteChangeEverywhere();

    // A value the file holds may have changed.
    void noteChange();
    // The backup now holds this body.
    void noteBackupBody(const QByteArray &body);
    // The project as it stands is what its file holds (after a save of
    // body, a load, a new project): nothing to look for.
    void resetBaseline(const QByteArray &body = QByteArray());
    // A look that is due is made now (an end with no question).
    void settle();
    bool lookDue() const { return m_due.isActive(); }

private:
    void look();
    QByteArray storedBody() const;

    Project *m_project;
    // Digest of the file's body as last saved, loaded or backed up; empty
    // while not known (any body then differs).
    QByteArray m_baseline;
    QTimer m_due;
    bool m_looking = false;
};
