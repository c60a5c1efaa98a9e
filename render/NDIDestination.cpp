/*
 * Reads the output framebuffer back and sends it as an NDI video stream. Activation creates the
 * sender and publishes it under the render lock; the pixel buffers and frames are made later, by
 * the first renderFrame that finds a receiver connected. From then on each renderFrame starts one
 * read and sends the result of the one before, with m_current naming the buffer that waits to be
 * sent. A change of target size goes through reinit, which drops sender, frames and buffers and
 * starts again. m_buffersMade tells renderFrame whether the buffers have to be made anew.
 */
#include "render/NDIDestination.h"

#include "render/GLObjectRelease.h"
#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"

#include "app/AppInfo.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "platform/FrameShare.h"

#include <QHostInfo>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr GLenum PixelPackBuffer = 0x88EB;
constexpr GLenum StreamRead = 0x88E1;
constexpr GLenum ReadOnly = 0x88B8;
constexpr GLenum Bgra = 0x80E1;
constexpr GLenum ColorAttachment0 = 0x8CE0;

// The calls a 2.1 context has but QOpenGLFunctions does not list.
struct PackCalls
{
    using MapBuffer = void *(QOPENGLF_APIENTRYP)(GLenum target, GLenum access);
    using UnmapBuffer = GLboolean(QOPENGLF_APIENTRYP)(GLenum target);
    using ReadBuffer = void(QOPENGLF_APIENTRYP)(GLenum mode);

    // Looks the entry points up in the given context, which may lack some of them, so ok() has to
    // be checked before any call.
    explicit PackCalls(QOpenGLContext *c)
        : map(reinterpret_cast<MapBuffer>(c->getProcAddress("glMapBuffer")))
        , unmap(reinterpret_cast<UnmapBuffer>(c->getProcAddress("glUnmapBuffer")))
        , readBuffer(reinterpret_cast<ReadBuffer>(c->getProcAddress("glReadBuffer")))
    {
    }
    bool ok() const { return map && unmap && readBuffer; }

    MapBuffer map;
    UnmapBuffer unmap;
    ReadBuffer readBuffer;
};

// Frames at least this large, with whole 16-byte groups per row, are copied
// with streaming stores, which keep the copy out of the caches.
constexpr int StreamMinWidth = 320;
constexpr int StreamMinHeight = 240;
// One step of the streaming loop: 32 pixels, written as eight 16-byte stores.
constexpr int StreamBlockBytes = 128;

// Streaming stores are weakly ordered, so a caller that asks for them must issue a store fence
// once its rows are done, as copyFlipped does.
void copyRow(uchar *dest, const uchar *src, size_t bytes, bool streaming)
{
#if defined(__SSE2__)
    // Streaming stores need a 16-byte aligned destination; the loads take
    // any address. A row that starts off alignment is copied plainly.
    if (streaming && (reinterpret_cast<quintptr>(dest) & 15) == 0) {
        size_t done = 0;
        // Whole blocks are streamed and memcpy takes the rest: a row of 1000 pixels is 4000 bytes,
        // so 31 blocks cover 3968 and 32 remain. The prefetch may point past the row's end, which
        // is harmless because a prefetch never faults.
        for (; done + StreamBlockBytes <= bytes; done += StreamBlockBytes) {
            _mm_prefetch(reinterpret_cast<const char *>(src + done + 2 * StreamBlockBytes), _MM_HINT_NTA);
            for (int i = 0; i < StreamBlockBytes; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + done + i));
                _mm_stream_si128(reinterpret_cast<__m128i *>(dest + done + i), v);
            }
        }
        std::memcpy(dest + done, src + done, bytes - done);
        return;
    }
#else
    Q_UNUSED(streaming)
#endif
    std::memcpy(dest, src, bytes);
}

} // namespace

NDIDestination::NDIDestination(WorkContext *context, OutputProjectLink *link, FramebufferSource framebuffer,
                               QObject *parent)
    : AreaDestination(NDI, context, parent)
    , m_fixedLink(link)
    , m_framebuffer(std::move(framebuffer))
{
}

// initResources is public and does not check m_active, so an inactive object can still own buffers
// to release.
NDIDestination::~NDIDestination()
{
    if (m_active)
        deactivate();
    else
        releaseFrames();
}

QByteArray NDIDestination::metadataRecord(const QString &hostName, const QString &caption, const QString &serial)
{
    const QString gap(14, QLatin1Char(' '));
    // The session text comes from the project and the machine: escaped, it
    // cannot end the attribute or the element early.
    const QString session = QStringLiteral("%1 - %2").arg(hostName, caption).toHtmlEscaped();
    // Each arg() works on its own literal before the pieces are joined, so a percent sign in the
    // caption or host name is not taken for a placeholder.
    const QString record = QStringLiteral("<ndi_product long_name=\"SAFFRELL KORBO 2 Vuze (64 bits)\"") + gap
                           + QStringLiteral("short_name=\"KORBO 2 Vuze (64 bits)\"") + gap
                           + QStringLiteral("manufacturer=\"SAFFRELL\"") + gap
                           + QStringLiteral("version=\"%1\"").arg(QString::fromLatin1(AppInfo::fullVersion)) + gap
                           + QStringLiteral("session=\"%1\"").arg(session) + gap
                           + QStringLiteral("model_name=\"\"") + gap
                           + QStringLiteral("serial=\"%1\"/>").arg(serial.toHtmlEscaped());
    return record.toLocal8Bit();
}

void NDIDestination::copyFlipped(uchar *dest, const uchar *src, int width, int height)
{
    const size_t rowBytes = size_t(width) * 4;
    // A width divisible by 4 makes the row length a multiple of 16 bytes, so if the first row is
    // aligned, all are. At 1280 pixels a row has 5120 bytes.
    const bool streaming = width >= StreamMinWidth && height >= StreamMinHeight && width % 4 == 0;
    for (int i = 0; i < height; ++i)
        copyRow(dest + (height - 1 - i) * rowBytes, src + i * rowBytes, rowBytes, streaming);
#if defined(__SSE2__)
    // Makes the streamed pixels visible to other threads before the frame is handed on.
    if (streaming)
        _mm_sfence();
#endif
}

OutputProjectLink *NDIDestination::link() const
{
    if (m_fixedLink)
        return m_fixedLink;
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    return loop ? loop->projectLink() : nullptr;
}

QOpenGLFramebufferObject *NDIDestination::sourceFramebuffer() const
{
    if (m_framebuffer)
        return m_framebuffer();
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    ScreenWindow2 *window = loop ? loop->window() : nullptr;
    return window ? window->outputFramebuffer() : nullptr;
}

bool NDIDestination::isActive()
{
    return m_active;
}

void NDIDestination::activate()
{
    if (m_active)
        return;
    // Runs once per process and keeps its result, so a failed start is not tried again by later
    // activations.
    static const bool ready = NdiLink::initialize();
    if (!ready) {
        qCWarning(lcMsg) << "Cannot run NDI.";
        if (!NdiLink::isSupportedCpu())
            qCWarning(lcMsg) << "Your CPU is not sufficient for NDI run";
        return;
    }
    OutputProjectLink *project = link();
    if (!project) {
        qCWarning(lcMsg) << "NDI output: there is no output to send";
        return;
    }
    std::unique_ptr<NdiLink::Sender> sender = NdiLink::Sender::create({senderName, {}, true, false});
    if (!sender) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Cannot create the NDI sender \"%1\"; the NDI output stays off")
                                          .arg(QString::fromLatin1(senderName));
        return;
    }
    QByteArray metadata = metadataRecord(QHostInfo::localHostName(), project->projectCaption(), QString());
    sender->addConnectionMetadata({metadata.size(), 0, metadata.data()});
    // The connection is kept so that deactivate can cut it; otherwise every reinit would add one
    // more, and a single size change would restart the output several times.
    m_sizeConnection = connect(project, &OutputProjectLink::targetSizeChanged, this, &NDIDestination::reinit);
    // The sender and the flag change together under the lock, so a frame being rendered sees both
    // or neither.
    QMutexLocker lock(context()->renderLock());
    m_sender = std::move(sender);
    m_active = true;
}

void NDIDestination::deactivate()
{
    disconnect(m_sizeConnection);
    std::unique_ptr<NdiLink::Sender> sender;
    {
        QMutexLocker lock(context()->renderLock());
        // The sender waits for a send under way before it goes, so the
        // frames are freed only after it.
        sender = std::move(m_sender);
        // Reset explicitly, as the variable outlives this block and would otherwise destroy the
        // sender only after releaseFrames had freed the pixels.
        sender.reset();
        releaseFrames();
        m_active = false;
    }
}

// Ends active even when called on an inactive destination, provided activate succeeds.
void NDIDestination::reinit()
{
    qDebug() << "NDIDestination::reinit";
    deactivate();
    activate();
}

// The caller must make sure that no send still uses the pixels. The buffers are released through
// the context that made them, since deactivate comes here from the GUI thread.
void NDIDestination::releaseFrames()
{
    if (m_buffers[0] || m_buffers[1])
        releaseGLBuffers(m_bufferContext, m_buffers, 2);
    m_buffers[0] = m_buffers[1] = 0;
    m_bufferContext.clear();
    for (int i = 0; i < 2; ++i) {
        m_framePixels[i].reset();
        m_frames[i] = NdiLink::VideoFrame();
    }
    m_frameSize = QSize();
    m_current = 0;
    m_firstPass = true;
    m_buffersMade.store(false);
}

// Every early return leaves m_buffersMade as it was, so renderFrame simply tries again on its next
// call.
void NDIDestination::initResources()
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    OutputProjectLink *project = link();
    if (!gl || !project)
        return;
    const QSize size = project->targetSize();
    if (size.isEmpty() || size.width() > FrameShare::MaxDimension || size.height() > FrameShare::MaxDimension)
        return;
    releaseFrames();
    m_frameSize = size;
    qDebug() << "Create NDI frame:" << size;
    const int bytes = size.width() * size.height() * 4;
    for (int i = 0; i < 2; ++i) {
        m_framePixels[i] = std::make_unique<uchar[]>(size_t(bytes));
        NdiLink::VideoFrame &frame = m_frames[i];
        frame.width = size.width();
        frame.height = size.height();
        frame.fourcc = FrameShare::FourccBGRA;
        // 60000 / 1001 is about 59.94 frames per second.
        frame.frameRateN = frameRateN;
        frame.frameRateD = frameRateD;
        frame.pictureAspectRatio = float(size.width()) / float(size.height());
        frame.frameFormat = NdiLink::FrameFormat::Progressive;
        frame.timecode = NdiLink::SynthesizeTimecode;
        frame.data = m_framePixels[i].get();
        // Rows are packed without padding, as copyFlipped writes them: 7680 bytes at a width of
        // 1920.
        frame.lineStride = size.width() * 4;
        frame.metadata = nullptr;
        frame.timestamp = 0;
    }
    m_current = 0;
    QOpenGLFunctions *f = gl->functions();
    f->glGenBuffers(2, m_buffers);
    for (GLuint buffer : m_buffers) {
        f->glBindBuffer(PixelPackBuffer, buffer);
        f->glBufferData(PixelPackBuffer, bytes, nullptr, StreamRead);
    }
    f->glBindBuffer(PixelPackBuffer, 0);
    m_bufferContext = gl;
    m_firstPass = true;
    m_buffersMade.store(true);
}

void NDIDestination::renderFrame()
{
    if (!m_active || !m_sender || m_sender->connectionCount(0) == 0)
        return;
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return;
    const PackCalls calls(gl);
    if (!calls.ok())
        return;
    if (!m_buffersMade.load())
        initResources();
    if (!m_buffersMade.load())
        return;
    QOpenGLFramebufferObject *fbo = sourceFramebuffer();
    // A framebuffer of another size is being remade for a new target size;
    // reinit follows with frames of that size.
    if (!fbo || fbo->size() != m_frameSize || !fbo->bind())
        return;
    QOpenGLFunctions *f = gl->functions();
    calls.readBuffer(ColorAttachment0);
    // The read goes into the buffer not waiting to be sent. From m_current 0, the first call reads
    // into 1 and makes it current; the second reads into 0 and sends 1.
    const int next = (m_current + 1) % 2;
    f->glBindBuffer(PixelPackBuffer, m_buffers[next]);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer, and the call need
    // not wait for the pixels.
    f->glReadPixels(0, 0, m_frameSize.width(), m_frameSize.height(), Bgra, GL_UNSIGNED_BYTE, nullptr);
    m_framesRead.fetch_add(1);
    if (m_firstPass) {
        // Nothing was read before: there is no frame to send yet.
        m_firstPass = false;
        f->glBindBuffer(PixelPackBuffer, 0);
        fbo->release();
        m_current = next;
        return;
    }
    f->glBindBuffer(PixelPackBuffer, m_buffers[m_current]);
    const auto *mapped = static_cast<const uchar *>(calls.map(PixelPackBuffer, ReadOnly));
    if (!mapped) {
        qCWarning(lcMsg) << "Cannot map buffer for NDI";
        f->glBindBuffer(PixelPackBuffer, 0);
        fbo->release();
        // The failed frame is dropped, but the turn still passes on, so the frame just read is the
        // next to go out.
        m_current = next;
        return;
    }
    // If the previous call sent a frame, it used the other index, so this copy does not write into
    // pixels the sender may still be reading.
    copyFlipped(m_framePixels[m_current].get(), mapped, m_frameSize.width(), m_frameSize.height());
    // GL refuses to read pixels into a mapped buffer, and this one is the target of the next call.
    calls.unmap(PixelPackBuffer);
    f->glBindBuffer(PixelPackBuffer, 0);
    m_sender->sendVideoAsync(&m_frames[m_current]);
    m_current = next;
    fbo->release();
}
