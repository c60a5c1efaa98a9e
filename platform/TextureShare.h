#pragma once

#include <QByteArray>
#include <QList>

#include <memory>

// Stands in for Spout: OpenGL textures shared by name between programs of
// this user on this machine, over the shared-memory transport of FrameShare
// with its own list of sender names. A send reads the texture back into the
// shared frame, stored top row first as a Direct3D texture would be; a
// receive uploads the newest shared frame into the caller's texture. Left
// out: Direct3D and GPU interop (every frame goes through memory, so the
// Direct3D 9 choices are kept but change nothing), the active-sender
// setting, and other machines. Every call but the lists needs a current
// OpenGL context.
namespace TextureShare {

constexpr int MaxNameBytes = 255;

class Sender
{
public:
    Sender();
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    void setDx9(bool on) { m_dx9 = on; }
    bool dx9() const { return m_dx9; }
    void setDx9Compatible(bool on) { m_dx9Compatible = on; }
    bool dx9Compatible() const { return m_dx9Compatible; }

    // Registers the name (cut to MaxNameBytes) with a transparent black
    // frame of that size. False when the name is empty or taken, or shared
    // memory fails.
    bool createSender(const QByteArray &name, unsigned width, unsigned height, unsigned format = 0);
    bool isCreated() const;
    QByteArray name() const;
    // Shares the texture's picture at that size; invert turns an OpenGL
    // texture (bottom row first) upright. hostFbo is bound afterwards (0: the
    // framebuffer bound before). False without a sender or GL context.
    bool sendTexture(unsigned texture, unsigned target, unsigned width, unsigned height, bool invert = true,
                     unsigned hostFbo = 0);
    void releaseSender(int waitMs = 0);

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_dx9 = false;
    bool m_dx9Compatible = true;
};

class Receiver
{
public:
    Receiver();
    ~Receiver();
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    void setDx9(bool on) { m_dx9 = on; }
    bool dx9() const { return m_dx9; }
    void setDx9Compatible(bool on) { m_dx9Compatible = on; }

    // Connects to the sender of that name; width and height receive its size.
    bool createReceiver(const QByteArray &name, unsigned &width, unsigned &height, bool useActive = false);
    // Uploads the sender's newest frame into texture (which must be width x
    // height). False when not connected, when the sender has gone, or when
    // its size is not width x height: width and height then receive its size.
    // invert turns the picture upside down on the way.
    bool receiveTexture(const QByteArray &name, unsigned &width, unsigned &height, unsigned texture,
                        unsigned target, bool invert = false, unsigned hostFbo = 0);
    void releaseReceiver();
    bool isConnected() const;

    // The registered senders, taken when senderCount is called.
    int senderCount();
    // Name of sender index of that list, cut to maxBytes; empty when out of range.
    QByteArray senderName(int index, int maxBytes = MaxNameBytes) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_dx9 = false;
    bool m_dx9Compatible = true;
};

} // namespace TextureShare
