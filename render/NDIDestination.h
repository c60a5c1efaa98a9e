#pragma once

#include "render/AreaDestination.h"

#include "platform/NdiLink.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>

class OutputProjectLink;
class QOpenGLContext;

// The composed output as the NDI stream "KORBO 2 OUTPUT". Each frame is read
// back from the output window's framebuffer through two pixel-pack buffers
// used in turn (the read of one frame overlaps the transfer of the one
// before), turned upright into one of two frames and handed to the
// asynchronous sender: one frame of latency. Nothing is read or sent while no
// receiver is connected.
//
// Threads: activate, deactivate and reinit run in the GUI thread;
// renderFrame on the render thread under the render lock. deactivate takes
// the render lock before it frees what a frame uses.
class NDIDestination : public AreaDestination
{
    Q_OBJECT
public:
    using FramebufferSource = std::function<QOpenGLFramebufferObject *()>;

    static constexpr const char *senderName = "KORBO 2 OUTPUT";
    static constexpr int frameRateN = 60000;
    static constexpr int frameRateD = 1001;

    // link: the project the output shows; null takes the render loop's.
    // framebuffer: where frames are read from; empty takes the output
    // window's (its resolved framebuffer when it uses MSAA).
    explicit NDIDestination(WorkContext *context, OutputProjectLink *link = nullptr,
                            FramebufferSource framebuffer = {}, QObject *parent = nullptr);
    ~NDIDestination() override;

    // The connection metadata record for that host, project caption and
    // serial, in local 8-bit text. The caption and host are escaped as XML
    // attribute text.
    static QByteArray metadataRecord(const QString &hostName, const QString &caption, const QString &serial);
    // Copies height rows of width BGRA pixels from src to dest upside down
    // (source row i to destination row height - 1 - i). Neither pointer
    // needs any alignment.
    static void copyFlipped(uchar *dest, const uchar *src, int width, int height);

    bool isActive() override;
    void activate() override;
    void deactivate() override;
    void renderFrame() override;

    // For the statistics and tests: the pixel buffers exist, frames read back.
    bool hasPixelBuffers() const { return m_buffersMade.load(); }
    quint64 framesRead() const { return m_framesRead.load(); }

public slots:
    void reinit();
    // Render thread, context current: frames and pixel buffers of the target size.
    void initResources();

private:
    OutputProjectLink *link() const;
    QOpenGLFramebufferObject *sourceFramebuffer() const;
    void releaseFrames();

    OutputProjectLink *const m_fixedLink;
    const FramebufferSource m_framebuffer;
    QMetaObject::Connection m_sizeConnection;

    // Written in the GUI thread under the render lock, read by the render thread.
    bool m_active = false;
    std::unique_ptr<NdiLink::Sender> m_sender;
    // Render thread, and the GUI thread under the render lock.
    QSize m_frameSize;
    NdiLink::VideoFrame m_frames[2];
    std::unique_ptr<uchar[]> m_framePixels[2];
    unsigned m_buffers[2] = {0, 0};
    QPointer<QOpenGLContext> m_bufferContext;
    int m_current = 0;
    bool m_firstPass = true;
    std::atomic<bool> m_buffersMade{false};
    std::atomic<quint64> m_framesRead{0};
};
