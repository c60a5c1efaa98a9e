/*
 * Gives the editing tools their common behaviour: a tool-bar button, a settings bar filled while
 * the tool is on, and a parameter list whose edits reach the canvas. The button's toggled signal
 * enters buttonToggle, which builds or clears the bar, reports the tool to the controller and
 * calls the virtual activate or deactivate. Parameters handed out by parameters() lead back to
 * parameterValueChange. The virtual defaults do nothing, so a tool overrides just what it needs.
 */
#include "editor/tools/BaseTool.h"

#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "widgets/ButtonWidget.h"
#include "widgets/CannotActNote.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVariant>

namespace {

// The tag by which the guide overlay finds the settings bar's widgets.
const char *const GuideProperty = "GUIDE_ELM_ID";
const char *const GuideSettingsBar = "GUIDE_TOOL_SETTINGS_BAR";

} // namespace

BaseTool::BaseTool(const QString &title, const QString &id, const QImage &icon)
    : id(id)
    , title(title)
    , icon(icon)
{
}

BaseTool::~BaseTool() = default;

// Reads the work context and the settings bar once; later changes in the controller are not
// followed. An override has to call this before it uses those members.
void BaseTool::setController(ToolsController *controller)
{
    this->controller = controller;
    workContext = controller ? controller->workContext() : nullptr;
    settingsBar = controller ? controller->settingsBar() : nullptr;
}

IToolAgent *BaseTool::agent()
{
    return nullptr;
}

int BaseTool::modeMask()
{
    return 0;
}

bool BaseTool::isUsableFor(MapPrimitive *)
{
    return false;
}

void BaseTool::activate()
{
}

void BaseTool::deactivate()
{
}

QList<QWidget *> BaseTool::settingsWidgets()
{
    return {};
}

QList<Parameter *> BaseTool::parameters()
{
    QList<Parameter *> list;
    Project *project = controller ? controller->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    if (!current)
        return list;
    // parameters() may be asked again for the same Parameters; without the unique connection one
    // edit would then run the slot several times.
    auto take = [this, &list](Parameter *p) {
        if (!p)
            return;
        connect(p, &Parameter::valueChange, this, &BaseTool::parameterValueChange, Qt::UniqueConnection);
        list.append(p);
    };
    if (const QList<Parameter *> *own = current->parameters()) {
        for (Parameter *p : *own)
            take(p);
    }
    if (project->editMode() != 1 || id == QLatin1String("IMAGEMASK"))
        return list;
    Canvas *canvas = controller->canvas();
    if (!canvas)
        return list;
    const CanvasPointRef point = canvas->currentPointRef();
    auto *slice = qobject_cast<Area *>(point.primitive);
    // The point's group is the index of its vector mask; a negative group means the point belongs
    // to none.
    if (point.group < 0 || !slice || !slice->hasFlags(Element::SliceFlag))
        return list;
    const QList<VectorMask *> &masks = project->inputMode() ? slice->inputMasks() : slice->outputMasks();
    if (masks.isEmpty())
        return list;
    // A mask index past the list stands for the first mask.
    VectorMask *mask = point.group < masks.size() ? masks.at(point.group) : masks.first();
    // Both are members of the mask, not separate objects, so these pointers are valid only as long
    // as the mask lives.
    take(&mask->invert);
    take(&mask->absoluteCoordinates);
    return list;
}

ButtonWidget *BaseTool::createButton()
{
    auto *button = new ButtonWidget(title, nullptr, icon, QImage(), QImage());
    connect(button, &ButtonWidget::toggled, this, &BaseTool::buttonToggle);
    button->setFixedWidth(buttonWidth);
    button->setStatusTip(description);
    button->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    button->setObjectName(QStringLiteral("tool_") + id);
    return button;
}

// Deleting a layout item does not delete its widget, so the widget is disposed of separately.
// takeAt(0) gives null once the bar is empty, which ends the loop.
void BaseTool::clearSettingsBar()
{
    if (!settingsBar)
        return;
    while (QLayoutItem *item = settingsBar->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A settings widget may be the sender of the signal that switches
            // its tool off: it goes once the event loop is back, out of its
            // button group and out of sight at once.
            if (auto *button = qobject_cast<ButtonWidget *>(w))
                button->removeFromGroups();
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void BaseTool::tellCannotAct(const QString &reason) const
{
    ::tellCannotAct(workContext ? workContext->mainWindow() : nullptr, reason);
}

void BaseTool::buttonToggle(bool on)
{
    if (!on) {
        active = false;
        deactivate();
        clearSettingsBar();
        return;
    }
    // A second switch-on arrives with the bar still full; without this the widgets would appear
    // twice.
    clearSettingsBar();
    if (settingsBar) {
        const QList<QWidget *> widgets = settingsWidgets();
        for (QWidget *w : widgets) {
            if (!w) {
                settingsBar->addSpacing(SettingsBarGap);
                continue;
            }
            settingsBar->addWidget(w);
            w->setProperty(GuideProperty, QString::fromLatin1(GuideSettingsBar));
            // The guide overlay's registration: its window learns of the widget.
            QEvent guide(static_cast<QEvent::Type>(Canvas::GuideElementEventType));
            // Sent after addWidget, which places the widget in the bar's window, so that window()
            // finds the right receiver. sendEvent returns after delivery, so the event can live on
            // the stack.
            QCoreApplication::sendEvent(w->window(), &guide);
        }
        settingsBar->setSpacing(SettingsBarSpacing);
    }
    if (controller)
        controller->setCurrentTool(this);
    active = true;
    // Comes last, when the bar is filled and the controller has been told of the tool.
    activate();
}

void BaseTool::parameterValueChange()
{
    Project *project = controller ? controller->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    // The connections outlive a tool switch, so several tools may hear the same edit; this test
    // lets the current one alone answer it.
    if (!current || controller->currentTool() != this)
        return;
    current->invalidateGeometry();
    if (Canvas *canvas = controller->canvas())
        canvas->refresh();
    HistoryStack::demandState();
}
