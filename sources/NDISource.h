#pragma once

#include "model/AreaSource.h"

#include <QStringList>

#include <memory>

class ReadNDIFrameThread;

namespace NdiLink {
class Finder;
}

// The video of one NDI sender in a slice. The source id is the sender's
// name; loading starts the receive thread ("NDIRv"), which finds the sender,
// connects to it and uploads each frame into a three-texture ring that it
// makes and owns.
// Frames arrive top row first, the way slices read textures.
//
// GUI thread, except what the receive thread does through its own object.
class NDISource : public AreaSource
{
    Q_OBJECT
public:
    static constexpr int FirstFindWaitMs = 3000;
    static constexpr int FirstSelectWaitMs = 4000;
    static constexpr int UnloadWaitMs = 8000;

    NDISource(SourceHost *host, const QString &path, const QString &id);
    ~NDISource() override;

    // The names of the senders found, for the source menu. Makes the
    // process-wide finder on first use.
    static QStringList findSources();
    // GUI thread: the process-wide finder, made on first use (*made tells);
    // null when NDI cannot run (after the warnings).
    static NdiLink::Finder *sharedFinder(bool *made);

    QString senderName() const { return m_senderName; }
    ReadNDIFrameThread *receiveThread() const { return m_thread.get(); }
    // Held by the receiving thread around its uploads (see PlayerRenderLock).
    QRecursiveMutex *uploadRenderLock() const { return renderLock(); }

    int sourceType() const override { return 16; }
    QString typeName() const override { return QStringLiteral("NDI"); }
    QString caption() const override { return QStringLiteral("NDI: ") + m_senderName; }
    void load() override;
    bool isLoaded() const override { return m_loaded; }
    bool isPlaying() const override { return m_loaded; }
    void unload() override;
    void createGLResources(QOpenGLContext *context) override;
    QString durationText() const override;
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;

private:
    QString m_senderName;
    bool m_loaded = false;
    std::unique_ptr<ReadNDIFrameThread> m_thread;
};
