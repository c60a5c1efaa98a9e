/*
 * Extends the base parameter list with those of the project's current slice, looked up afresh on
 * each call, so nothing about the slice is cached here.
 */
#include "editor/tools/ColorTool.h"

#include "editor/tools/EditModeBits.h"
#include "editor/tools/ToolsController.h"

#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"

ColorTool::ColorTool()
    : BaseTool(QStringLiteral("Color"), QStringLiteral("COLOR"),
               QImage(QStringLiteral(":/img/images/color_btn_icon.png")))
{
}

int ColorTool::modeMask()
{
    return EditModeBits::OutputSlice;
}

bool ColorTool::isUsableFor(MapPrimitive *primitive)
{
    return primitive && primitive->hasFlags(Element::SliceFlag);
}

QList<Parameter *> ColorTool::parameters()
{
    QList<Parameter *> list = BaseTool::parameters();
    Project *project = controller ? controller->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    auto *slice = qobject_cast<Area *>(current);
    // qobject_cast passes null through, so a missing controller, project or current primitive also
    // ends here, as does an Area without the slice flag.
    if (!slice || !slice->hasFlags(Element::SliceFlag))
        return list;
    if (Parameter *opacity = slice->opacityParameter()) {
        // Changes the Parameter the slice returned, so the caption outlasts this call; repeating
        // it is harmless.
        opacity->setGroupCaption(QStringLiteral("Color correction"));
        opacity->setStartsGroup(true);
    }
    list << slice->colourParameters();
    return list;
}
