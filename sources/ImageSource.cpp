/*
 * Turns an image file into a preview, a frame size and one OpenGL texture. Loading only decodes:
 * it fills m_image and tells the users to set themselves up again, and createGLResources later
 * uploads the picture in the canvas context. The flag m_glReady links the two halves, and clearing
 * it asks for a new upload. A new file in the parameter is decoded in place, while the "Change"
 * command builds a second source, copies the settings to it and hands it to the deck or slices of
 * this one. The file pickers let the project change while they are open, so objects and slices are
 * checked again after the answer.
 */
#include "sources/ImageSource.h"

#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectMedia.h"
#include "model/SourceHost.h"
#include "sources/ImageParameter.h"
#include "sources/SelectedSlices.h"
#include "sources/SourceGL.h"
#include "sources/SourceKinds.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>

namespace {

constexpr unsigned GlTexture2D = 0x0DE1;
constexpr unsigned GlLinear = 0x2601;
constexpr unsigned GlLinearMipmapLinear = 0x2703;
constexpr unsigned GlClampToEdge = 0x812F;
constexpr unsigned GlGenerateMipmap = 0x8191;
constexpr unsigned GlRgba8 = 0x8058;
constexpr unsigned GlRgba = 0x1908;
constexpr unsigned GlUnsignedInt8888Rev = 0x8367;
constexpr unsigned GlMaxTextureSize = 0x0D33;
constexpr unsigned GlTextureMinFilter = 0x2801;
constexpr unsigned GlTextureMagFilter = 0x2800;
constexpr unsigned GlTextureWrapS = 0x2802;
constexpr unsigned GlTextureWrapT = 0x2803;

// The transparent texture of a source without a picture.
constexpr int FailedTextureSize = 16;

// Records before this version carry only the duration.
constexpr quint32 DurationOnlyVersion = 0x20003;

} // namespace

const char *const ImageSource::FileFilter =
    "Images files (*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg *.ico *.tga *.wbmp);;All files(*.*)";

ImageSource::ImageSource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
{
    // This source owns both parameters and deletes them in its destructor; m_parameters only lists
    // them.
    m_imageParameter = new ImageParameter(path);
    m_imageParameter->setStartsGroup(true);
    m_imageParameter->setGroupCollapsed(true);
    m_imageParameter->setGroupCaption(QStringLiteral("Image"));
    // Connected after the parameter is built, so the decoding done in its constructor does not run
    // imageChanged.
    connect(m_imageParameter, &Parameter::valueChange, this, &ImageSource::imageChanged);
    connect(m_imageParameter, &ImageParameter::deleteImage, this, &ImageSource::deleteImage);
    connect(m_imageParameter, &ImageParameter::changeImage, this, &ImageSource::changeImage);

    m_smooth = new Parameter(QStringLiteral("Smooth"), Parameter::TYPE_BOOL, true, QVariant(false), nullptr);
    connect(m_smooth, &Parameter::valueChange, this, &ImageSource::smoothChanged);
    m_parameters = {m_imageParameter, m_smooth};
}

// The texture goes first, while m_host can still lead to the canvas context. The deleteTexture
// inside unload then finds the id at zero and returns at once.
ImageSource::~ImageSource()
{
    deleteTexture();
    ImageSource::unload();
    delete m_imageParameter;
    delete m_smooth;
}

// Null for a source without a host, so callers test the result before asking it for a project or
// window.
WorkContext *ImageSource::workContext() const
{
    return m_host ? m_host->workContext() : nullptr;
}

// With a limit of 4096, an 8000 x 2000 picture is fitted into 4096 x 2000 and comes out as 4096 x
// 1024. A limit of zero or less counts as unknown and leaves the size as it is.
QSize ImageSource::uploadSize(const QSize &imageSize, int maxTextureSize)
{
    if (maxTextureSize <= 0
        || (imageSize.width() <= maxTextureSize && imageSize.height() <= maxTextureSize))
        return imageSize;
    return imageSize.scaled(qMin(imageSize.width(), maxTextureSize), qMin(imageSize.height(), maxTextureSize),
                            Qt::KeepAspectRatio);
}

// The table is indexed by the numeric value of QImage::Format, so its order must follow that enum:
// 5 gives "ARGB32". A value outside 0 to 24 gives an empty string.
QString ImageSource::formatName(int format)
{
    static const char *const names[] = {
        "Invalid", "Mono", "MonoLSB", "Indexed8", "RGB32", "ARGB32", "ARGB32 premultiplied", "RGB16",
        "ARGB8565 premultiplied", "RGB666", "ARGB6666 premultiplied", "RGB555", "ARGB8555 premultiplied",
        "RGB888", "RGB444", "ARGB4444 premultiplied", "RGBX8888", "RGBA8888", "RGBA8888 premultiplied",
        "BGR30", "A2BGR30 premultiplied", "RGB30", "A2RGB30 premultiplied", "Alpha8", "Grayscale8"};
    if (format < 0 || format >= int(sizeof names / sizeof names[0]))
        return QString();
    return QString::fromLatin1(names[format]);
}

void ImageSource::load()
{
    // Called ahead of the early return, so it takes effect for a source that is already loaded
    // too.
    clearGhost();
    if (isLoaded() || m_loading)
        return;
    m_loading = true;
    QString path = m_imageParameter->filePath();
    qCInfo(lcMsg).noquote() << "Load image: " << path;

    WorkContext *context = workContext();
    Project *project = context ? context->project() : nullptr;
    // The path is a local copy: whatever it holds after this call is what gets decoded, and it
    // reaches the parameter only once decoding has succeeded.
    if (ProjectMedia::resolveMissingMedia(project, path, this)) {
        QImage decoded;
        if (decoded.load(path)) {
            m_image = decoded;
            // Without the block, writing the path back would notify imageChanged, which would
            // decode the same file once more. The former blocking state is put back afterwards, in
            // case a caller had signals blocked already.
            const bool was = m_imageParameter->blockSignals(true);
            m_imageParameter->setStringValue(path);
            m_imageParameter->blockSignals(was);
            setFrameSize(m_image.size());
            setPreviewImage(m_image);
            // The slices may have run their appearance update before the
            // picture came (the loading queue can hold it behind a movie):
            // they make its texture at their next one.
            invalidateUsers();
            if (m_host && m_host->updateCanvas)
                m_host->updateCanvas();
        } else {
            // The file is there but is no picture we can read: a failure the
            // operator must see, not a source that is silently never loaded.
            qCWarning(lcMsg).noquote() << "Image decoding is failed: " << path;
            setPreviewImage(SourceGL::failedPreviewImage());
            m_failed = true;
        }
    } else {
        qCWarning(lcMsg).noquote() << "Image file is not found: " << path;
        setPreviewImage(SourceGL::failedPreviewImage());
        m_failed = true;
    }
    // Cleared on success and failure alike, and before the signal, so that a listener asking
    // isLoading sees the load as finished.
    m_loading = false;
    emit stateChanged();
}

// With the picture null, isLoaded turns false, which is what lets a later load decode the file
// again.
void ImageSource::unload()
{
    m_image = QImage();
    deleteTexture();
    m_glReady = false;
}

// Zero means that there is no texture, so a repeated call ends at the first test. Texture ids
// belong to a context, hence the change to the canvas context before the delete.
void ImageSource::deleteTexture()
{
    if (!m_texture)
        return;
    SourceGL::toCanvasContext(m_host);
    if (QOpenGLContext *ctx = QOpenGLContext::currentContext())
        ctx->functions()->glDeleteTextures(1, &m_texture);
    m_texture = 0;
}

// The argument is only tested for null; the upload happens in the context that toCanvasContext
// selects. A source without a decoded picture is left untouched.
void ImageSource::createGLResources(QOpenGLContext *context)
{
    if (!context || !isLoaded())
        return;
    SourceGL::toCanvasContext(m_host);
    buildTexture();
    m_glReady = true;
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

void ImageSource::buildTexture()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return;
    QOpenGLFunctions *f = ctx->functions();

    if (m_failed) {
        deleteTexture();
        f->glEnable(GlTexture2D);
        f->glGenTextures(1, &m_texture);
        f->glBindTexture(GlTexture2D, m_texture);
        f->glTexParameteri(GlTexture2D, GlTextureMinFilter, GlLinear);
        f->glTexParameteri(GlTexture2D, GlTextureMagFilter, GlLinear);
        f->glTexParameteri(GlTexture2D, GlTextureWrapS, GlClampToEdge);
        f->glTexParameteri(GlTexture2D, GlTextureWrapT, GlClampToEdge);
        // Four bytes a texel, 16 x 16 x 4 = 1024 bytes; all zero means fully transparent.
        const QByteArray zeros(FailedTextureSize * FailedTextureSize * 4, '\0');
        f->glTexImage2D(GlTexture2D, 0, GlRgba8, FailedTextureSize, FailedTextureSize, 0, GlRgba,
                        GlUnsignedInt8888Rev, zeros.constData());
        setFixedTexture(m_texture);
        f->glBindTexture(GlTexture2D, 0);
        f->glDisable(GlTexture2D);
        return;
    }
    if (m_image.isNull())
        return;

    // The texture's first row is the picture's bottom row, and its colours
    // are premultiplied as the compositor blends them.
    QImage upload = m_image.convertToFormat(QImage::Format_RGBA8888_Premultiplied).mirrored(false, true);
    // Done after the null check, so a call without a picture keeps the present texture. It must
    // come before glGenTextures, which overwrites m_texture and would lose the old id.
    deleteTexture();
    qCDebug(lcMsg) << "init image texture:" << upload.size();

    // Preset to zero: if the query writes nothing, uploadSize takes the limit as unknown and the
    // picture is not scaled.
    int maxSize = 0;
    f->glGetIntegerv(GlMaxTextureSize, &maxSize);
    const QSize fit = uploadSize(upload.size(), maxSize);
    if (fit != upload.size()) {
        qCWarning(lcMsg) << "The image is too large - do scale";
        // The bounds are those uploadSize uses, so the picture ends at the size just compared. The
        // rows are already flipped and premultiplied, and scaling keeps both.
        upload = upload.scaled(qMin(upload.width(), maxSize), qMin(upload.height(), maxSize), Qt::KeepAspectRatio,
                               Qt::FastTransformation);
    }

    f->glEnable(GlTexture2D);
    f->glGenTextures(1, &m_texture);
    f->glBindTexture(GlTexture2D, m_texture);
    // The mipmap switch has to be set before glTexImage2D, because the smaller levels are made
    // when the base level is uploaded. With a mipmap filter and no such levels the texture would
    // be incomplete and could not be sampled.
    if (m_smooth->toBool()) {
        f->glTexParameteri(GlTexture2D, GlTextureMinFilter, GlLinearMipmapLinear);
        f->glTexParameteri(GlTexture2D, GlTextureMagFilter, GlLinear);
        f->glTexParameterf(GlTexture2D, GlGenerateMipmap, 1.0f);
    } else {
        f->glTexParameteri(GlTexture2D, GlTextureMinFilter, GlLinear);
        f->glTexParameteri(GlTexture2D, GlTextureMagFilter, GlLinear);
    }
    f->glTexParameteri(GlTexture2D, GlTextureWrapS, GlClampToEdge);
    f->glTexParameteri(GlTexture2D, GlTextureWrapT, GlClampToEdge);
    setFixedTexture(m_texture);
    // On a little-endian machine this type reads the bytes as R, G, B, A, the order of the
    // converted picture. Four-byte pixels leave no padding at the row ends, so the buffer goes up
    // in one piece.
    f->glTexImage2D(GlTexture2D, 0, GlRgba8, upload.width(), upload.height(), 0, GlRgba, GlUnsignedInt8888Rev,
                    upload.constBits());
    f->glBindTexture(GlTexture2D, 0);
    f->glDisable(GlTexture2D);
}

void ImageSource::smoothChanged()
{
    // The texture is remade at once with or without mipmaps; a source not
    // yet on the GPU takes the value at its first set-up.
    if (!m_glReady)
        return;
    SourceGL::toCanvasContext(m_host);
    // Without a current context nothing can be uploaded now; clearing m_glReady leaves the work to
    // a later createGLResources.
    if (QOpenGLContext::currentContext())
        buildTexture();
    else
        m_glReady = false;
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

void ImageSource::imageChanged()
{
    // Read from the file and not taken from the parameter, which holds a 1 x 1 picture for an
    // unreadable file. Here such a file gives a null picture, so isLoaded reports false.
    m_image = QImage(m_imageParameter->filePath());
    setFrameSize(m_image.size());
    m_glReady = false;
    invalidateUsers();
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

void ImageSource::deleteImage()
{
    // Only the selection step needs a project; without one the removal still goes on.
    WorkContext *context = workContext();
    if (Project *project = context ? context->project() : nullptr)
        project->selectCurrentOnly();
    emitSelfRemove();
    HistoryStack::demandState();
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

// Returns the source that took this one's place, or null when none did: the picker was cancelled,
// the same file was chosen, there is no host, the chosen slices are gone, or the new source could
// not be made.
AreaSource *ImageSource::changeImage()
{
    WorkContext *context = workContext();
    // Both the picker and the loading of the replacement may outlive this object. The pointer
    // turns null when it is deleted and is tested after each of them, before a member is touched.
    const QPointer<ImageSource> self(this);
    const QString purpose = tr("Open image file...");
    // The picker holds nothing: the show goes on while it is open, so what
    // it was opened for is looked at again after the answer.
    const SelectedSlices::Kept kept(context);
    const QString file = askFile(context ? context->mainWindow() : nullptr);
    if (file.isEmpty())
        return nullptr;
    if (!self || self->isGhost()) {
        qCWarning(lcMsg).noquote() << tr("%1: the image the file was chosen for is no longer in the project; "
                                         "nothing was changed.")
                                          .arg(purpose);
        return nullptr;
    }
    if (file == m_imageParameter->filePath() || !m_host)
        return nullptr;
    // Slices were selected for it and none of them is left: changing the
    // image of slices nobody chose would be confusing them with others.
    if (!parentDeck() && !kept.isEmpty() && kept.remaining(purpose).isEmpty()) {
        qCWarning(lcMsg).noquote() << SelectedSlices::noneLeftText(purpose);
        return nullptr;
    }

    AreaSource *replacement = m_host->createAndLoadSource(SourceKinds::Image, file, QString(), {});
    if (!replacement || !self)
        return nullptr;
    // The settings go over before a deck or slice receives the replacement, and quietly, so that
    // nobody is notified of a half-copied set.
    if (auto *image = qobject_cast<ImageSource *>(replacement))
        image->smoothParameter()->setValueQuiet(m_smooth->value());
    replacement->fadeInParameter()->setValueQuiet(fadeInParameter()->value());
    replacement->fadeOutParameter()->setValueQuiet(fadeOutParameter()->value());
    replacement->durationParameter()->setValueQuiet(durationParameter()->value());

    // This source may go while its slices drop it; only locals from here on.
    SourceHost *host = m_host;
    if (AreaSource *deck = parentDeck()) {
        deck->replaceChildSource(this, replacement);
    } else {
        // Asked again after the load, so that a slice which left the project since the first check
        // is not given the replacement. The list is complete before emitSelfRemove, after which
        // this object may be gone.
        const QList<Area *> slices = kept.remaining(purpose);
        emitSelfRemove();
        SelectedSlices::setSource(context, replacement, slices);
    }
    if (host->toolsFocusChanged)
        host->toolsFocusChanged();
    if (host->updateCanvas)
        host->updateCanvas();
    return replacement;
}

QString ImageSource::askFile(QWidget *parent)
{
    return askOpenFileName(parent, tr("Open image file..."), QString(), QString::fromLatin1(FileFilter));
}

// The new source is given to no slice; that is left to the caller. Null also when there is no
// context or it has no host.
AreaSource *ImageSource::createFromFileDialog(QWidget *parent, WorkContext *context)
{
    const QString file = askFile(parent);
    SourceHost *host = context ? SourceHost::of(context) : nullptr;
    if (file.isEmpty() || !host)
        return nullptr;
    return host->createAndLoadSource(SourceKinds::Image, file, QString(), {});
}

// The selection is captured while the arguments are evaluated, before the picker opens, so
// selecting other slices meanwhile does not change who gets the image.
AreaSource *ImageSource::attachFromFileDialog(QWidget *parent, WorkContext *context, QString *said)
{
    return attachFromFileDialog(parent, context, SelectedSlices::Kept(context), said);
}

AreaSource *ImageSource::attachFromFileDialog(QWidget *parent, WorkContext *context,
                                              const SelectedSlices::Kept &kept, QString *said)
{
    const QString purpose = tr("Open image file...");
    const QString file = askFile(parent);
    SourceHost *host = context ? SourceHost::of(context) : nullptr;
    if (file.isEmpty() || !host)
        return nullptr;
    // The slices are looked up twice: before the load, so that no file is loaded for nobody, and
    // after it, as some may have gone in between. The test below covers both cases.
    QList<Area *> slices = kept.remaining(purpose);
    AreaSource *source = slices.isEmpty() ? nullptr
                                          : host->createAndLoadSource(SourceKinds::Image, file, QString(), {});
    if (source)
        slices = kept.remaining(purpose);
    if (slices.isEmpty()) {
        const QString text = SelectedSlices::noneLeftText(purpose);
        qCWarning(lcMsg).noquote() << text;
        if (said)
            *said = text;
        return nullptr;
    }
    // Slices remain but no source was made: null is returned and said keeps its text.
    if (!source)
        return nullptr;
    SelectedSlices::setSource(context, source, slices);
    return source;
}

// Adds a line such as "1920 x 1080 ARGB32" and then the folder to the base text. The folder goes
// in with the last arg call, so a "%1" in a folder name is not taken for a placeholder.
QString ImageSource::durationText() const
{
    const QString folder = QFileInfo(m_imageParameter->filePath()).absoluteDir().absolutePath();
    return AreaSource::durationText() + QLatin1Char('\n')
        + QStringLiteral("%1 x %2 %3\n%4")
              .arg(m_image.width())
              .arg(m_image.height())
              .arg(formatName(m_image.format()), folder);
}

QString ImageSource::caption() const
{
    return QFileInfo(m_imageParameter->filePath()).fileName();
}

// "Smooth" directly follows the base values, and restore relies on that order.
void ImageSource::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    m_smooth->save(stream);
}

// A version below FadeValuesVersion other than 0x20003 reads nothing: the parameters keep their
// values and the result is just the stream's present status.
bool ImageSource::restore(QDataStream &stream, quint32 version)
{
    if (version >= FadeValuesVersion) {
        // Framed playback values from 131840 on, the three unframed ones
        // before; "Smooth" follows either.
        if (!AreaSource::restore(stream, version))
            return false;
        m_smooth->load(stream);
    } else if (version == DurationOnlyVersion) {
        durationParameter()->load(stream);
    }
    // Loading a parameter returns nothing, so a record that ends too early shows only in the
    // stream's status.
    return stream.status() == QDataStream::Ok;
}
