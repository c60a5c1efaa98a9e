/*
 * Passes OpenGL textures between programs as RGBA pixels through FrameShare: the sender reads its
 * texture back into a shared frame, and the receiver uploads a frame into the caller's texture.
 * createSender must succeed before sendTexture, and createReceiver before receiveTexture. Both
 * texture calls need a current OpenGL context and restore the pixel alignment they change. When
 * the frame size differs from the caller's, receiveTexture hands back the new size and returns
 * false, so the caller can resize its texture and call again.
 */
#include "platform/TextureShare.h"

#include "platform/FrameShare.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstring>
#include <vector>

namespace TextureShare {

namespace {

// Reverses the order of height rows of rowBytes each, in place.
void flipRows(uchar *rows, int rowBytes, int height)
{
    std::vector<uchar> line(static_cast<size_t>(rowBytes));
    // Swaps pairs from the outside in; with 5 rows it swaps 0 with 4 and 1 with 3, and row 2 stays
    // in place.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uchar *a = rows + qsizetype(top) * rowBytes;
        uchar *b = rows + qsizetype(bottom) * rowBytes;
        std::memcpy(line.data(), a, size_t(rowBytes));
        std::memcpy(a, b, size_t(rowBytes));
        std::memcpy(b, line.data(), size_t(rowBytes));
    }
}

// Checked before sizes are cast to int or multiplied into byte counts; zero is refused as well as
// anything above the limit.
bool validSize(unsigned width, unsigned height)
{
    return width > 0 && height > 0 && width <= unsigned(FrameShare::MaxDimension)
           && height <= unsigned(FrameShare::MaxDimension);
}

} // namespace

// --- Sender

struct Sender::Private
{
    FrameShare::Sender share;
};

Sender::Sender() : d(std::make_unique<Private>()) {}

Sender::~Sender() = default;

bool Sender::createSender(const QByteArray &name, unsigned width, unsigned height, unsigned)
{
    // Closes an earlier share first, so after a failed call no sender is left open, not even the
    // old one.
    releaseSender();
    if (!validSize(width, height)
        || !d->share.open(FrameShare::Kind::Texture, FrameShare::truncatedUtf8(name, MaxNameBytes)))
        return false;
    // Receivers learn the size from the first frame; until the first send
    // the shared texture is transparent black.
    FrameShare::FrameFormat format;
    format.width = int(width);
    format.height = int(height);
    format.fourcc = FrameShare::FourccRGBA;
    // The cast makes the whole product size_t arithmetic; 1920 x 1080 gives 8,294,400 bytes.
    if (!d->share.writeFrame(format, [&](uchar *dest) { std::memset(dest, 0, size_t(width) * height * 4); })) {
        // Without a first frame receivers could not learn the size, so the share is not left open.
        d->share.close();
        return false;
    }
    return true;
}

bool Sender::isCreated() const
{
    return d->share.isOpen();
}

QByteArray Sender::name() const
{
    return d->share.name();
}

bool Sender::sendTexture(unsigned texture, unsigned target, unsigned width, unsigned height, bool invert,
                         unsigned hostFbo)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!d->share.isOpen() || !context || texture == 0 || !validSize(width, height))
        return false;
    QOpenGLFunctions *f = context->functions();
    // The host's state is read before anything is changed, so that it can be put back below.
    GLint previousFbo = 0;
    GLint previousPack = 4;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    f->glGetIntegerv(GL_PACK_ALIGNMENT, &previousPack);
    GLuint fbo = 0;
    // glReadPixels reads from a framebuffer, not from a texture, so the texture is attached to a
    // temporary one.
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    // An incomplete framebuffer, as from a texture that does not suit the target, skips the read
    // but still runs the cleanup below.
    bool ok = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        FrameShare::FrameFormat format;
        format.width = int(width);
        format.height = int(height);
        format.fourcc = FrameShare::FourccRGBA;
        // Rows of 4-byte pixels are multiples of 4, so no padding is added and each row takes
        // exactly width * 4 bytes, as flipRows expects.
        f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ok = d->share.writeFrame(format, [&](uchar *dest) {
            f->glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, dest);
            if (invert)
                flipRows(dest, int(width) * 4, int(height));
        });
        f->glPixelStorei(GL_PACK_ALIGNMENT, previousPack);
    }
    // A framebuffer named by the caller takes precedence over the one found bound on entry.
    f->glBindFramebuffer(GL_FRAMEBUFFER, hostFbo ? GLuint(hostFbo) : GLuint(previousFbo));
    f->glDeleteFramebuffers(1, &fbo);
    return ok;
}

void Sender::releaseSender(int)
{
    d->share.close();
}

// --- Receiver

struct Receiver::Private
{
    FrameShare::Receiver share;
    QByteArray name;
    QList<QByteArray> listed;
};

Receiver::Receiver() : d(std::make_unique<Private>()) {}

Receiver::~Receiver() = default;

bool Receiver::createReceiver(const QByteArray &name, unsigned &width, unsigned &height, bool)
{
    releaseReceiver();
    // Cut by the same rule as in createSender, so a name that is too long still matches its
    // sender.
    const QByteArray wanted = FrameShare::truncatedUtf8(name, MaxNameBytes);
    if (wanted.isEmpty())
        return false;
    for (const FrameShare::SenderInfo &info : FrameShare::listSenders(FrameShare::Kind::Texture)) {
        // Several senders may bear the same name; one that refuses the connection is passed over
        // for the next.
        if (info.name != wanted || !d->share.connect(FrameShare::Kind::Texture, info.address))
            continue;
        const std::optional<FrameShare::FrameFormat> format = d->share.newestFormat();
        // A connected sender without a frame has no size to report, so the call fails here without
        // trying further ones.
        if (!format) {
            d->share.disconnect();
            return false;
        }
        // receiveTexture compares its name with this one; changing to another sender takes a new
        // createReceiver.
        d->name = wanted;
        width = unsigned(format->width);
        height = unsigned(format->height);
        return true;
    }
    return false;
}

bool Receiver::receiveTexture(const QByteArray &name, unsigned &width, unsigned &height, unsigned texture,
                              unsigned target, bool invert, unsigned)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!d->share.isConnected() || !context || texture == 0
        || FrameShare::truncatedUtf8(name, MaxNameBytes) != d->name || d->share.senderGone())
        return false;
    const std::optional<FrameShare::FrameFormat> format = d->share.newestFormat();
    if (!format)
        return false;
    // With a 1280 x 720 texture and a 1920 x 1080 frame, the caller gets 1920 and 1080 back and
    // the texture is not touched. The next call, made with those values, passes this check.
    if (unsigned(format->width) != width || unsigned(format->height) != height) {
        width = unsigned(format->width);
        height = unsigned(format->height);
        return false;
    }
    QOpenGLFunctions *f = context->functions();
    const GLenum binding = target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : 0x84F6; // rectangle binding
    GLint previousTexture = 0;
    GLint previousUnpack = 4;
    f->glGetIntegerv(binding, &previousTexture);
    f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousUnpack);
    f->glBindTexture(target, texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    bool sizeChanged = false;
    // The callback puts a changed size here, and it reaches the caller's variables only after the
    // OpenGL state is restored.
    unsigned frameWidth = width;
    unsigned frameHeight = height;
    const FrameShare::Receiver::Result result =
        d->share.readFrame(false, [&](const FrameShare::FrameFormat &frame, int stride, const uchar *rows) {
            // The sender may have changed size since the look above.
            if (unsigned(frame.width) != width || unsigned(frame.height) != height) {
                sizeChanged = true;
                frameWidth = unsigned(frame.width);
                frameHeight = unsigned(frame.height);
                return;
            }
            if (!invert) {
                f->glTexSubImage2D(target, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, rows);
                return;
            }
            // The shared rows are read-only, so the flip happens during upload, one row at a time:
            // with 3 rows, texture row 0 takes source row 2 and row 2 takes source row 0.
            for (int y = 0; y < frame.height; ++y)
                f->glTexSubImage2D(target, 0, 0, y, frame.width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                   rows + qsizetype(frame.height - 1 - y) * stride);
        });
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, previousUnpack);
    f->glBindTexture(target, GLuint(previousTexture));
    if (sizeChanged) {
        width = frameWidth;
        height = frameHeight;
    }
    // A frame whose size changed in between was not uploaded, so it counts as a failure although
    // it was read.
    return result == FrameShare::Receiver::Frame && !sizeChanged;
}

void Receiver::releaseReceiver()
{
    d->share.disconnect();
    d->name.clear();
}

bool Receiver::isConnected() const
{
    return d->share.isConnected();
}

int Receiver::senderCount()
{
    // Takes a snapshot for senderName, so its indexes stay steady until the next count, even while
    // senders come and go.
    d->listed.clear();
    for (const FrameShare::SenderInfo &info : FrameShare::listSenders(FrameShare::Kind::Texture))
        d->listed.append(info.name);
    return d->listed.size();
}

QByteArray Receiver::senderName(int index, int maxBytes) const
{
    // Before the first senderCount the list is empty, and each index gives an empty name.
    if (index < 0 || index >= d->listed.size())
        return QByteArray();
    return FrameShare::truncatedUtf8(d->listed.at(index), maxBytes);
}

} // namespace TextureShare
