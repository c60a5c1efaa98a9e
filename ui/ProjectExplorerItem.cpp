/*
 * Draws one item of the project as a row in the list and turns mouse, keyboard and drag input on
 * that row into changes to the item or signals to the list. The row holds on to the item's id
 * rather than to the object: refresh() looks the item up again by id, moves the signal connections
 * to it and repaints only when something shown has changed. Depth, tree lines and the hiding under
 * collapsed groups come from one walk up the groups, whose results painting then reads. A press
 * only arms the row; the release makes it a click, and enough movement makes it a drag. Renaming
 * remembers its project, so a late answer cannot reach another one.
 */
#include "ui/ProjectExplorerItem.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/ProjectItemPayload.h"
#include "widgets/AreaIconEngine.h"
#include "widgets/ButtonWidget.h"
#include "widgets/CannotActNote.h"
#include "widgets/IconStylizer.h"
#include "widgets/LineEditWidget.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// Two text lines of 21 pixels add up to the 42 pixels of the icon beside them.
constexpr int LineHeight = 21;
constexpr int SmallButton = 21;
constexpr int IconBox = 42;
// Drop zones: a slice row splits at its middle; a group row keeps a band
// in the middle for dropping inside.
constexpr int SliceBeforeMaxY = 23;
// For a group, y up to 11 means before, 12 to 34 means inside and 35 or more means after.
constexpr int GroupBeforeMaxY = 11;
constexpr int GroupAfterMinY = 35;

QPen markPen(const QColor &color, Qt::PenJoinStyle join = Qt::MiterJoin)
{
    return QPen(QBrush(color), 2, Qt::SolidLine, Qt::SquareCap, join);
}

} // namespace

// An element may be null: the row then carries the ids -1, and refresh() leaves it without an
// item.
ProjectExplorerItem::ProjectExplorerItem(Element *element, QWidget *parent)
    : QWidget(parent)
    , m_context(element ? element->context() : nullptr)
    , m_element(element)
    , m_elementId(element ? element->id() : -1)
    , m_parentId(element ? element->parentId() : -1)
{
    Project *p = project();
    // Both sides are compared as Element pointers, hence the cast of the project's current item.
    m_isCurrent = element && p && static_cast<Element *>(p->currentPrimitive()) == element;
    m_isSelected = element && element->isSelected();

    QFont rowFont = UiFonts::normalFont();
    rowFont.setPixelSize(12);
    setFont(rowFont);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setContentsMargins(0, 0, 0, 0);
    setFixedHeight(RowHeight);
    setFixedWidth(RowWidth);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_nameLabel = new QLabel(element ? element->name() : QString(), this);
    m_nameLabel->setFixedHeight(LineHeight);
    m_nameLabel->setContentsMargins(8, 0, 0, 0);

    m_lockedLabel = new QLabel(tr("locked"), this);
    m_lockedLabel->setFixedHeight(15);
    m_lockedLabel->setContentsMargins(8, 0, 0, 0);
    QFont lockedFont = m_lockedLabel->font();
    // QFontInfo gives the pixel size really in use, even for a font set in points; 12 becomes 10.
    // The lower bound of 1 is there because Qt refuses a pixel size of 0 or less.
    lockedFont.setPixelSize(qMax(1, QFontInfo(lockedFont).pixelSize() - 2));
    m_lockedLabel->setFont(lockedFont);
    m_lockedLabel->setForegroundRole(QPalette::Mid);

    // The editor stays outside the layout; startEdit() lays it over the name label by hand.
    m_nameEditor = new LineEditWidget(QString(), this);
    m_nameEditor->setFixedHeight(LineHeight);
    m_nameEditor->hide();
    m_nameEditor->setContentsMargins(6, 0, 0, 0);
    connect(m_nameEditor, &QLineEdit::editingFinished, this, &ProjectExplorerItem::editingNameFinished);
    connect(m_nameEditor, &LineEditWidget::cancelEdit, this, &ProjectExplorerItem::editingNameCanceled);

    m_editNameButton = new ButtonWidget(QString(), this, IconStylizer::get(QStringLiteral(":/img/images/editName.png"), 0),
                                        nullptr, nullptr);
    m_editNameButton->setFixedSize(SmallButton, SmallButton);
    m_editNameButton->flat = true;
    m_editNameButton->setStatusTip(tr("Edit the name of the element."));
    m_editNameButton->hide();
    connect(m_editNameButton, &ButtonWidget::clicked, this, &ProjectExplorerItem::startEdit);

    auto makeToggle = [this](const char *picture, const QString &tip) {
        auto *button = new ButtonWidget(QString(), this, IconStylizer::get(QLatin1String(picture), 0), nullptr, nullptr);
        button->setFixedSize(SmallButton, SmallButton);
        button->setCheckable(true);
        button->flat = true;
        button->setStatusTip(tip);
        return button;
    };
    m_hideInRenderButton = makeToggle(":/img/images/hideInRender.png", tr("Hide this element from the master output"));
    m_hideInEditorButton = makeToggle(":/img/images/hideInEditor.png",
                                      tr("Hide this element on the canvas. It will not be hidden from the master output."));
    // The item's state goes into the buttons before their toggled signals are connected, so this
    // first setting cannot run the toggle handlers.
    setHideLooks();
    connect(m_hideInRenderButton, &ButtonWidget::toggled, this, &ProjectExplorerItem::hideOutputToggle);
    connect(m_hideInEditorButton, &ButtonWidget::toggled, this, &ProjectExplorerItem::hideEditToggle);
    watch(element);

    m_collapseButton = new ButtonWidget(this, QString(),
                                        IconStylizer::get(QStringLiteral(":/img/images/groupCollapse.png"), 0)->normalPixmap,
                                        IconStylizer::get(QStringLiteral(":/img/images/groupExpand.png"), 0)->normalPixmap);
    m_collapseButton->setFixedSize(IndentStep, RowHeight);
    m_collapseButton->setCheckable(true);
    m_collapseButton->flat = true;
    m_collapseButton->setStatusTip(tr("Collapse/expand the current group"));
    connect(m_collapseButton, &ButtonWidget::toggled, this, &ProjectExplorerItem::collapseToggle);
    if (element && element->hasFlags(Element::GroupFlag))
        m_collapseButton->setPushed(element->isCollapsed());
    else
        m_collapseButton->hide();

    // Column 0 is the indent, column 1 an empty space where paintEvent() draws the icon, and
    // column 2 holds the texts. The locked label and the two toggles share the second line, the
    // toggles pushed to the right by the stretch.
    m_layout = new QGridLayout(this);
    m_layout->setColumnMinimumWidth(1, IconBox);
    m_layout->setColumnStretch(1, 0);
    m_layout->setRowMinimumHeight(0, LineHeight);
    m_layout->setRowMinimumHeight(1, LineHeight);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setVerticalSpacing(0);
    m_layout->setHorizontalSpacing(2);
    m_layout->addWidget(m_nameLabel, 0, 2);
    m_layout->addWidget(m_lockedLabel, 1, 2, Qt::AlignTop);
    auto *toggles = new QHBoxLayout;
    toggles->setContentsMargins(0, 0, 0, 0);
    toggles->setSpacing(2);
    toggles->setSizeConstraint(QLayout::SetFixedSize);
    toggles->addStretch();
    toggles->addWidget(m_hideInRenderButton);
    toggles->addWidget(m_hideInEditorButton);
    m_layout->addLayout(toggles, 1, 2, 1, 2);
    m_lockedLabel->hide();

    // refresh() places the indent only when the depth differs from m_depth, so the first placement
    // has to be made here, once the layout exists.
    m_depth = computeDepth();
    placeDepthWidgets();
    refresh();
}

// An undo or a snapshot switch replaces the items by new ones of the same
// ids: the row follows the item of its id and listens to that one.
void ProjectExplorerItem::watch(Element *element)
{
    // Drops every connection from the former item to this row; otherwise an item that was replaced
    // but still lives could go on changing the row's buttons.
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = element;
    if (!element)
        return;
    // Direct, so that the row has let go of the item before the deleting signal returns.
    connect(element, &Element::deleting, this, &ProjectExplorerItem::elementDeleting, Qt::DirectConnection);
    // Keeps the button right when the flag is changed somewhere other than in this row. The button
    // is dimmed while the flag is off, so that a hidden item stands out.
    connect(element, &Element::hideInRenderChange, this, [this] {
        if (!m_element)
            return;
        m_hideInRenderButton->setPushed(m_element->hideInRender());
        m_hideInRenderButton->dimmed = !m_element->hideInRender();
        m_hideInRenderButton->update();
        update();
    });
    connect(element, &Element::hideInEditorChange, this, [this] {
        if (!m_element)
            return;
        m_hideInEditorButton->setPushed(m_element->hideInEditor());
        m_hideInEditorButton->dimmed = !m_element->hideInEditor();
        m_hideInEditorButton->update();
        update();
    });
}

// Asked anew on each call, since the context may hold another project later; callers have to deal
// with null.
Project *ProjectExplorerItem::project() const
{
    return m_context ? m_context->project() : nullptr;
}

QString ProjectExplorerItem::shownName() const
{
    return m_nameLabel->text();
}

// The collapse button is not in the layout and must be moved along with the indent column. At
// depth 2 the column is two IndentStep wide and the button starts one pixel after it.
void ProjectExplorerItem::placeDepthWidgets()
{
    m_layout->setColumnMinimumWidth(0, IndentStep * m_depth);
    m_collapseButton->move(IndentStep * m_depth + 1, 0);
}

// Without an item both flags read as off, which leaves both buttons released and dimmed.
void ProjectExplorerItem::setHideLooks()
{
    const bool render = m_element && m_element->hideInRender();
    const bool editor = m_element && m_element->hideInEditor();
    m_hideInRenderButton->setPushed(render);
    m_hideInRenderButton->dimmed = !render;
    m_hideInEditorButton->setPushed(editor);
    m_hideInEditorButton->dimmed = !editor;
}

// The button lies over the right end of the name line, outside the layout, so its place is worked
// out each time it is shown and it is raised above the label.
void ProjectExplorerItem::showEditButton()
{
    m_editNameButton->move(width() - m_editNameButton->width() - 2, m_nameLabel->y());
    m_editNameButton->show();
    m_editNameButton->raise();
}

// Counts the groups above the item and, on the way, fills m_lastAtLevel and m_hiddenByCollapse.
// Index 0 stands for the item within its own group, index 1 for that group within the next one,
// and so on. A slice in group B, which is itself in group A, gives depth 2 and two entries.
int ProjectExplorerItem::computeDepth()
{
    m_lastAtLevel.clear();
    m_hiddenByCollapse = false;
    int count = 0;
    if (!m_element)
        return 0;
    Project *p = project();
    // Bounded by the number of items, so that a damaged chain of groups
    // cannot hold the walk.
    const int limit = p ? p->primitiveCount() : 0;
    // Without a project the limit is 0, and the walk ends after one step at the latest.
    const Element *e = m_element;
    while (e && e->parentId() != -1 && count <= limit) {
        ++count;
        // A parent id whose group cannot be found still counts as one level but adds no entry;
        // lastAtLevel() answers false for it.
        MapPrimitive *group = e->parentGroup();
        if (!group)
            break;
        const QList<MapPrimitive *> members = group->linkedPrimitivesInOrder();
        // The list shows the highest order on top, so the first member in order is the bottom row
        // of its group, where the tree line has to end.
        m_lastAtLevel.append(char(!members.isEmpty() && static_cast<const Element *>(members.first()) == e ? 1 : 0));
        // One collapsed group anywhere up the chain hides the row, not just the nearest one.
        if (group->isCollapsed())
            m_hiddenByCollapse = true;
        e = group;
    }
    return count;
}

// Brings the row in line with the item that now has its id. It may be called at any time; the
// changed flag gathers whether a repaint is needed.
void ProjectExplorerItem::refresh()
{
    Project *p = project();
    MapPrimitive *item = p ? p->primitiveById(m_elementId) : nullptr;
    // The row stays as an empty shell: with m_element null, painting and the input handlers return
    // early.
    if (!item) {
        m_element = nullptr;
        return;
    }
    m_element = item;
    if (m_watched != item)
        watch(item);
    bool changed = false;
    // Has to come before the size check, because computeDepth() also sets m_hiddenByCollapse.
    const int newDepth = computeDepth();

    // A row under a collapsed group is shrunk to 0 by 0 instead of being hidden, and its height
    // tells on the next refresh which of the two states it is in.
    if (m_hiddenByCollapse && height() != 0) {
        setFixedSize(0, 0);
        changed = true;
    } else if (!m_hiddenByCollapse && height() != RowHeight) {
        setFixedSize(RowWidth, RowHeight);
        changed = true;
    }

    const bool current = static_cast<Element *>(p->currentPrimitive()) == m_element;
    if (m_parentId != m_element->parentId()) {
        m_parentId = m_element->parentId();
        changed = true;
    }
    if (m_isCurrent != current) {
        m_isCurrent = current;
        changed = true;
    }
    if (m_isSelected != m_element->isSelected()) {
        m_isSelected = m_element->isSelected();
        changed = true;
    }
    if (m_depth != newDepth) {
        m_depth = newDepth;
        placeDepthWidgets();
        changed = true;
    }
    if (m_nameLabel->text() != m_element->name()) {
        m_nameLabel->setText(m_element->name());
        changed = true;
    }
    m_lockedLabel->setVisible(m_element->isLocked());
    // This dims the buttons whose flag is off; the hover part below takes the dimming back while
    // the pointer is over the row, so it must run later.
    setHideLooks();
    if (m_element->hasFlags(Element::GroupFlag))
        m_collapseButton->setPushed(m_element->isCollapsed());
    else
        m_collapseButton->hide();

    // Hover is read from the pointer's real position here, which also catches a row that was
    // enabled or disabled while the pointer rested on it.
    if (underMouse()) {
        if (m_hovered != isEnabled()) {
            m_hovered = isEnabled();
            changed = true;
        }
        showEditButton();
        m_hideInRenderButton->dimmed = false;
        m_hideInEditorButton->dimmed = false;
    } else if (m_hovered) {
        m_hovered = false;
        changed = true;
    }

    // A stale icon is rendered when the row is painted next (iconDue).
    if (iconDue() || fetchIcon())
        changed = true;
    m_hasOpenChildren = !m_element->linkedIds().isEmpty() && !m_element->isCollapsed();
    m_markBefore = m_markAfter = m_markInside = false;
    m_pressArmed = false;
    if (changed)
        update();
}

// Returns true only when the icon was replaced. The cache keys tell icons apart without comparing
// pixels, and two empty icons have the same key, so a row without an icon engine reports no change
// after the first call.
bool ProjectExplorerItem::fetchIcon()
{
    AreaIconEngine *engine = m_context ? m_context->iconEngine() : nullptr;
    const QIcon icon = engine ? engine->iconFor(qobject_cast<MapPrimitive *>(m_element.data())) : QIcon();
    if (icon.cacheKey() == m_icon.cacheKey())
        return false;
    m_icon = icon;
    return true;
}

void ProjectExplorerItem::updateIcon()
{
    Project *p = project();
    if (!m_element || !p || p->busy())
        return;
    // Only a row whose icon changed is painted again: one slice's change
    // would otherwise repaint every row of a show of a thousand slices (and
    // the window around the canvas with them). A stale icon is rendered in
    // that paint (iconDue).
    if (iconDue() || fetchIcon())
        update();
}

// True when the item can be rendered, its icon is marked stale and there is an engine to render
// it. Callers outside painting then only ask for a repaint and leave the rendering to
// paintEvent().
bool ProjectExplorerItem::iconDue() const
{
    const auto *item = qobject_cast<const MapPrimitive *>(m_element.data());
    return item && item->isRenderable() && !item->iconValid() && m_context && m_context->iconEngine();
}

// ------------------------------------------------------------------ painting

bool ProjectExplorerItem::lastAtLevel(int level) const
{
    // A level without an entry counts as not last, so its line runs on through the row.
    return level >= 0 && level < m_lastAtLevel.size() && m_lastAtLevel.at(level) == 1;
}

void ProjectExplorerItem::paintEvent(QPaintEvent *)
{
    Project *p = project();
    if (!m_element || !p || p->busy() || !m_context || m_context->isGuiSuspended())
        return;
    // Rendered here rather than where the item's change is announced: the
    // window's repaint already holds the render lock (RepaintTurns), while
    // anywhere else the GUI thread would wait for it behind the output
    // loop's frame in progress, each time an edit changes an icon (every
    // arrow key on the canvas).
    if (iconDue())
        fetchIcon();
    QPainter painter(this);
    const QRect r = rect();
    const int h = height();
    const int indent = IndentStep * m_depth;

    // The current item's colour wins over the hover colour.
    painter.fillRect(r, UiColors::color(m_isCurrent ? UiColor::Selected
                                                    : (m_hovered ? UiColor::Hovered : UiColor::Control)));
    // The bottom two pixels are the separator between rows; the same strip turns red to mark a
    // drop after this row.
    painter.fillRect(r.adjusted(0, h - 2, 0, 0), m_markAfter ? QColor(Qt::red) : UiColors::color(UiColor::DarkControl));
    if (m_markBefore)
        painter.fillRect(QRect(0, 0, r.width(), 2), Qt::red);
    if (m_markInside) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(markPen(Qt::red));
        // The pen is two pixels wide, so the frame is drawn one pixel inward to keep its stroke
        // within the row.
        painter.drawRect(r.adjusted(1 + indent, 1, -1, -1));
    }
    if (m_isSelected) {
        // The current row's background already has the Selected colour; a lighter frame keeps the
        // selection visible on it.
        const QColor selected = UiColors::color(UiColor::Selected);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(markPen(m_isCurrent ? selected.lighter(115) : selected));
        // The bottom edge sits two pixels higher than that of the drop frame, which keeps the
        // separator free.
        painter.drawRect(r.adjusted(1 + indent, 1, -1, -3));
    }

    const QRect iconBox(indent + 2, 2, IconBox, IconBox);
    painter.fillRect(iconBox, UiColors::color(UiColor::DarkControl));
    m_icon.paint(&painter, iconBox, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    painter.setPen(QPen(QBrush(UiColors::color(UiColor::UIText)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    if (m_depth > 0) {
        // Painted after the background and the drop marks, so that these begin at the item's own
        // indent and the tree lines get a plain ground.
        painter.fillRect(QRect(0, 0, indent, RowHeight), UiColors::color(UiColor::DarkControl));
        const int x = indent - 8;
        // The vertical line stops at the branch in the middle, 23, for the bottom member of a
        // group, and otherwise runs on to 47 to meet the next row.
        painter.drawLine(x, 0, x, lastAtLevel(0) ? 23 : 47);
        painter.drawLine(x, 23, x + 8, 23);
        // Draws the lines of the outer groups that still have rows below. At depth 3, level 1 lies
        // at two IndentStep minus 8 and level 2 at one IndentStep minus 8.
        for (int i = 1; i < m_depth; ++i) {
            if (!lastAtLevel(i)) {
                const int xi = IndentStep * (m_depth - i) - 8;
                painter.drawLine(xi, 0, xi, 47);
            }
        }
    }
    // An open group with members starts the line that leads down to them.
    if (m_hasOpenChildren)
        painter.drawLine(indent + 8, 23, indent + 8, 47);
}

void ProjectExplorerItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A row shrunk to width 0 would give a negative width, so the result is held at 0.
    m_nameLabel->setMaximumWidth(qMax(0, width() - IndentStep * m_depth - 48));
}

// ------------------------------------------------------------------- hover

void ProjectExplorerItem::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    // A disabled row still gets its buttons here but not the hover colour.
    m_hovered = isEnabled();
    showEditButton();
    m_hideInRenderButton->dimmed = false;
    m_hideInEditorButton->dimmed = false;
    m_hideInRenderButton->update();
    m_hideInEditorButton->update();
    update();
}

void ProjectExplorerItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    m_editNameButton->hide();
    // A pressed button stays bright after the pointer has left, so hidden items can be spotted in
    // the list.
    m_hideInRenderButton->dimmed = !m_hideInRenderButton->isChecked();
    m_hideInEditorButton->dimmed = !m_hideInEditorButton->isChecked();
    m_hideInRenderButton->update();
    m_hideInEditorButton->update();
    update();
}

// ------------------------------------------------------------------- mouse

void ProjectExplorerItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Nothing is selected yet: the press may still turn into a drag, which is measured from this
    // point. The grab brings the release to this row even when the pointer has left it.
    m_pressPos = event->pos();
    m_pressArmed = true;
    grabMouse();
}

void ProjectExplorerItem::mouseReleaseEvent(QMouseEvent *event)
{
    // After a drag the press is no longer armed, so a release that follows does not count as a
    // click.
    if (event->button() != Qt::LeftButton || !m_pressArmed)
        return;
    m_pressArmed = false;
    releaseMouse();
    // The item may have been deleted between press and release.
    if (!m_element)
        return;
    emit click(event->modifiers());
    update();
}

// A double click on a group collapses or expands it; on any other item it reduces the selection to
// the current one. Qt sends this event in place of the second press, so the press is not armed and
// the second release emits no further click.
void ProjectExplorerItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_element)
        return;
    if (m_element->hasFlags(Element::GroupFlag)) {
        m_element->setCollapsed(!m_element->isCollapsed());
        emit toggleCollapse();
        update();
        return;
    }
    if (Project *p = project()) {
        p->selectCurrentOnly();
        emit p->projectChanged();
    }
}

void ProjectExplorerItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressArmed || !(event->buttons() & Qt::LeftButton) || !m_element)
        return;
    // The straight-line distance counts, and it must exceed DragDistance; a hand that shakes a
    // little still clicks.
    if (QLineF(m_pressPos, event->pos()).length() > DragDistance)
        startDrag();
}

// ---------------------------------------------------------------- renaming

void ProjectExplorerItem::startEdit()
{
    if (!m_element)
        return;
    Project *p = project();
    // The project is remembered by pointer and by id, because the same Project object might carry
    // another project by the time the name is confirmed.
    m_editProject = p;
    m_editProjectId = p ? p->projectId() : QUuid();
    m_editedName = m_element->name();
    m_editNameButton->hide();
    m_nameEditor->setText(m_element->name());
    m_nameEditor->setGeometry(m_nameLabel->x(), m_nameLabel->y(), width() - IndentStep * m_depth - 46, LineHeight);
    m_editing = true;
    m_nameEditor->show();
    m_nameEditor->raise();
    m_nameEditor->setFocus(Qt::OtherFocusReason);
    m_nameEditor->setFocusPolicy(Qt::StrongFocus);
    // Sends all key events to the editor until closeNameEditor() releases the keyboard;
    // confirming, cancelling and dropping the edit all pass through there.
    m_nameEditor->grabKeyboard();
    m_nameEditor->selectAll();
}

// Finds the item by id instead of using m_element, so a rename survives an undo that replaced the
// object. Null means that the project has changed or no longer has the item.
MapPrimitive *ProjectExplorerItem::editedItem() const
{
    Project *p = project();
    const bool sameProject = p && p == m_editProject && p->projectId() == m_editProjectId;
    return sameProject ? p->primitiveById(m_elementId) : nullptr;
}

void ProjectExplorerItem::closeNameEditor()
{
    // Cleared first: the hide takes the editor's focus, which finishes
    // editing once more.
    m_editing = false;
    m_nameEditor->releaseKeyboard();
    m_nameEditor->hide();
    if (m_hovered)
        showEditButton();
    update();
}

void ProjectExplorerItem::editingNameFinished()
{
    if (!m_editing)
        return;
    MapPrimitive *item = editedItem();
    if (!item) {
        dropNameEdit(tr("the item left the project"));
        return;
    }
    // Cleared before setName(), so that nothing the new name sets off can finish the edit a second
    // time.
    m_editing = false;
    item->setName(m_nameEditor->text());
    // The label takes the name from the item, not from the editor, and so shows what the item
    // really holds.
    m_nameLabel->setText(item->name());
    closeNameEditor();
    // The history is asked for a state only once the new name is in the item.
    HistoryStack::demandState();
    if (m_context)
        m_context->updateCanvas();
}

void ProjectExplorerItem::editingNameCanceled()
{
    if (!m_editing)
        return;
    const MapPrimitive *item = editedItem();
    // Puts back the item's present name, or the one from the start of the edit when the item is
    // gone.
    m_nameEditor->setText(item ? item->name() : m_editedName);
    closeNameEditor();
}

void ProjectExplorerItem::dropNameEdit(const QString &why)
{
    if (!m_editing)
        return;
    // Closed before the note appears, so that the keyboard is already released. The old name is
    // used in the text because the item may not exist any more. With "A" and "the item left the
    // project" it reads: Rename "A": the item left the project before the name was confirmed;
    // nothing was renamed.
    closeNameEditor();
    tellCannotAct(this, tr("Rename \"%1\": %2 before the name was confirmed; nothing was renamed.")
                            .arg(m_editedName, why));
}

// ----------------------------------------------------------------- toggles

void ProjectExplorerItem::hideEditToggle(bool on)
{
    if (!m_element)
        return;
    // The flag is set before the signal goes out, since the handlers in watch() read it from the
    // item. A toggle that matches the item's state emits no hideInEditorChange.
    if (on != m_element->hideInEditor()) {
        m_element->setHideInEditor(on);
        emit m_element->hideInEditorChange();
    }
    m_hideInEditorButton->setPushed(m_element->hideInEditor());
    if (Project *p = project())
        emit p->currentPrimitiveChanged();
    if (m_context) {
        m_context->doElementChanged(m_element);
        m_context->updateCanvas();
    }
    update();
}

void ProjectExplorerItem::hideOutputToggle(bool on)
{
    if (!m_element)
        return;
    // Only hiding from the output is refused for a locked item; hiding it on the canvas stays
    // possible.
    if (m_element->isLocked()) {
        // The button has already flipped its look; it shows the item again.
        m_hideInRenderButton->setPushed(m_element->hideInRender());
        tellCannotAct(this, tr("Hide from the output: \"%1\" is locked (Lock/Unlock, L, unlocks it).")
                                .arg(m_element->name()));
        return;
    }
    if (on != m_element->hideInRender()) {
        m_element->setHideInRender(on);
        emit m_element->hideInRenderChange();
    }
    m_hideInRenderButton->setPushed(m_element->hideInRender());
    if (m_context) {
        m_context->doElementChanged(m_element);
        m_context->updateCanvas();
    }
    update();
}

// Changes just the flag of the group. The rows of its members find it in computeDepth() and change
// their height on their next refresh(); toggleCollapse tells the list about the change.
void ProjectExplorerItem::collapseToggle(bool on)
{
    if (!m_element)
        return;
    m_element->setCollapsed(on);
    emit toggleCollapse();
    update();
}

// The row outlives its item. Clearing m_watched as well keeps watch() from disconnecting a deleted
// object later; the next refresh() takes up whatever item then has the id.
void ProjectExplorerItem::elementDeleting()
{
    m_element = nullptr;
    m_watched = nullptr;
}

// ------------------------------------------------------------ drag and drop

ProjectExplorerItem::DragStart ProjectExplorerItem::prepareDrag()
{
    // Returned with null data when there is nothing to drag, which startDrag() takes as a reason
    // to stop.
    DragStart start;
    Project *p = project();
    if (!m_element || !p)
        return start;
    // Dragging an unselected row makes its item current first, before the selection is read into
    // the payload.
    if (!m_element->isSelected())
        p->makeCurrentById(m_elementId);

    QList<int> ids;
    for (MapPrimitive *item : p->selectedPrimitives())
        ids.append(item->id());
    // Nobody owns this object until startDrag() hands it to the QDrag.
    start.data = new QMimeData;
    start.data->setData(ProjectItemPayload::mimeType(), ProjectItemPayload::write(m_elementId, ids));

    // The picture is the row as it paints itself, child widgets included.
    const QPixmap row = grab();
    if (ids.size() < 2) {
        start.picture = row;
        return start;
    }
    // QPixmap sizes are in device pixels, while the painter works in logical ones. At a ratio of
    // 2, a row picture of 300 by 96 is 150 by 48 logically: the band starts at y 48, and the
    // pixmap grows by twice MoreBandHeight.
    const qreal ratio = row.devicePixelRatio();
    QPixmap picture(QSize(row.width(), row.height() + qRound(MoreBandHeight * ratio)));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    const QSizeF logical = QSizeF(row.size()) / ratio;
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, row);
    const QRectF band(0, logical.height(), logical.width(), MoreBandHeight);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(band, QColor(0, 0, 0, 80));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setFont(font());
    // With three items selected the text says "And 2 more...", the dragged row standing for the
    // first.
    const QString text = tr("And %1 more...").arg(ids.size() - 1);
    painter.setPen(UiColors::color(UiColor::DarkControl));
    // Four dark copies, each shifted by one pixel, form an outline that keeps the light text
    // readable over whatever lies beneath the drag picture.
    for (const QPointF &shift : {QPointF(1, 0), QPointF(0, 1), QPointF(-1, 0), QPointF(0, -1)})
        painter.drawText(band.translated(shift), Qt::AlignCenter, text);
    painter.setPen(UiColors::color(UiColor::UIText));
    painter.drawText(band, Qt::AlignCenter, text);
    // Ended before the picture is copied into the result, as a pixmap should not be copied while a
    // painter is active on it.
    painter.end();
    start.picture = picture;
    return start;
}

void ProjectExplorerItem::startDrag()
{
    DragStart start = prepareDrag();
    if (!start.data)
        return;
    // The drag runs an event loop of its own, in which an undo or the
    // project's next state may rebuild the rows, this one among them: the
    // drag belongs to the list, which stays, and this row looks whether it
    // is still there once the drag is over. Nothing replaces, loads or
    // saves the project meanwhile, and the program's end cancels the drag
    // instead of waiting for the pointer to come up.
    auto *drag = new QDrag(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    // From here on the drag object owns the data.
    drag->setMimeData(start.data);
    drag->setPixmap(start.picture);
    const QPointer<ProjectExplorerItem> self(this);
    qCDebug(lcMsg).noquote() << "Dragging the project list's row of item" << m_elementId;
    {
        // Exists only for the time of the drag: the braces end it as soon as exec() returns.
        const EditQuestion::NestedLoop hold(tr("Drag"), [] { QDrag::cancel(); });
        // The result is not needed, because the move itself is made by whoever receives the
        // droping signals of the target row.
        drag->exec(Qt::MoveAction);
    }
    if (!self)
        return;
    // The release that ended the drag went to the drag's own loop and not to mouseReleaseEvent(),
    // so the armed press and the mouse grab are undone here.
    m_pressArmed = false;
    releaseMouse();
    update();
}

// The id and the list may be used only when this returns true; a foreign format, unreadable data
// or a dragged item that is not in the project all give false.
bool ProjectExplorerItem::readPayload(const QMimeData *data, int &draggedId, QList<int> &ids) const
{
    Project *p = project();
    if (!data || !p || !data->hasFormat(ProjectItemPayload::mimeType()))
        return false;
    if (!ProjectItemPayload::read(data->data(ProjectItemPayload::mimeType()), draggedId, ids))
        return false;
    // The bytes may come from any program: the dragged item must be ours.
    return p->primitiveById(draggedId) != nullptr;
}

void ProjectExplorerItem::dragEnterEvent(QDragEnterEvent *event)
{
    // An enter event that is not accepted keeps Qt from sending this row the moves and the drop of
    // that drag.
    if (!(event->possibleActions() & Qt::MoveAction) || !m_element)
        return;
    int dragged = 0;
    QList<int> ids;
    // A row takes no drop of its own item.
    if (readPayload(event->mimeData(), dragged, ids) && dragged != m_elementId) {
        event->setDropAction(Qt::MoveAction);
        event->acceptProposedAction();
    }
    update();
}

void ProjectExplorerItem::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_element)
        return;
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const int y = event->pos().y();
    // All three marks are cleared first, so that at most one is set. On a group y 11 is before, 12
    // is inside and 35 is after; on a slice y 23 is before and 24 is after.
    m_markBefore = m_markAfter = m_markInside = false;
    if (m_element->hasFlags(Element::GroupFlag)) {
        if (y <= GroupBeforeMaxY)
            m_markBefore = true;
        else if (y >= GroupAfterMinY)
            m_markAfter = true;
        else
            m_markInside = true;
    } else if (y <= SliceBeforeMaxY) {
        m_markBefore = true;
    } else {
        m_markAfter = true;
    }
    update();
}

void ProjectExplorerItem::dragLeaveEvent(QDragLeaveEvent *)
{
    m_markBefore = m_markAfter = m_markInside = false;
    update();
}

void ProjectExplorerItem::dropEvent(QDropEvent *event)
{
    if (!m_element || event->dropAction() != Qt::MoveAction)
        return;
    int dragged = 0;
    QList<int> ids;
    // Read once more, because the enter event's data is not kept.
    if (!readPayload(event->mimeData(), dragged, ids))
        return;
    // The drop goes where the last move drew its mark. The marks are copied and cleared before the
    // signals, so the row does not keep a red line while the list acts on the drop.
    const bool after = m_markAfter, inside = m_markInside, before = m_markBefore;
    m_markBefore = m_markAfter = m_markInside = false;
    event->acceptProposedAction();
    if (after)
        emit dropingAfter(m_elementId, dragged, ids);
    else if (inside)
        emit dropingInside(m_elementId, dragged, ids);
    else if (before)
        emit dropingBefore(m_elementId, dragged, ids);
    update();
}
