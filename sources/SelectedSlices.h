#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

class Area;
class AreaSource;
class MapPrimitive;
class Project;
class QMenu;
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

// The same for items of every kind (slices, meshes, groups): those
// selected, in the project's order, and the current one, for the commands
// of the Edit menu.
class KeptItems
{
public:
    explicit KeptItems(WorkContext *context);

    // The kept items still in the project; each one gone is named in the log.
    QList<MapPrimitive *> remaining(const QString &purpose) const;
    // The current item if it is still there.
    MapPrimitive *current(const QString &purpose) const;
    // Items were kept and none of them is left (nothing is said).
    bool allGone() const;

private:
    MapPrimitive *find(int id) const;
    void tellGone(const QString &purpose, int id, const QString &name) const;

    WorkContext *m_context;
    QPointer<Project> m_project;
    QUuid m_projectId;
    QList<QPair<int, QString>> m_items;
    int m_currentId = -1;
    QString m_currentName;
};

// The slices a menu was opened for. The desk acts behind an open menu: it
// selects the next slice, or its undo rebuilds every slice. An entry chosen
// in the menu is for the slices selected when the menu showed, named by id
// and looked up when the entry runs; an entry chosen by its key while no
// menu is open is for those selected at that moment.
//
// The menus watched are the outermost ones (those of the menu bar): their
// submenus are part of the same question. Qt hides the whole chain before
// it runs the entry chosen, so the slices kept at the show are handed on at
// the hide, and only until the events of that moment are done: a command of
// the desk that triggers an entry while the menu is open, or later, finds
// none and acts on the selection of its moment.
class MenuKept : public QObject
{
public:
    MenuKept(WorkContext *context, QObject *parent);

    void watch(QMenu *menu);
    // What an entry acts on; taken first thing in the entry's handler, before
    // anything there lets the event loop run.
    Kept forEntry() const;
    KeptItems itemsForEntry() const;

private:
    WorkContext *m_context;
    std::optional<std::pair<Kept, KeptItems>> m_shown;
    std::optional<std::pair<Kept, KeptItems>> m_chosen;
    quint64 m_hides = 0;
};

// The line said (logged, and shown by callers that have a status bar) when
// none of the kept slices is left to take the file.
QString noneLeftText(const QString &purpose);
// The same for a source chosen in a dialog (a capture device, a link).
QString noneLeftForSourceText(const QString &purpose);
// The same for a command of the Edit menu.
QString noneLeftForCommandText(const QString &purpose);

} // namespace SelectedSlices
