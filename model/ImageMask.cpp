/*
 * Turns a picture file into a mask texture and keeps its settings in records. loadImage is the
 * main path: read the file, flip it, reduce it to one byte per pixel with channelBytes, upload it
 * under the render lock, then refresh the shader data. Changing the channel or the inversion leads
 * back to loadImage, because both are baked into m_pixels, and so does restoring a record.
 * takeChanged then reports that a new texture has been uploaded.
 */
#include "model/ImageMask.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "model/RecordIO.h"
#include "model/StoreBlock.h"

#include <QDataStream>
#include <QFileInfo>
#include <QMutexLocker>
#include <QOpenGLFunctions_2_1>

namespace {

constexpr unsigned glR8 = 0x8229;

// The order must follow the Channel enum: the selected index is compared with Alpha and passed to
// channelBytes as the channel.
QStringList channelCases(bool hasAlpha)
{
    return {hasAlpha ? QStringLiteral("Alpha") : QStringLiteral("Alpha(not exist)"), QStringLiteral("Red"),
            QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Brightness")};
}

} // namespace

ImageMask::ImageMask(WorkContext *context, const QString &fileName) : MaskBase(context)
{
    m_maskType = ImageMaskType;
    m_fileName = new Parameter(QStringLiteral("File name"), Parameter::TYPE_FILE, false, fileName,
                               [](const QVariant &) {});
    m_channel = new SelectorParameter(QStringLiteral("Use channel"), true, Alpha, channelCases(true),
                                      [this](const QVariant &) {
                                          loadImage();
                                          emit changed();
                                      });
    connect(m_invert, &Parameter::valueChange, this, &ImageMask::loadImage);
    if (!fileName.isEmpty())
        loadImage();
}

ImageMask::~ImageMask()
{
    // The texture lives in the canvas context; nothing is freed while the
    // program closes (the context goes with it).
    QOpenGLFunctions_2_1 *gl = MapPrimitive::glFunctions();
    ElementHost *host = ElementHost::of(m_context);
    if (m_texture && gl && !host->closing()) {
        QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
        host->makeCanvasContextCurrent();
        gl->glDeleteTextures(1, &m_texture);
    }
    delete m_fileName;
    delete m_channel;
}

QSize ImageMask::size() const
{
    return m_image.size();
}

QSizeF ImageMask::sizeF() const
{
    return QSizeF(m_image.size());
}

QList<Parameter *> ImageMask::parameters()
{
    return QList<Parameter *>{m_fileName} + MaskBase::parameters() + QList<Parameter *>{m_channel};
}

void ImageMask::render(const DrawFunction &draw)
{
    if (draw)
        draw(shaderDataCopy());
}

// Reads and clears the flag in one go, so an upload is reported to one caller only, and several
// uploads between two calls count as one.
bool ImageMask::takeChanged()
{
    const bool was = m_newTexture;
    m_newTexture = false;
    return was;
}

quint32 ImageMask::contentHash() const
{
    return AreaSource::utf8Hash31(m_fileName->toString());
}

QByteArray ImageMask::channelBytes(const QImage &argb32, int channel, bool invert)
{
    const int w = argb32.width();
    const int h = argb32.height();
    QByteArray out(w * h, Qt::Uninitialized);
    char *to = out.data();
    for (int y = 0; y < h; ++y) {
        // Memory order of a little-endian ARGB32 pixel: blue, green, red, alpha.
        const uchar *from = argb32.constScanLine(y);
        for (int x = 0; x < w; ++x, from += 4) {
            int v;
            switch (channel) {
            case Alpha:
                v = from[3];
                break;
            case Red:
                v = from[2];
                break;
            case Green:
                v = from[1];
                break;
            case Blue:
                v = from[0];
                break;
            default:
                // The weights add up to 1000, so the result stays within 0..255. Red 200, green
                // 100, blue 50 give 124200 / 1000 = 124, or 131 when inverted.
                v = (from[2] * 299 + from[1] * 587 + from[0] * 114) / 1000;
                break;
            }
            *to++ = char(invert ? 255 - v : v);
        }
    }
    return out;
}

void ImageMask::loadImage()
{
    const QString file = m_fileName->toString();
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        QImage loaded;
        if (loaded.load(file)) {
            const bool hasAlpha = loaded.hasAlphaChannel();
            if (m_channel->toInt() == Alpha && !hasAlpha) {
                // Its callback loads the picture again with the brightness.
                m_channel->setIntValue(Brightness);
                // The nested call, now with Brightness, has already done the upload and the shader
                // update; going on would do the same work twice.
                return;
            }
            m_channel->setCases(channelCases(hasAlpha));
            // QImage starts at the top row while GL texture coordinates start at the bottom, so
            // the rows are flipped before the bytes are taken. ARGB32 is the layout channelBytes
            // expects.
            m_image = loaded.convertToFormat(QImage::Format_ARGB32).mirrored(false, true);
            m_pixels = channelBytes(m_image, m_channel->toInt(), m_invert->toBool());
            // GL work of the GUI thread: under the render lock, one thread in GL at a time.
            QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
            ElementHost::of(m_context)->makeCanvasContextCurrent();
            uploadTexture();
        } else {
            qCWarning(lcMsg).noquote() << "Loading is failed the image of mask: " + file;
        }
    }
    // Runs for an empty name, a missing file or a failed load as well; in those cases m_image,
    // m_pixels and the texture keep the previous picture.
    updateShaderData();
}

// Expects the caller to hold the render lock with the canvas context current, and m_pixels to
// match the size of m_image. Without GL functions it returns and leaves the old texture and the
// flags alone.
void ImageMask::uploadTexture()
{
    QOpenGLFunctions_2_1 *gl = MapPrimitive::glFunctions();
    if (!gl)
        return;
    if (m_texture)
        gl->glDeleteTextures(1, &m_texture);
    m_texture = 0;
    // The rows in m_pixels have no padding. GL's default alignment of 4 would step 8 bytes for a
    // row 5 pixels wide and skew the picture; the default is put back at the end because the
    // context is shared.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glGenTextures(1, &m_texture);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(glR8), m_image.width(), m_image.height(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, m_pixels.constData());
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_newTexture = true;
    m_pictureGeneration.fetch_add(1);
}

void ImageMask::store(QDataStream &stream)
{
    MaskBase::store(stream);
    m_fileName->save(stream);
    m_channel->save(stream);
}

bool ImageMask::restore(QDataStream &stream, quint32 version)
{
    // Values are collected first and assigned only after the reads succeed, so a record that ends
    // early leaves the file name and channel as they were.
    QList<QVariant> values;
    auto readValue = [&stream, &values]() {
        QVariant v;
        const bool read = RecordIO::readVariant(stream, v);
        values << v;
        return read;
    };
    if (version >= framedVersion) {
        if (!MaskBase::restore(stream, version))
            return false;
        if (!readValue() || !readValue())
            return false;
        m_fileName->setValueQuiet(values[0]);
        m_channel->setValueQuiet(values[1]);
    } else {
        // fileName, moveX, moveY, scaleX, scaleY, rotate, Invert, Lock aspect
        // ratio, Use channel, Offset, Contrast, Threshold; no block.
        for (int i = 0; i < 12; ++i) {
            if (!readValue())
                return false;
        }
        // Must list the parameters in the order the old record holds them, since value i goes to
        // target i.
        const QList<Parameter *> targets{m_fileName, m_moveX,      m_moveY,   m_scaleX, m_scaleY,    m_rotate,
                                         m_invert,   m_lockAspect, m_channel, m_offset, m_contrast, m_threshold};
        for (int i = 0; i < targets.size(); ++i)
            targets[i]->setValueQuiet(values[i]);
        // The old record has no fields for these three, so they get fixed values instead of
        // keeping what the mask had before.
        m_fill = false;
        m_enabled = true;
        m_side = false;
    }
    loadImage();
    return true;
}
