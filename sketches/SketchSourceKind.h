#pragma once

// Makes the QML sketch source (type 11) known to every source factory made
// from now on. Installed once by the program's start-up (main for the
// headless paths, the main window for the editor); safe to call again.
void installSketchSourceKind();
