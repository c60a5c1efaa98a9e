/*
 * Connects the project's signals and the settings buttons to an ImageMaskAgent, which holds the
 * list of masks and the current index. setController() creates that agent, and until then the
 * slots do nothing. The button slots change a mask or its owner's list, have the agent rebuild its
 * entries where placement or membership changed, and then refresh the owner's geometry. Adding and
 * deleting also ask for an undo state and have the parameter view reload.
 */
#include "editor/tools/ImageMaskTool.h"

#include "editor/Canvas.h"
#include "editor/tools/EditModeBits.h"
#include "editor/tools/ImageMaskAgent.h"
#include "editor/tools/ToolsController.h"

#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "app/WorkContext.h"
#include "model/HistoryStack.h"
#include "model/ImageMask.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <QFileDialog>
#include <QFileIconProvider>

namespace {

constexpr int OrdinaryIconScheme = 1;
constexpr int DeleteIconScheme = 2;

} // namespace

const char *const ImageMaskTool::ImageFileFilter =
    "Images files (*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg *.ico *.tga *.wbmp);;All files(*.*)";

ImageMaskTool::ImageMaskTool()
    : BaseTool(QStringLiteral("Bitmap"), QStringLiteral("IMAGEMASK"),
               QImage(QStringLiteral(":/img/images/imageMaskTool.png")))
{
    description = QStringLiteral("Tool for adding and editing bitmap masks.");
}

ImageMaskTool::~ImageMaskTool() = default;

void ImageMaskTool::setController(ToolsController *c)
{
    BaseTool::setController(c);
    // A second call destroys the previous agent, so pointers obtained from agent() or
    // imageMaskAgent() earlier must not be kept across it. The new agent has no entries until
    // activate() or parameters() has it list them.
    m_agent = std::make_unique<ImageMaskAgent>(c, this);
}

IToolAgent *ImageMaskTool::agent()
{
    return m_agent.get();
}

int ImageMaskTool::modeMask()
{
    return EditModeBits::OutputMask | EditModeBits::InputMask;
}

bool ImageMaskTool::isUsableFor(MapPrimitive *primitive)
{
    return primitive && (primitive->hasFlags(Element::SliceFlag) || primitive->hasFlags(Element::GroupFlag));
}

void ImageMaskTool::activate()
{
    Project *project = controller ? controller->project() : nullptr;
    if (project) {
        // Qt::UniqueConnection keeps a repeated activate() without a deactivate() from making the
        // slots run twice per signal.
        connect(project, &Project::currentPrimitiveChanged, this, &ImageMaskTool::agentBuildHandles,
                Qt::UniqueConnection);
        connect(project, &Project::projectChanged, this, &ImageMaskTool::agentBuildHandles, Qt::UniqueConnection);
        connect(project, &Project::targetSizeChanged, this, &ImageMaskTool::agentBuildHandles,
                Qt::UniqueConnection);
        // Changing between input and output map replaces the listed masks, so the old index means
        // nothing there and the agent is reset instead of merely rebuilt.
        connect(project, &Project::inputModeChanged, this, &ImageMaskTool::agentReset, Qt::UniqueConnection);
    }
    if (!m_agent)
        return;
    m_agent->rebuildEntries();
    // Must follow the rebuild, because the reset and fit buttons are enabled according to the
    // entry found at this index.
    m_agent->setCurrentEntry(m_agent->entries().isEmpty() ? -1 : 0);
}

void ImageMaskTool::deactivate()
{
    if (Project *project = controller ? controller->project() : nullptr)
        disconnect(project, nullptr, this, nullptr);
    // Nothing of the project's items is kept past a switch-off.
    if (m_agent)
        m_agent->clear();
}

QList<QWidget *> ImageMaskTool::settingsWidgets()
{
    auto make = [this](const char *icon, int scheme, void (ImageMaskTool::*slot)(bool)) {
        auto *b = new ButtonWidget(QString(), nullptr, IconStylizer::get(QString::fromLatin1(icon), scheme),
                                   nullptr, nullptr);
        // Takes the file name without folder or extension: ":/img/images/addImage.png" gives
        // "addImage.png" and then "addImage".
        const QString name = QString::fromLatin1(icon).section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        b->setObjectName(name);
        b->setFixedSize(SettingsButtonSize, SettingsButtonSize);
        // toggled carries the new state, and the slots act only on true, so switching a button
        // back off does not run its action again.
        connect(b, &ButtonWidget::toggled, this, slot);
        return b;
    };
    addButton = make(":/img/images/addImage.png", OrdinaryIconScheme, &ImageMaskTool::addImageMask);
    deleteButton = make(":/img/images/delImage.png", DeleteIconScheme, &ImageMaskTool::delImageMask);
    resetButton = make(":/img/images/fitImage.png", OrdinaryIconScheme, &ImageMaskTool::switchImageMask);
    fitButton = make(":/img/images/fitImage2.png", OrdinaryIconScheme, &ImageMaskTool::switchImageMask2);
    fitButton->setStatusTip(QStringLiteral(
        "Mask fit to the current slice (slice should be rectangular). It is actual for the input map only."));
    // Both need a current mask; the agent's setCurrentEntry() enables them once there is one.
    resetButton->setEnabled(false);
    fitButton->setEnabled(false);
    // The list holds a null between the delete and reset buttons, so whoever receives it has to
    // expect one.
    return {addButton.data(), deleteButton.data(), nullptr, resetButton.data(), fitButton.data()};
}

QList<Parameter *> ImageMaskTool::parameters()
{
    // Rebuilt first so that the list is not taken from a mask which has since left its owner. As a
    // side effect, references into the agent's entries do not survive a call to this method.
    if (m_agent)
        m_agent->rebuildEntries();
    QList<Parameter *> list = BaseTool::parameters();
    if (MaskBase *mask = m_agent ? m_agent->currentMask() : nullptr)
        list << mask->parameters();
    return list;
}

void ImageMaskTool::agentReset()
{
    if (m_agent)
        m_agent->reset();
}

// Keeps the current index, whereas agentReset() goes back to the first entry.
void ImageMaskTool::agentBuildHandles()
{
    if (m_agent)
        m_agent->rebuildEntries();
}

void ImageMaskTool::addImageMask(bool on)
{
    if (!on || !m_agent || !workContext)
        return;
    {
        // Checked before the dialog opens, so nobody picks a file that has nowhere to go. The
        // block keeps these pointers from being used after the dialog, which runs its own event
        // loop.
        Project *project = controller ? controller->project() : nullptr;
        MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
        if (!current || !current->hasFlags(Element::MapPrimitiveFlag)) {
            tellCannotAct(tr("Add image mask: select a slice first."));
            return;
        }
    }
    QFileDialog dialog(workContext->mainWindow(), tr("Open image file..."), QString(),
                       QString::fromLatin1(ImageFileFilter));
    QFileIconProvider icons;
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::ExistingFile);
    {
        // The item the mask goes to is looked up again after the answer.
        const EditQuestion open(tr("Open image file..."));
        if (execFileDialog(dialog) != QDialog::Accepted)
            return;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return;
    // While the dialog was open the current item may have changed or gone, so the earlier check
    // does not count here.
    Project *project = controller ? controller->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    // A mask needs an owner to live in; without a current item none is made.
    const bool added = current && current->hasFlags(Element::MapPrimitiveFlag);
    if (added) {
        auto *mask = new ImageMask(workContext, files.first());
        // The side decides on which map the mask is listed; it has to be set before the rebuild
        // below, which skips masks of the other side.
        mask->setInputSide(project->inputMode());
        current->addImageMask(mask);
        current->invalidateGeometry();
    }
    m_agent->rebuildEntries();
    // With no entries this passes -1, meaning that no mask is current.
    m_agent->setCurrentEntry(m_agent->entries().size() - 1);
    if (added)
        HistoryStack::demandState();
    if (controller)
        controller->focusChanged();
    workContext->updateCanvas();
}

void ImageMaskTool::delImageMask(bool on)
{
    if (!on || !m_agent)
        return;
    // Read before the rebuild, since it is needed afterwards to choose the neighbour.
    const int current = m_agent->current();
    MaskBase *mask = m_agent->currentMask();
    MapPrimitive *owner = m_agent->currentOwner();
    if (!mask || !owner) {
        tellCannotAct(tr("Delete image mask: no image mask is selected."));
        return;
    }
    // maskIndex is the position in the owner's list, which can differ from `current`, the position
    // among the agent's entries. The removed mask now belongs to this method, which deletes it at
    // the end.
    MaskBase *taken = owner->removeImageMask(m_agent->entries().at(current).maskIndex);
    owner->invalidateGeometry();
    m_agent->rebuildEntries();
    // Deleting entry 2 makes entry 1 current; deleting entry 0 passes -1 and leaves none current.
    m_agent->setCurrentEntry(current - 1);
    HistoryStack::demandState();
    // The parameter view lets go of the mask's Parameters before it goes.
    if (controller)
        controller->focusChanged();
    delete taken;
    if (workContext)
        workContext->updateCanvas();
}

void ImageMaskTool::switchImageMask(bool on)
{
    if (!on || !m_agent)
        return;
    MaskBase *mask = m_agent->currentMask();
    MapPrimitive *owner = m_agent->currentOwner();
    // The owner needs no test of its own, because currentOwner() is non-null whenever
    // currentMask() is.
    if (!mask)
        return;
    mask->toggleStretchAndReset();
    m_agent->rebuildEntries();
    owner->invalidateGeometry();
    if (workContext)
        workContext->updateCanvas();
}

void ImageMaskTool::switchImageMask2(bool on)
{
    if (!on || !m_agent)
        return;
    MaskBase *mask = m_agent->currentMask();
    MapPrimitive *owner = m_agent->currentOwner();
    if (!mask)
        return;
    // Set before canFit() is asked, so the fill flag changes even when the slice cannot be fitted
    // to.
    mask->setFill(true);
    if (!m_agent->canFit(m_agent->entries().at(m_agent->current()))) {
        // The flag alone changed; the renderers still follow it.
        mask->updateShaderData();
        owner->invalidateGeometry();
        return;
    }
    const QPolygonF input = owner->absoluteInputPolygon();
    // Corners 0 and 2 are read below, so fewer than three points would index past the end.
    if (input.size() < 3)
        return;
    const QPointF p0 = input.at(0);
    const QPointF p2 = input.at(2);
    // The move values are the offset of the centre from (0.5, 0.5). For p0 = (0.2, 0.9) and p2 =
    // (0.6, 0.3) the centre is (0.4, 0.6), which gives a move of (-0.1, 0.1) and below it a scale
    // of (0.4, 0.6).
    mask->moveXParameter()->setDoubleValue((p0.x() + p2.x()) / 2.0 - 0.5);
    mask->moveYParameter()->setDoubleValue((p0.y() + p2.y()) / 2.0 - 0.5);
    mask->updateShaderData();
    mask->scaleXParameter()->setDoubleValue(p2.x() - p0.x());
    // Y is subtracted the other way round from X: both scales are positive when corner 0 has the
    // smaller x and the larger y.
    mask->scaleYParameter()->setDoubleValue(p0.y() - p2.y());
    mask->updateShaderData();
    // Two opposite corners describe only an upright rectangle, so any earlier rotation has to go.
    mask->rotateParameter()->setDoubleValue(0.0);
    mask->updateShaderData();
    m_agent->rebuildEntries();
    owner->invalidateGeometry();
    if (workContext)
        workContext->updateCanvas();
}
