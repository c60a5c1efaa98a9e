#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

class Area;
class AreaSource;
class Project;
class WorkContext;

namespace SelectedSlices {

// Every selected slice of the hub's project takes the source (each releases
// its old one); then the factory announces the new attachments, the tools
// and the canvas refresh and an undo state is requested. Nothing happens to
// slices when none is selected.
void setSource(WorkContext *context, AreaSource *source);

// The same for the slices given (those of a Kept), whatever is selected now.
void setSource(WorkContext *context, AreaSource *source, const QList<Area *> &slices);

// The slices selected when a file picker or a source dialog was opened for
// them. The show goes on while it is open: the selection moves, slices go,
// an undo or a redo rebuilds every slice as new objects under the same ids.
// A slice is named by its id, and looked up when the answer comes: after
// the answer the slices of those ids still in the same project take what was
// chosen, never the ones selected by then. A slice is gone only when its id
// is (deleted, or undone away), or when the project itself was replaced.
class Kept
{
public:
    explicit Kept(WorkContext *context);

    // The kept slices still in the project. Each one gone meanwhile is
    // named in the log, with what it was kept for ("Open video file...").
    QList<Area *> remaining(const QString &purpose) const;
    bool isEmpty() const { return m_slices.isEmpty(); }

private:
    struct Slice
    {
        int id = 0;
        QString name;
    };
    WorkContext *m_context;
    // The project the ids belong to: another project loaded meanwhile may
    // use the same ids for other slices.
    QPointer<Project> m_project;
    QUuid m_projectId;
    QList<Slice> m_slices;
};

// The line said (logged, and shown by callers that have a status bar) when
// none of the kept slices is left to take the file.
QString noneLeftText(const QString &purpose);
// The same for a source chosen in a dialog (a capture device, a link).
QString noneLeftForSourceText(const QString &purpose);

} // namespace SelectedSlices
