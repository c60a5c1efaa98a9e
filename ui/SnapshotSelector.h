#pragma once

#include "ui/SnapshotUIItem.h"
#include "widgets/PopupButtonWidget.h"

#include <QPointer>
#include <QUuid>

class LineEditWidget;
class Project;
class ProjectSnapshots;
class WorkContext;

// The drop-down button above the canvas that shows the project's current
// mapping snapshot, lists the snapshots in its panel, switches to the one
// clicked, creates one with its "+" button (the name is typed into a field
// over the button) and deletes one with an entry's "x". While the network is
// on it lists the network's slaves instead, the local machine as "Local";
// only the master may choose then, and nothing is created or deleted.
//
// The list is rebuilt from the project on every snapshotChanged. An "x"
// deletes its snapshot inside its own click, and that rebuild drops the
// entry holding the button: entries leave through layoutItems' deferred
// deletion, never while one of their signals is running.
//
// GUI thread only; the network controller's changes arrive queued.
class SnapshotSelector : public PopupButtonWidget
{
    Q_OBJECT
public:
    static constexpr int SelectorWidth = 180;
    static constexpr int AddButtonSize = 24;

    explicit SnapshotSelector(WorkContext *context, QWidget *parent = nullptr);

    WorkContext *context() const { return m_context; }
    LineEditWidget *nameEdit() const { return m_nameEdit; }
    ButtonWidget *addButton() const { return m_addButton; }
    SnapshotUIItem *currentItem() const { return m_currentItem; }
    QList<SnapshotUIItem *> entries() const;

public slots:
    void fetchSnapshots();
    void addSnapshot();
    void addSnapshot2();
    void snapshotChanged(SnapshotUIItem *item);
    void networkChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProjectSnapshots *snapshots() const;
    void placeChildren();
    void rebuild();
    void closeNameEdit();

    WorkContext *m_context;
    LineEditWidget *m_nameEdit = nullptr;
    ButtonWidget *m_addButton = nullptr;
    QPointer<SnapshotUIItem> m_currentItem;
    // A rebuild asked for while one runs (selecting the null snapshot from
    // inside a rebuild signals again) is done once the running one ends.
    bool m_fetching = false;
    bool m_fetchAgain = false;
    // The name field waits for the operator's keys while the show goes on
    // (an undo from the desk may rebuild the list under it): the snapshot
    // is made in the project the field was opened for, not in another one
    // loaded meanwhile.
    QPointer<Project> m_nameProject;
    QUuid m_nameProjectId;
};
