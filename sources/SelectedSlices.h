#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class Area;
class AreaSource;
class WorkContext;

namespace SelectedSlices {

// Every selected slice of the hub's project takes the source (each releases
// its old one); then the factory announces the new attachments, the tools
// and the canvas refresh and an undo state is requested. Nothing happens to
// slices when none is selected.
void setSource(WorkContext *context, AreaSource *source);

// The same for the slices given (those of a Kept), whatever is selected now.
void setSource(WorkContext *context, AreaSource *source, const QList<Area *> &slices);

// The slices selected when a file picker was opened for them. The show goes
// on while the picker is open: the selection moves, slices go, an undo
// replaces them with others of the same ids. After the answer only these
// very slices, those still in the project, take what was chosen: never the
// ones selected by then.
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
        QPointer<Area> slice;
        int id = 0;
        QString name;
    };
    WorkContext *m_context;
    QList<Slice> m_slices;
};

// The line said (logged, and shown by callers that have a status bar) when
// none of the kept slices is left to take the file.
QString noneLeftText(const QString &purpose);

} // namespace SelectedSlices
