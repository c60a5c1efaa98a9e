#pragma once

#include "render/AreaDestination.h"

#include <QByteArray>
#include <QSize>

#include <functional>
#include <memory>

class OutputProjectLink;

namespace TextureShare {
class Sender;
}

// The composed output shared with other programs on this computer as the
// texture-sharing sender "KORBO 2 DX11:<project caption>" (DX9 when the
// sharing installation prefers Direct3D 9). The sender is made by the first
// frame after activation and keeps its name until it is released; every
// frame then shares the output window's framebuffer texture, turned upright.
//
// Threads: activate and deactivate run in the GUI thread; renderFrame on the
// render thread with the output context current, under the render lock.
// deactivate releases the sender under the render lock.
class SpoutDestination : public AreaDestination
{
    Q_OBJECT
public:
    using FramebufferSource = std::function<QOpenGLFramebufferObject *()>;

    // link and framebuffer as for the NDI output: null and empty take the
    // render loop's project and output window.
    explicit SpoutDestination(WorkContext *context, OutputProjectLink *link = nullptr,
                              FramebufferSource framebuffer = {}, QObject *parent = nullptr);
    ~SpoutDestination() override;

    // "KORBO 2 " + "DX9" or "DX11" + ":" + caption, in local 8-bit text.
    static QByteArray senderNameFor(bool dx9, const QString &caption);
    // The sharing installation's own choice: "DX9" of its user settings
    // (organisation "Leading Edge", application "Spout"), false when absent.
    static bool installationPrefersDx9();

    bool usesDx9() const { return m_dx9; }
    bool dx9Compatible() const { return m_dx9Compatible; }

    bool isActive() override;
    void activate() override;
    void deactivate() override;
    void renderFrame() override;

    // Name of the sender made, empty while there is none (render lock held).
    QByteArray senderName() const;

private:
    OutputProjectLink *link() const;
    QOpenGLFramebufferObject *sourceFramebuffer() const;
    void createSender();
    void creationFailed();

    OutputProjectLink *const m_fixedLink;
    const FramebufferSource m_framebuffer;
    const bool m_dx9;
    const bool m_dx9Compatible;

    // Written in the GUI thread under the render lock, read by the render thread.
    bool m_active = false;
    // Render thread, and the GUI thread under the render lock.
    QSize m_size;
    std::unique_ptr<TextureShare::Sender> m_sender;
    // A sender that could not be made is not tried again until the next
    // activation: the failure is reported once and the output stops.
    bool m_creationFailed = false;
};
