#pragma once

#include "model/Element.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class ButtonWidget;
class LineEditWidget;
class MapPrimitive;
class Project;
class QGridLayout;
class QLabel;
class QMimeData;
class WorkContext;

// One row of the project explorer: an item's icon, name, "locked" note and
// the toggles that hide it from the output or the canvas, with its tree
// lines, selection, current-item and drop marks painted by itself. It turns
// clicks, collapse toggles and drops into signals for the explorer, renames
// its item in place and is the source and target of the drag that reorders
// items ("korbo/projectitem", model/ProjectItemPayload.h).
//
// The row keeps its item's id and looks the item up again on every refresh;
// once the item announces its deletion the row holds no item, paints
// nothing and ignores every gesture until the explorer drops it. GUI thread
// only.
class ProjectExplorerItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowWidth = 170;
    static constexpr int RowHeight = 48;
    static constexpr int IndentStep = 16;
    static constexpr int DragDistance = 20;
    // Extra height of the drag picture that names the other dragged items.
    static constexpr int MoreBandHeight = 22;

    // What a drag from this row carries.
    struct DragStart
    {
        QMimeData *data = nullptr; // the caller owns it
        QPixmap picture;
    };

    ProjectExplorerItem(Element *element, QWidget *parent);

    int elementId() const { return m_elementId; }
    Element *element() const { return m_element; }
    int depth() const { return m_depth; }
    bool isCurrent() const { return m_isCurrent; }
    bool isSelected() const { return m_isSelected; }
    bool hiddenByCollapse() const { return m_hiddenByCollapse; }
    bool markBefore() const { return m_markBefore; }
    bool markAfter() const { return m_markAfter; }
    bool markInside() const { return m_markInside; }
    QIcon icon() const { return m_icon; }
    QString shownName() const;
    LineEditWidget *nameEditor() const { return m_nameEditor; }
    ButtonWidget *hideInRenderButton() const { return m_hideInRenderButton; }
    ButtonWidget *hideInEditorButton() const { return m_hideInEditorButton; }
    ButtonWidget *editNameButton() const { return m_editNameButton; }
    ButtonWidget *collapseButton() const { return m_collapseButton; }
    bool isEditingName() const { return m_editing; }

    // The row goes while its name editor is open (its item left the
    // project, or the project was replaced): the edit ends, nothing is
    // renamed, and the status bar says why.
    void dropNameEdit(const QString &why);

    // Brings the row up to date with its item.
    void refresh();
    // Takes the item's current icon and repaints when it changed; an
    // invalidated icon is rendered again in that paint.
    void updateIcon();
    // Fills lastAtLevel and hiddenByCollapse; returns the number of groups
    // above the item.
    int computeDepth();
    // The first steps of a drag: the item made current unless it is
    // selected, the payload of the current selection and the picture. Null
    // data without an item.
    DragStart prepareDrag();

signals:
    void click(Qt::KeyboardModifiers m);
    void toggleCollapse();
    void dropingAfter(int targetId, int elementId, QList<int> selectedIdList);
    void dropingBefore(int targetId, int elementId, QList<int> selectedIdList);
    void dropingInside(int targetId, int elementId, QList<int> selectedIdList);

public slots:
    void startEdit();
    void hideOutputToggle(bool on);
    void hideEditToggle(bool on);
    void editingNameFinished();
    void editingNameCanceled();
    void collapseToggle(bool on);
    void elementDeleting();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Project *project() const;
    // The payload of a drag event when it reads and names an item of the
    // project; false otherwise.
    bool readPayload(const QMimeData *data, int &draggedId, QList<int> &ids) const;
    void watch(Element *element);
    // True when the icon changed.
    bool fetchIcon();
    // Whether taking the icon would render it (the item's stored icon is
    // stale): left to the row's next paint.
    bool iconDue() const;
    void placeDepthWidgets();
    // True when the row's k-th ancestor line (0: its own) ends in this row.
    bool lastAtLevel(int level) const;
    void showEditButton();
    void setHideLooks();
    void startDrag();
    // The item the open name edit is for: the item of the row's id in the
    // project the edit was opened in, whichever object holds it now; null
    // when that id or that project is gone.
    MapPrimitive *editedItem() const;
    void closeNameEditor();

    QGridLayout *m_layout = nullptr;
    WorkContext *m_context = nullptr;
    // Cleared by the item's deleting signal; QPointer as well, so that no
    // path can reach an item that is gone.
    QPointer<Element> m_element;
    QPointer<Element> m_watched; // the item whose signals the row follows
    int m_elementId = -1;
    int m_parentId = -1;
    LineEditWidget *m_nameEditor = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_lockedLabel = nullptr;
    ButtonWidget *m_editNameButton = nullptr;
    ButtonWidget *m_hideInRenderButton = nullptr;
    ButtonWidget *m_hideInEditorButton = nullptr;
    ButtonWidget *m_collapseButton = nullptr;
    int m_depth = 0;
    bool m_hiddenByCollapse = false;
    bool m_isCurrent = false;
    bool m_isSelected = false;
    QIcon m_icon;
    bool m_hasOpenChildren = false;
    QByteArray m_lastAtLevel;
    QPoint m_pressPos;
    bool m_hovered = false;
    bool m_pressArmed = false;
    bool m_markBefore = false;
    bool m_markAfter = false;
    bool m_markInside = false;
    // Set while the name editor is open: Return and the focus loss that
    // follows it, or Escape and the hide, end one edit only once.
    bool m_editing = false;
    // The name edit waits for the operator's keys while the show goes on:
    // an undo from the desk rebuilds every item as a new object under its
    // id, a load replaces the project, whose ids may then name other items.
    // The edit names its item by the row's id in this project, and looks it
    // up when the name is confirmed.
    QPointer<Project> m_editProject;
    QUuid m_editProjectId;
    QString m_editedName; // the item's name when the edit opened
};
