#pragma once

#include <QSize>

class VideoFrame;

// The three textures of a movie's texture ring and the upload of a decoded
// picture (host-memory RGBA, top row first) into one of them. Made, fed and
// deleted in the player's thread with its context current: the textures are
// shared with the canvas and output contexts, which only draw them.
class MovieFrameUploader
{
public:
    // Creates three RGBA textures of that size (linear, clamped, cleared to
    // transparent black) in the current context; false without one.
    bool create(const QSize &size);
    // Deletes them in the current context (the player's own).
    void destroy();

    QSize size() const { return m_size; }
    unsigned texture(int slot) const { return slot >= 0 && slot < 3 ? m_textures[slot] : 0; }
    // Uploads the picture into the texture (its top row at t = 0); false for
    // a picture of another size or format.
    bool upload(unsigned texture, const VideoFrame &frame);

private:
    QSize m_size;
    unsigned m_textures[3] = {0, 0, 0};
};
