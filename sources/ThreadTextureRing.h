#pragma once

#include <QSize>

class AreaSource;

// The three textures of a source whose frames a thread of its own uploads
// (a camera's capture thread, an NDI receive thread). That thread makes,
// fills and deletes them, with its own context current and the render lock
// held; the render thread and the canvas only draw them, through the
// source's frame hand-off. A frame goes into the write slot's texture when
// that has the frame's size; otherwise the write slot gets a new texture of
// that size and its old one is deleted: a texture in the write slot is
// neither shown nor waiting to be, and the frame that took it off the show
// gave the slices the shown texture in its place. The textures shown and
// ready are never touched, so a new frame size never changes the picture on
// show.
class ThreadTextureRing
{
public:
    // Three 1 x 1 black textures, joined to the source's frame hand-off
    // (see SourceGL::createBlackRing); false, with nothing made, without a
    // current context or when GL made none.
    bool create(AreaSource &source);
    // Uploads a frame (rows of `alignment`-byte alignment) into the source's
    // write slot, as described above; false when the write slot holds none
    // of this ring's textures (the source let the ring go).
    bool upload(AreaSource &source, const QSize &size, unsigned format, unsigned type, int alignment,
                const void *pixels);
    // Deletes the textures in the current context, after the source let go
    // of them.
    void destroy();

    unsigned texture(int index) const { return index >= 0 && index < 3 ? m_textures[index] : 0; }
    QSize textureSize(int index) const { return index >= 0 && index < 3 ? m_sizes[index] : QSize(); }

private:
    unsigned m_textures[3] = {0, 0, 0};
    QSize m_sizes[3];
};
