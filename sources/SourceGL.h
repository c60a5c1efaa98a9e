#pragma once

class AreaSource;
class QImage;
class SourceHost;

// Small GL helpers shared by the sources that own GL objects.
namespace SourceGL {

// Makes the canvas context current in the calling thread when the host
// serves a hub that has one; otherwise leaves the current context alone
// (tests and the headless load work in their own).
void toCanvasContext(SourceHost *host);

// The picture a source shows in its preview when its media cannot be
// had: the program's resource when it is there, else a drawn stand-in.
QImage failedPreviewImage();

// Makes three 1 x 1 black RGB textures (linear, clamped) in the current
// context for a texture ring whose frames give them their size later; false
// (and nothing made) without a context or when GL made none.
bool createBlackRing(unsigned textures[3]);

// Deletes a ring's three textures in the current context (GL objects of a
// context that is gone are gone with it) and zeroes the names.
void deleteRing(unsigned textures[3]);

// With the source's texture mutex held: the source's ring `textures` made
// anew as a black ring (see createBlackRing) and joined to the source's
// frame hand-off. False, with nothing changed, when no context is current;
// false, with no ring, when GL made none.
bool remakeBlackRing(AreaSource &source, unsigned textures[3]);

} // namespace SourceGL
