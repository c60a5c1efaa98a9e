#pragma once

#include <memory>

class DisplayDestination;
class NDIDestination;
class SpoutDestination;
class OutputProjectLink;
class ProjectOutputLink;
class WorkContext;

// The output window opened from the command line (--opendisplay): makes the
// process-wide render loop with its window, puts the display destination into
// the context's outputs and shows it full screen on the chosen screen. The
// NDI and Spout outputs are made with it, switched off: setExtraOutput
// switches them (the main window's output menu does).
// The window closes with the program's last main window. Deleting it closes
// the window, takes the destination out again and stops the loop. GUI thread.
class OutputDisplay
{
public:
    // displayIndex: 0-based screen among the primary screen's siblings (an
    // index out of range uses the first screen). link: what the window shows;
    // null shows the context's project, or an empty one without a project.
    OutputDisplay(WorkContext *context, int displayIndex, OutputProjectLink *link = nullptr);
    ~OutputDisplay();
    OutputDisplay(const OutputDisplay &) = delete;
    OutputDisplay &operator=(const OutputDisplay &) = delete;

    DisplayDestination *destination() const { return m_destination.get(); }
    NDIDestination *ndiDestination() const { return m_ndi.get(); }
    SpoutDestination *spoutDestination() const { return m_spout.get(); }
    // The link made for the context's project; null when the caller gave one.
    ProjectOutputLink *projectLink() const { return m_ownLink.get(); }
    // Switches the NDI or Spout output (by type id) on or off: in the
    // context's outputs and active, or out and inactive.
    void setExtraOutput(int typeId, bool on);

private:
    WorkContext *const m_context;
    std::unique_ptr<ProjectOutputLink> m_ownLink; // outlives the loop
    std::unique_ptr<DisplayDestination> m_destination;
    std::unique_ptr<NDIDestination> m_ndi;
    std::unique_ptr<SpoutDestination> m_spout;
};
