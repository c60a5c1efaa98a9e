#pragma once

#include "editor/tools/BaseTool.h"

// The Color tool: no agent, nothing drawn; it shows the current slice's
// colour correction under "Color correction" in the tool parameter view, on
// the output map in slice mode.
class ColorTool : public BaseTool
{
    Q_OBJECT
public:
    ColorTool();

    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    // The base list followed by the slice's ten colour-correction Parameters,
    // "Opacity" opening the group. Those ten update the slice through their
    // own change handling and are not connected to parameterValueChange.
    QList<Parameter *> parameters() override;

public slots:
    void currentAreaChanged() {}
};
