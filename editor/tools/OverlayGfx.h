#pragma once

#include <QList>

class Project;
class WorkContext;
struct OverlayGfxItem;

// The marks a tool puts over the outputs (Project::overlayItems). The output
// loop reads the list while it draws, under the WorkContext's render lock, so
// every tool replaces it through here: under that lock, then
// Project::overlayGfxChanged. An empty list takes the marks away. GUI thread.
void setOverlayGfx(WorkContext *context, Project *project, const QList<OverlayGfxItem> &items);
