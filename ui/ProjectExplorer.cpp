/*
 * Shows the project's items as a column of rows and turns clicks, drops and buttons into calls on
 * the project and the canvas. m_items, which maps an item's id to its row, is the state most
 * methods share: rebuildRows reuses the rows found there, makes the missing ones and discards the
 * leftovers. Adding, deleting and dropping change the project and leave the rows alone; these
 * follow when projectChanged reaches areasChanged. Selection involves both project and canvas, and
 * the order of those calls matters. Single-shot timers hold back the costlier icon and address
 * updates until a burst is over.
 */
#include "ui/ProjectExplorer.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/ProjectItemControl.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "ui/ProjectExplorerItem.h"
#include "widgets/ButtonWidget.h"
#include "widgets/CannotActNote.h"
#include "widgets/HelpLabel.h"
#include "widgets/IconStylizer.h"
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineF>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Survives project loads and explorers: the tree button alternates for the
// whole run.
bool s_collapseAllNext = true;

// Also the side of the square buttons and the least height of the whole panel.
constexpr int BarHeight = 46;

} // namespace

// The panel's form: four bars in a column.
struct ProjectExplorer::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *topBarWidget = nullptr;
    QWidget *topBar2Widget = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QWidget *bottomBarWidget = nullptr;

    void setupUi(QWidget *explorer)
    {
        if (explorer->objectName().isEmpty())
            explorer->setObjectName(QStringLiteral("ProjectExplorer"));
        explorer->resize(233, 523);
        verticalLayout = new QVBoxLayout(explorer);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(2);
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        topBarWidget = new QWidget(explorer);
        topBarWidget->setObjectName(QStringLiteral("topBarWidget"));
        topBarWidget->setMinimumSize(0, BarHeight);
        topBar2Widget = new QWidget(explorer);
        topBar2Widget->setObjectName(QStringLiteral("topBar2Widget"));
        topBar2Widget->setMinimumSize(0, BarHeight);
        // The minimum and maximum heights agree, so this bar's height is fixed while its width
        // stays free.
        topBar2Widget->setMaximumSize(16777215, BarHeight);
        scrollArea = new QScrollArea(explorer);
        scrollArea->setObjectName(QStringLiteral("scrollArea"));
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area may resize its contents, but no layout manages the rows inside:
        // placeRows positions them by hand, and rebuildRows fixes the contents' height so that it
        // is not squeezed to the view.
        scrollArea->setWidgetResizable(true);
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        scrollAreaWidgetContents->setGeometry(QRect(0, 0, 233, 379));
        scrollArea->setWidget(scrollAreaWidgetContents);
        bottomBarWidget = new QWidget(explorer);
        bottomBarWidget->setObjectName(QStringLiteral("bottomBarWidget"));
        bottomBarWidget->setMinimumSize(0, BarHeight);
        verticalLayout->addWidget(topBarWidget);
        verticalLayout->addWidget(topBar2Widget);
        verticalLayout->addWidget(scrollArea);
        verticalLayout->addWidget(bottomBarWidget);
        explorer->setWindowTitle(QString());
    }
};

ProjectExplorer::ProjectExplorer(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_ui(new Form)
{
    // elementsChanged is delivered through a queued connection, which has to copy its argument. Qt
    // can do that only for a type the meta-object system knows.
    qRegisterMetaType<QVector<Element *>>();
    m_ui->setupUi(this);
    setContentsMargins(0, 0, 0, 0);
    setMinimumWidth(PanelWidth);
    setMaximumWidth(PanelWidth);
    setMinimumHeight(BarHeight);

    if (m_context)
        connect(m_context, &WorkContext::refreshIcons, this, &ProjectExplorer::updateIconsSlot, Qt::QueuedConnection);
    // The project and the canvas are looked up once for these connections, so both must be in the
    // context before the explorer is constructed.
    if (Project *p = project()) {
        connect(p, &Project::currentPrimitiveChanged, this, &ProjectExplorer::currentChangedOutside,
                Qt::QueuedConnection);
        connect(p, &Project::projectChanged, this, &ProjectExplorer::areasChanged, Qt::QueuedConnection);
        // Direct, unlike most of its neighbours: the rows are dropped inside the signal, before
        // the load goes on. A queued call would leave them standing until the next event-loop
        // turn.
        connect(p, &Project::startedLoadingNewProject, this, &ProjectExplorer::startLoading, Qt::DirectConnection);
        // A load that drops the rows and is then refused leaves the project
        // as it was: its rows come back at once, before the notice that
        // says why is shown, since no projectChanged follows a refusal.
        connect(p, &Project::loadRefused, this, &ProjectExplorer::areasChanged, Qt::DirectConnection);
        connect(p, &Project::liveModeChanged, this, &ProjectExplorer::projectShowModeChanged, Qt::QueuedConnection);
    }
    if (Canvas *c = canvas())
        connect(c, &Canvas::selectionChanged, this, &ProjectExplorer::doReinit, Qt::QueuedConnection);
    if (m_context)
        connect(m_context, &WorkContext::elementsChanged, this, &ProjectExplorer::elementsChanged,
                Qt::QueuedConnection);

    m_iconTimer.setInterval(RefreshDelayMs);
    m_iconTimer.setSingleShot(true);
    connect(&m_iconTimer, &QTimer::timeout, this, &ProjectExplorer::updateIcons);

    // Covers the space under the last row; rebuildRows sizes and places it. Being transparent for
    // the mouse, it lets a click there fall through, so that the click can reach the panel's own
    // press and release handlers.
    m_filler = new QWidget(m_ui->scrollAreaWidgetContents);
    m_filler->setObjectName(QStringLiteral("explorerFiller"));
    m_filler->setAcceptDrops(true);
    m_filler->setBackgroundRole(QPalette::Dark);
    m_filler->setAutoFillBackground(true);
    m_filler->hide();
    m_filler->setAttribute(Qt::WA_TransparentForMouseEvents);

    // projectShowModeChanged uses the buttons without checking them, so they must exist before a
    // project signal can arrive.
    buildButtons();

    tagForGuide(m_ui->topBarWidget, "GUIDE_PROJECT_EXPLORER_ADDBTNS");
    tagForGuide(m_ui->scrollAreaWidgetContents, "GUIDE_PROJECT_EXPLORER");
    tagForGuide(m_ui->bottomBarWidget, "GUIDE_PROJECT_EXPLORER_BOTBTNS");

    auto *addLabel = new HelpLabel(QStringLiteral("ADD"));
    addLabel->setObjectName(QStringLiteral("helpAdd"));
    auto *projectLabel = new HelpLabel(QStringLiteral("PROJECT"));
    projectLabel->setObjectName(QStringLiteral("helpProject"));
    m_ui->verticalLayout->insertWidget(0, addLabel);
    // After the first insert the column starts with the ADD label, topBarWidget and topBar2Widget,
    // so index 2 puts this label directly under the top bar.
    m_ui->verticalLayout->insertWidget(2, projectLabel);

    rebuildRows();

    // The control addresses of the items: rebuilt once after the last of a
    // burst of project changes, like the rows' icons.
    m_itemControl = new ProjectItemControl(m_context, this, false);
    // A selection made through the control takes the same path as a plain click on a row.
    m_itemControl->setSelectHandler([this](Element *element) { selectElement(element); });
    m_addressTimer.setSingleShot(true);
    m_addressTimer.setInterval(RefreshDelayMs);
    connect(&m_addressTimer, &QTimer::timeout, this, &ProjectExplorer::buildOperatedItems);
    // Until the rebuild, a message for an address it brings waits for it.
    if (Project *p = project()) {
        connect(p, &Project::projectChanged, this, [this] {
            m_addressTimer.start();
            m_itemControl->setRebuildDue(true);
        });
    }
    // The first build takes the same delayed route as later ones, and the control is told that its
    // addresses are still due.
    m_addressTimer.start();
    m_itemControl->setRebuildDue(true);
    // A message for an address the rebuild brings (a slice just pasted) is
    // not kept waiting for the timer when its turn comes.
    m_itemControl->setRebuildNow([this] {
        // Stopped first, or the timer would repeat the same rebuild shortly afterwards.
        m_addressTimer.stop();
        buildOperatedItems();
    });

    setStatusTip(tr("One click to select a slice. Click with ALT on the slice to find and zoom. "
                    "Double-click to collapse/expand a group."));
}

ProjectExplorer::~ProjectExplorer()
{
    // The item control (a child) outlives this object's members.
    m_itemControl->setRebuildNow({});
    // Frees the struct of pointers. The widgets it points to are children of the explorer and are
    // deleted by QWidget's destructor.
    delete m_ui;
    m_ui = nullptr;
}

bool ProjectExplorer::collapseAllNext()
{
    return s_collapseAllNext;
}

Project *ProjectExplorer::project() const
{
    // Asked afresh on each call instead of being stored, and null without a context, so callers
    // check the answer.
    return m_context ? m_context->project() : nullptr;
}

Canvas *ProjectExplorer::canvas() const
{
    // The cast also gives null when the context's canvas object is not a Canvas.
    return m_context ? qobject_cast<Canvas *>(m_context->canvas()) : nullptr;
}

QWidget *ProjectExplorer::rowsWidget() const
{
    return m_ui->scrollAreaWidgetContents;
}

QScrollArea *ProjectExplorer::scrollArea() const
{
    return m_ui->scrollArea;
}

void ProjectExplorer::tagForGuide(QWidget *widget, const char *id)
{
    // The property is set before the event goes out. sendEvent delivers at once, so the window can
    // already read the id while it handles the event.
    widget->setProperty("GUIDE_ELM_ID", QString::fromLatin1(id));
    QEvent tagged{QEvent::Type(GuideTagEvent)};
    QApplication::sendEvent(widget->window(), &tagged);
}

void ProjectExplorer::buildButtons()
{
    auto picture = [](const char *path, int scheme) { return IconStylizer::get(QLatin1String(path), scheme); };

    m_addSliceButton = new ButtonWidget(QString(), this, picture(":/img/images/addAreaIcon.png", 1), nullptr, nullptr);
    m_addSliceButton->setObjectName(QStringLiteral("addSliceButton"));
    m_addSliceButton->setFixedSize(BarHeight, BarHeight);
    m_addSliceButton->setShortcut(QKeySequence(QStringLiteral("CTRL+Q")));
    m_addSliceButton->setStatusTip(tr("Add slice, shortcut 'Ctrl+Q'."));
    connect(m_addSliceButton, &ButtonWidget::clicked, this, &ProjectExplorer::addArea);

    m_addTriangleButton =
        new ButtonWidget(QString(), this, picture(":/img/images/addTriAreaIcon.png", 1), nullptr, nullptr);
    m_addTriangleButton->setObjectName(QStringLiteral("addTriangleButton"));
    m_addTriangleButton->setFixedSize(BarHeight, BarHeight);
    m_addTriangleButton->setShortcut(QKeySequence(QStringLiteral("CTRL+T")));
    m_addTriangleButton->setStatusTip(tr("Add triangle slice, shortcut 'Ctrl+T'."));
    connect(m_addTriangleButton, &ButtonWidget::clicked, this, &ProjectExplorer::addTriArea);

    m_groupButton = new ButtonWidget(tr("Empty group"), nullptr, picture(":/img/images/addGroupIcon.png", 1), nullptr,
                                     nullptr);
    m_groupButton->setObjectName(QStringLiteral("groupButton"));
    m_groupButton->setFixedWidth(160);
    m_groupButton->setStatusTip(tr("Add an empty group."));
    connect(m_groupButton, &ButtonWidget::clicked, this, &ProjectExplorer::addGroup);

    // Pairs a shape's caption and picture with the slot that adds it, so the loop below can build
    // the buttons alike.
    struct ShapeButton
    {
        const char *text;
        const char *picture;
        void (ProjectExplorer::*slot)();
    };
    const ShapeButton shapes[] = {
        {"Triangle", ":/img/images/addTriMaskAreaIcon.png", &ProjectExplorer::addTriMaskArea},
        {"Pentagon", ":/img/images/addPentagonMaskAreaIcon.png", &ProjectExplorer::addPentagonMaskArea},
        {"Hexagon", ":/img/images/addHexagonMaskAreaIcon.png", &ProjectExplorer::addHexagonMaskArea},
        {"Ellipse", ":/img/images/addCircleMaskAreaIcon.png", &ProjectExplorer::addCircleMaskArea},
    };
    QList<QWidget *> customItems{m_groupButton};
    for (const ShapeButton &shape : shapes) {
        auto *button = new ButtonWidget(tr(shape.text), nullptr, picture(shape.picture, 1), nullptr, nullptr);
        // The name comes from the untranslated caption, for example "shapeTriangle", and so stays
        // the same in every interface language.
        button->setObjectName(QStringLiteral("shape") + QLatin1String(shape.text));
        button->setFixedWidth(130);
        connect(button, &ButtonWidget::clicked, this, shape.slot);
        customItems.append(button);
    }
    for (QWidget *item : customItems) {
        // The cast is valid because the list holds just the group button and the shape buttons
        // made above, all of them ButtonWidgets.
        auto *button = static_cast<ButtonWidget *>(item);
        button->textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        button->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        button->adjustFontSize(true);
    }
    m_customButton = new PopupButtonWidget(QString(), customItems, 1, this, picture(":/img/images/addCustomIcon.png", 1));
    m_customButton->setObjectName(QStringLiteral("customButton"));
    m_customButton->setMinimumSize(70, BarHeight);
    m_customButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    m_customButton->setStatusTip(tr("Custom slices menu, shortcut 'Ctrl+R'."));

    m_toggleTreeButton =
        new ButtonWidget(QString(), this, picture(":/img/images/toggleTreeview.png", 1), nullptr, nullptr);
    m_toggleTreeButton->setObjectName(QStringLiteral("toggleTreeButton"));
    m_toggleTreeButton->setFixedSize(BarHeight, BarHeight);
    m_toggleTreeButton->setStatusTip(tr("Toggle the collapsed/non-collapsed state of the tree view."));
    connect(m_toggleTreeButton, &ButtonWidget::clicked, this, &ProjectExplorer::toggleCollapsed);

    m_confirmRemoveButton = new ButtonWidget(nullptr, tr("OK?"));
    m_confirmRemoveButton->setObjectName(QStringLiteral("confirmRemoveButton"));
    m_confirmRemoveButton->setFixedSize(74, BarHeight);
    // Deletion hangs on this inner button. The remove button built next merely carries it in its
    // panel, which gives the user a second step before anything goes.
    connect(m_confirmRemoveButton, &ButtonWidget::clicked, this, &ProjectExplorer::delArea);

    m_removeButton = new PopupButtonWidget(QString(), {m_confirmRemoveButton}, 0, this,
                                           picture(":/img/images/deleteArea.png", 2));
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeButton->setFixedSize(BarHeight, BarHeight);
    m_removeButton->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Backspace));
    m_removeButton->setStatusTip(tr("Remove the current item, shortcut CTRL+Backspace"));
    m_removeButton->popupMark = false;
    m_removeButton->setPopupContentsMargins(2, 0, 2, 0);
    m_removeButton->setPopupAlignment(Qt::AlignRight | Qt::AlignTop);
    // Lets eventFilter see the panel open and record which items the confirmation stands for.
    m_removeButton->popup()->installEventFilter(this);

    auto *spacer = new ButtonWidget(this, QString());
    spacer->setObjectName(QStringLiteral("bottomBarSpacer"));
    spacer->setMinimumSize(70, BarHeight);
    spacer->setEnabled(false);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(m_addSliceButton);
    top->addSpacing(2);
    top->addWidget(m_addTriangleButton);
    top->addSpacing(2);
    top->addWidget(m_customButton);
    m_ui->topBarWidget->setLayout(top);
    // A hidden widget takes no room in the layout, so the rows move up under the label.
    m_ui->topBar2Widget->hide();

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addWidget(m_removeButton);
    bottom->addSpacing(2);
    bottom->addWidget(spacer);
    bottom->addSpacing(2);
    bottom->addWidget(m_toggleTreeButton);
    m_ui->bottomBarWidget->setLayout(bottom);
}

// ------------------------------------------------------------------- rows

void ProjectExplorer::clearItems()
{
    // An open name edit is ended first, with the reason. The row is then hidden at once, because
    // deleteLater keeps it alive until control is back in the event loop; that also allows a call
    // from within a row's own signal.
    for (ProjectExplorerItem *row : std::as_const(m_items)) {
        row->dropNameEdit(tr("a project load began"));
        row->hide();
        row->deleteLater();
    }
    m_items.clear();
}

ProjectExplorerItem *ProjectExplorer::makeRow(MapPrimitive *element)
{
    auto *row = new ProjectExplorerItem(element, m_ui->scrollAreaWidgetContents);
    // The lambda keeps a bare pointer to the row. The row is also the sender, so the connection
    // ends with it and the pointer is not used afterwards.
    connect(row, &ProjectExplorerItem::click, this, [this, row](Qt::KeyboardModifiers m) { itemCliked(row, m); });
    connect(row, &ProjectExplorerItem::toggleCollapse, this, &ProjectExplorer::areasChanged);
    connect(row, &ProjectExplorerItem::dropingAfter, this, &ProjectExplorer::dropingAfter);
    connect(row, &ProjectExplorerItem::dropingBefore, this, &ProjectExplorer::dropingBefore);
    connect(row, &ProjectExplorerItem::dropingInside, this, &ProjectExplorer::dropingInside);
    // insert would replace a row already stored under this id; placeRows calls makeRow only after
    // finding none.
    m_items.insert(element->id(), row);
    row->show();
    return row;
}

void ProjectExplorer::placeRows(const QList<MapPrimitive *> &elements, QPoint &cursor,
                                QMap<int, ProjectExplorerItem *> &unused, int level)
{
    // The group tree is checked when a project is read; the bound keeps a
    // damaged one from recursing without end all the same.
    Project *p = project();
    if (!p || level > p->primitiveCount())
        return;
    // Walks backwards, so the last item of the list gets the top row: a, b, c are shown as c, b,
    // a. An item's members follow directly beneath it, in the same reversed order.
    for (int i = elements.size() - 1; i >= 0; --i) {
        MapPrimitive *element = elements.at(i);
        ProjectExplorerItem *row = m_items.value(element->id());
        // Rows are matched by id, not by pointer. Reusing the widget keeps its state, such as an
        // open name editor, across a rebuild.
        if (row) {
            row->refresh();
            unused.remove(element->id());
        } else {
            row = makeRow(element);
        }
        row->move(cursor);
        // The cursor is shared by reference with the recursive calls, so the next item starts
        // below the members just placed. When the outermost call returns, its y is the total
        // height of the rows.
        cursor.ry() += row->height();
        const QList<MapPrimitive *> members = element->linkedPrimitivesInOrder();
        if (!members.isEmpty())
            placeRows(members, cursor, unused, level + 1);
    }
}

void ProjectExplorer::rebuildRows()
{
    QWidget *contents = m_ui->scrollAreaWidgetContents;
    const bool wasBlocked = contents->blockSignals(true);
    // The rows stay enabled while they are placed: a disabled row would
    // lose the focus of its open name editor, which would end the edit
    // with the name half typed (the project changes behind the editor: an
    // undo from the desk, a slice added by a command).
    contents->setUpdatesEnabled(false);

    // Starts as a copy of the whole map. placeRows strikes out the rows it meets again, so what
    // remains belongs to items that are gone.
    QMap<int, ProjectExplorerItem *> unused = m_items;
    QPoint cursor(0, 0);
    if (Project *p = project())
        placeRows(p->orderedPrimitives(true), cursor, unused, 0);

    const int viewHeight = m_ui->scrollArea->height();
    // With a view 379 high and rows ending at 300, the contents get 379 and the filler covers the
    // last 79. Once the rows reach the view's height, the filler is hidden and the contents grow
    // to the rows' full height, which makes them scrollable.
    if (cursor.y() < viewHeight) {
        contents->setFixedHeight(viewHeight);
        m_filler->setFixedSize(PanelWidth, viewHeight - cursor.y());
        m_filler->move(cursor);
        m_filler->show();
    } else {
        m_filler->hide();
        contents->setFixedHeight(cursor.y());
    }

    contents->blockSignals(wasBlocked);
    // The loop runs over the copy, so removing entries from m_items here does not disturb the
    // iterator.
    for (auto it = unused.cbegin(); it != unused.cend(); ++it) {
        it.value()->dropNameEdit(tr("the item left the project"));
        it.value()->hide();
        m_items.remove(it.key());
        it.value()->deleteLater();
    }
    contents->setUpdatesEnabled(true);
    update();
}

void ProjectExplorer::currentChangedOutside()
{
    Project *p = project();
    // -1 stands for no current item. The lookup then finds no row and yields null, and nothing is
    // scrolled.
    const int id = p && p->currentPrimitive() ? p->currentPrimitive()->id() : -1;
    if (ProjectExplorerItem *row = m_items.value(id))
        m_ui->scrollArea->ensureWidgetVisible(row, 50, 50);
    // Runs even when no row was found, because the row of the item that was current before has to
    // be redrawn as well.
    doReinit();
}

void ProjectExplorer::elementsChanged(QVector<Element *> elms)
{
    // Only compared: an element of the list may be gone by now, and a row
    // whose element went holds none.
    for (ProjectExplorerItem *row : std::as_const(m_items)) {
        if (row->element() && elms.contains(row->element()))
            row->refresh();
    }
}

void ProjectExplorer::areasChanged()
{
    // The rows are settled first; then the buttons are matched to the live mode, since the
    // project's state may have changed along with its items.
    rebuildRows();
    projectShowModeChanged();
}

void ProjectExplorer::startLoading()
{
    clearItems();
}

void ProjectExplorer::doReinit()
{
    for (ProjectExplorerItem *row : std::as_const(m_items))
        row->refresh();
}

// Icons were invalidated (an item's geometry changed): each row takes its
// item's icon again, which renders the invalidated ones, and repaints.
void ProjectExplorer::updateIcons()
{
    for (ProjectExplorerItem *row : std::as_const(m_items))
        row->updateIcon();
}

void ProjectExplorer::updateIconsSlot()
{
    // Starting a running timer restarts it, so a burst of requests leads to one update,
    // RefreshDelayMs after the last of them.
    m_iconTimer.start();
}

void ProjectExplorer::buildOperatedItems()
{
    m_itemControl->buildOperatedItems();
}

void ProjectExplorer::projectShowModeChanged()
{
    Project *p = project();
    // Without a project this is false and the buttons are enabled; the methods behind them check
    // for a project themselves.
    const bool live = p && p->option(Project::LiveMode);
    m_addSliceButton->setEnabled(!live);
    m_addTriangleButton->setEnabled(!live);
    m_customButton->setEnabled(!live);
    m_removeButton->setEnabled(!live);
}

// -------------------------------------------------------------- selection

void ProjectExplorer::itemCliked(ProjectExplorerItem *row, Qt::KeyboardModifiers m)
{
    Project *p = project();
    // A row whose item has gone holds no element, and a click on it ends at the check below.
    Element *clicked = row ? row->element() : nullptr;
    auto *element = qobject_cast<MapPrimitive *>(clicked);
    if (!p || !element)
        return;
    Canvas *c = canvas();
    // The modifiers are compared for equality, so a combination such as Ctrl+Shift matches none of
    // the three branches and acts as a plain click.
    if (m == Qt::ShiftModifier) {
        // Taken before selectCurrentOnly drops the others. The old selection is added to the range
        // further down, so the canvas also hears of the items that lost their selection.
        const QList<MapPrimitive *> before = p->selectedPrimitives();
        p->selectCurrentOnly();
        QList<MapPrimitive *> range = p->selectionRangeTo(element);
        for (MapPrimitive *item : std::as_const(range)) {
            if (!item->isSelected()) {
                item->setSelected(true);
                emit item->selectedChanged();
            }
        }
        range += before;
        if (c)
            c->syncPointSelection(QList<Element *>(range.cbegin(), range.cend()));
        doReinit();
    } else if (m == Qt::ControlModifier) {
        // Ctrl flips this one item and leaves both the current item and the rest of the selection
        // as they are.
        element->setSelected(!element->isSelected());
        emit element->selectedChanged();
        if (c)
            c->syncPointSelection({element});
    } else if (m == Qt::AltModifier) {
        if (!element->hasFlags(Element::MapPrimitiveFlag) || !c)
            return;
        const QRectF r = c->primitiveRect(element);
        // Flips the rectangle vertically. Top and bottom swap roles so that its height stays
        // positive: a top of 0.2 and a bottom of 0.5 become 0.5 and 0.8.
        c->fitRect(QRectF(QPointF(r.left(), 1 - r.bottom()), QPointF(r.right(), 1 - r.top())), ZoomMarginPercent);
    } else {
        selectElement(element);
    }
}

void ProjectExplorer::selectElement(Element *element)
{
    Project *p = project();
    // An element whose id the project no longer knows is ignored. The id is read from the element
    // itself, so the pointer must still be valid.
    if (!p || !element || !p->primitiveById(element->id()))
        return;
    // Must be read before clearSelection, which also clears the selected flags it is built from.
    const QList<MapPrimitive *> before = p->selectedPrimitives();
    const bool alreadyCurrent = p->currentPrimitive() && p->currentPrimitive()->id() == element->id();
    // The canvas derives the items' selected flags from its points, so
    // emptying its point selection clears them: the selection is set after.
    Canvas *c = canvas();
    if (c)
        c->clearSelection();
    // Choosing the current item again keeps a multiple selection together; choosing another one
    // makes that item current instead.
    if (alreadyCurrent) {
        // The others selected with it stay selected.
        for (MapPrimitive *item : before) {
            if (!item->isSelected()) {
                item->setSelected(true);
                emit item->selectedChanged();
            }
        }
    } else {
        p->makeCurrentById(element->id());
    }
    // The earlier selection is passed along with the new element, so the canvas updates the items
    // that were dropped too. The element can appear twice, when it was already selected.
    QList<Element *> listed(before.cbegin(), before.cend());
    listed.append(element);
    if (c)
        c->syncPointSelection(listed);
}

void ProjectExplorer::selectById(int id)
{
    ProjectExplorerItem *row = m_items.value(id);
    if (!row)
        return;
    m_ui->scrollArea->ensureWidgetVisible(row, 50, 50);
    // Emits the row's own signal, so the choice runs through itemCliked and selectElement exactly
    // as a plain click does. An unknown id has already returned above.
    emit row->click(Qt::NoModifier);
}

void ProjectExplorer::updateRemoveButton(bool locked)
{
    Project *p = project();
    if (!p || !p->currentPrimitive())
        return;
    // Sets the same enabled state as projectShowModeChanged; whichever ran last decides.
    m_removeButton->setEnabled(!locked && p->currentPrimitive()->isRemovable());
}

// ----------------------------------------------------------------- adding

bool ProjectExplorer::roomForSlice(const QString &command)
{
    Project *p = project();
    if (!p)
        return false;
    // With MaxPrimitives - 1 items one more is let in; at MaxPrimitives the request is refused
    // with a notice. A missing project is refused silently.
    if (p->primitiveCount() < MaxPrimitives)
        return true;
    tellCannotAct(this, tr("%1: the project already holds %2 items, the most a slice can be added to.")
                            .arg(command)
                            .arg(MaxPrimitives));
    return false;
}

void ProjectExplorer::addArea()
{
    // roomForSlice answers false without a project, so the pointer can be used unchecked on the
    // next line.
    if (roomForSlice(tr("Add slice")))
        project()->addPrimitive(project()->newQuadArea());
}

void ProjectExplorer::addTriArea()
{
    if (roomForSlice(tr("Add triangle slice")))
        project()->addPrimitive(project()->newTriangleArea());
}

void ProjectExplorer::addGroup()
{
    if (Project *p = project())
        p->addPrimitive(new GroupPrimitives(m_context));
}

QVector<QPointF> ProjectExplorer::maskShapePoints(MaskShape shape)
{
    // The corners are given in the unit square. The triangle is written out; the other shapes come
    // from turning a radius around a centre.
    if (shape == MaskShape::Triangle)
        return {QPointF(0.5, 1.0), QPointF(1.0, 0.0), QPointF(0.0, 0.0)};
    QPointF centre;
    QPointF towards;
    qreal length = 0;
    float step = 0;
    switch (shape) {
    case MaskShape::Pentagon:
        // The first corner is (0.5, 1.0), since 0.475 + 0.525 = 1. The radius reaches 0.525 * sin
        // 72° ≈ 0.499 to either side, which nearly fills the width.
        centre = QPointF(0.5, 0.475), towards = QPointF(0.5, 1.0), length = 0.525, step = 72;
        break;
    case MaskShape::Hexagon:
        centre = QPointF(0.5, 0.5), towards = QPointF(0.0, 0.5), length = 0.5, step = 60;
        break;
    default:
        // The ellipse is drawn as a polygon: 360 / 6 gives 60 points, starting at (0, 0.5).
        centre = QPointF(0.5, 0.5), towards = QPointF(0.0, 0.5), length = 0.5, step = 6;
        break;
    }
    QLineF line(centre, towards);
    line.setLength(length);
    const qreal start = line.angle();
    QVector<QPointF> points;
    // The turn is counted in single precision, as the shapes were first made.
    for (float turn = 0; turn < 360; turn += step) {
        // setAngle turns the line about its first point and keeps its length, so p2 travels around
        // the centre.
        line.setAngle(start + turn);
        points.append(line.p2());
    }
    return points;
}

void ProjectExplorer::addMaskShapedSlice(MaskShape shape)
{
    Project *p = project();
    if (!p)
        return;
    Area *slice = p->newQuadArea();
    const QSize target = p->targetSize();
    // Half the height, chosen so that the slice is square in pixels. For 1920 by 1080 it is 0.125
    // * 1920 / 1080 ≈ 0.222: the slice is 0.25 * 1920 = 480 wide and 0.444 * 1080 = 480 high. A
    // target height of zero falls back to 0.125 instead of dividing by it.
    const double a = target.height() > 0 ? 0.125 * target.width() / target.height() : 0.125;
    slice->setOutputCornerPoints(QPointF(0.375, 0.5 + a), QPointF(0.625, 0.5 + a), QPointF(0.625, 0.5 - a),
                                 QPointF(0.375, 0.5 - a));
    slice->setPerspectiveEnabled(true);
    slice->rectangleInputParameter()->setBoolValue(true);
    auto *mask = new VectorMask(slice, VectorMask::InputSide);
    // Each corner is stored twice, as a point of the mask and as a node, in the same order. Both
    // handles lie on the corner itself, so they do not pull the outline into a curve.
    for (const QPointF &point : maskShapePoints(shape)) {
        mask->append(point);
        VectorFigureNode node;
        node.point = point;
        node.handleIn = point;
        node.handleOut = point;
        mask->nodes.append(node);
    }
    mask->invert.setBoolValue(true);
    slice->addMask(mask);
    // The slice is added last, with its corners and mask in place, so whoever reacts to the
    // addition finds it complete.
    p->addPrimitive(slice);
}

void ProjectExplorer::addTriMaskArea()
{
    addMaskShapedSlice(MaskShape::Triangle);
}

void ProjectExplorer::addPentagonMaskArea()
{
    addMaskShapedSlice(MaskShape::Pentagon);
}

void ProjectExplorer::addHexagonMaskArea()
{
    addMaskShapedSlice(MaskShape::Hexagon);
}

void ProjectExplorer::addCircleMaskArea()
{
    addMaskShapedSlice(MaskShape::Ellipse);
}

// --------------------------------------------------------- removing, tree

bool ProjectExplorer::eventFilter(QObject *watched, QEvent *event)
{
    // Takes a snapshot as the panel opens, because the selection may change before the user
    // confirms. The event itself is passed on, so the panel shows as usual.
    if (event->type() == QEvent::Show && m_removeButton && watched == m_removeButton->popup()) {
        Project *p = project();
        m_removalProject = p;
        m_removalProjectId = p ? p->projectId() : QUuid();
        m_removalIds = p ? p->selectedIds() : QList<int>();
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectExplorer::delArea()
{
    if (EditQuestion::refuses(tr("Delete")))
        return;
    Project *p = project();
    if (!p || (p->inputMode() && p->readOnly()))
        return;
    // The confirmation in the remove button's panel answers for the items
    // selected when it opened, those of them still in the same project.
    if (!m_removeButton || !m_removeButton->popup()->isVisible()) {
        p->deletePrimitives(p->selectedIds());
        return;
    }
    // The pointer alone would not notice another project loaded into the same object, hence the
    // comparison of the project ids as well.
    const bool sameProject = p == m_removalProject && p->projectId() == m_removalProjectId;
    QList<int> ids;
    // Confirmed for 4, 7 and 9 with 7 gone meanwhile, this deletes 4 and 9 and logs 7. If the
    // project is a different one, no id is accepted, even where a number matches.
    for (int id : std::as_const(m_removalIds)) {
        if (sameProject && p->primitiveById(id))
            ids.append(id);
        else
            qCInfo(lcMsg).noquote() << tr("Remove: the item of id %1 left the project before the removal was "
                                          "confirmed; it is not replaced by another.")
                                           .arg(id);
    }
    // The notice is for a selection that has vanished entirely. If nothing was selected when the
    // panel opened, the empty list goes on to deletePrimitives without a word.
    if (ids.isEmpty() && !m_removalIds.isEmpty()) {
        tellCannotAct(this, tr("Remove: the items it was confirmed for are no longer in the project; nothing was "
                               "removed."));
        return;
    }
    p->deletePrimitives(ids);
}

void ProjectExplorer::toggleCollapsed()
{
    if (Project *p = project())
        p->setAllCollapsed(s_collapseAllNext);
    // Flips even when there is no project. The first press collapses the tree, the next one
    // expands it, whatever single groups were toggled in between.
    s_collapseAllNext = !s_collapseAllNext;
}

void ProjectExplorer::dropingAfter(int targetId, int elementId, QList<int> selectedIdList)
{
    if (Project *p = project())
        p->dropAfter(targetId, elementId, selectedIdList);
    // Merely repaints the panel; the rows move when the project reports its change.
    update();
}

void ProjectExplorer::dropingBefore(int targetId, int elementId, QList<int> selectedIdList)
{
    if (Project *p = project())
        p->dropBefore(targetId, elementId, selectedIdList);
    update();
}

void ProjectExplorer::dropingInside(int targetId, int elementId, QList<int> selectedIdList)
{
    if (Project *p = project())
        p->dropInside(targetId, elementId, selectedIdList);
    // Unlike the other two drops, this one puts items into the target, so the rows' icons are
    // taken again after the delay.
    m_iconTimer.start();
    update();
}

// ----------------------------------------------------------------- events

void ProjectExplorer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The contents' height and the filler are computed from the scroll area's height, so they have
    // to be worked out again.
    rebuildRows();
}

// A press on the panel outside every row is taken, so that its release
// comes here.
void ProjectExplorer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ProjectExplorer::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    Project *p = project();
    if (!p)
        return;
    // A click beside the rows reduces a multiple selection to the current item. The rows are then
    // refreshed through the rebuild, and the canvas is told last, when the project's selection is
    // settled.
    p->selectCurrentOnly();
    rebuildRows();
    if (Canvas *c = canvas())
        c->areasCountChanged();
}
