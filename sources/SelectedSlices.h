#pragma once

class AreaSource;
class WorkContext;

namespace SelectedSlices {

// Every selected slice of the hub's project takes the source (each releases
// its old one); then the factory announces the new attachments, the tools
// and the canvas refresh and an undo state is requested. Nothing happens to
// slices when none is selected.
void setSource(WorkContext *context, AreaSource *source);

} // namespace SelectedSlices
