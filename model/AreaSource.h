#pragma once

#include "model/ActionReason.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QRecursiveMutex>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimeLine>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class OperateModule;
class Parameter;
class SelectorParameter;
class SourceHost;
class SyncDeviceBase;
class SyncItemBase;
class QDataStream;
class QImage;
class QOpenGLContext;

// The base of every media source. A source has an identity (path and id, hence
// its key), is held by slices through a hand-kept reference count, plays on a
// clock with an optional duration and fades, saves its record with the
// project, and hands its frames to the render thread (AreaSource_Frames.cpp).
//
// GUI thread, except where the frame hand-off members say otherwise.
class AreaSource : public QObject
{
    Q_OBJECT
public:
    // Records from this version on are framed and carry all five playback values.
    static constexpr quint32 FramedVersion = 131840; // 0x20300
    static constexpr quint32 FadeValuesVersion = 0x20004;
    static constexpr int PinnedRefCount = 0x0FFFFFFF;

    enum EndBehavior { Once = 0, ToNext, ToPrevious, Repeat, ToAnyOther, NoPlay, ToFirst };

    // One control address of the source: a parameter's (parameter set) or the
    // "play" command (work set).
    struct OperationItem
    {
        QString address;
        QString displayAddress;
        Parameter *parameter = nullptr;
        std::function<void(const QVariantList &)> work;
    };

    AreaSource(SourceHost *host, const QString &path, const QString &id);
    ~AreaSource() override;

    SourceHost *host() const { return m_host; }
    QString id() const { return m_id; }
    QString path() const { return m_path; }
    // Renames the source in its host's registry. False, and nothing changes,
    // when another source of the host holds that id.
    bool setId(const QString &id);
    void setPath(const QString &path) { m_path = path; }
    QString key() const;
    static QString sourceIdFromKey(const QString &key);
    static QString sourcePathFromKey(const QString &key);
    // h = h * 31 + byte over the UTF-8 bytes, wrapping at 32 bits.
    static quint32 utf8Hash31(const QString &text);
    QString oscKey() const;

    // Reference counting by slices.
    int refCount() const { return m_refCount; }
    void setRefCount(int count) { m_refCount = count; }
    // Takes a reference (clears the ghost flag).
    void addRef();
    void release();
    bool isGhost() const { return m_ghost; }
    void clearGhost() { m_ghost = false; }
    bool isGhostable() const { return m_ghostable; }
    int ghostSince() const { return m_ghostSince; }
    // Milliseconds since the source became a ghost (0 when it is none).
    qint64 ghostAgeMs() const;

    AreaSource *clone();

    // Playback values.
    Parameter *durationParameter() const { return m_duration; }
    Parameter *fadeInParameter() const { return m_fadeIn; }
    Parameter *fadeOutParameter() const { return m_fadeOut; }
    Parameter *crossfadeParameter() const { return m_crossfade; }
    SelectorParameter *endBehaviorParameter() const { return m_endBehavior; }
    int endBehavior() const;
    double crossfadeSeconds() const;
    bool hasDuration() const;
    ActionReason::Type startReason() const { return m_startReason; }
    void setDurationQuiet(double seconds);
    void reapplyEndBehavior(int caseIndex);
    bool hasMediaDuration() const { return m_hasMediaDuration; }
    QString reservedText() const { return m_reservedText; }
    void setReservedText(const QString &text) { m_reservedText = text; }
    int storedReference() const { return m_storedReference; }
    void setStoredReference(int reference) { m_storedReference = reference; }
    quint32 previousReference() const { return m_previousReference; }
    quint32 previousPathReference() const { return m_previousPathReference; }
    void setPreviousReferences(quint32 keyReference, quint32 pathReference);
    QTimeLine *timeLine() { return &m_timeLine; }

    AreaSource *parentDeck() const { return m_parentDeck; }
    void setParentDeck(AreaSource *deck);
    // What a deck answers for its items (a deck source overrides them).
    virtual bool hasNextSource() const { return false; }
    virtual void removeChildSource(AreaSource *) {}
    // Puts replacement at child's place among the deck's items and drops
    // child (an image source changing its file inside a deck).
    virtual void replaceChildSource(AreaSource *child, AreaSource *replacement)
    {
        Q_UNUSED(child)
        Q_UNUSED(replacement)
    }
    virtual int deckNumber() const { return -1; }
    // The deck number of the parent deck (-1 outside a deck); any thread.
    int parentDeckNumber() const;
    // What a slice reads of a deck (type 9) to build its layers: the current
    // item index (negative when none), the items (an item may have no
    // source), the index that follows a given one, the deck's level and its
    // crossfade value (0 at rest, rising to 1 during a crossfade).
    virtual int currentIndex() const { return -1; }
    virtual int itemCount() const { return 0; }
    virtual AreaSource *itemSource(int index) const { Q_UNUSED(index) return nullptr; }
    virtual int nextIndex(int index) const { Q_UNUSED(index) return -1; }
    virtual float deckLevel() const { return 1.0f; }
    virtual float crossfadeValue() const { return 0.0f; }
    // What a slice reads of a mixer (type 14): its live and next decks and
    // the value of its "Crossfader".
    virtual AreaSource *liveDeck() const { return nullptr; }
    virtual AreaSource *nextDeck() const { return nullptr; }
    virtual float crossfaderValue() const { return 0.0f; }
    SyncItemBase *syncItem() const { return m_syncItem; }
    // Replaces the sync item (deleting the old one); null removes it.
    void setSyncItem(SyncItemBase *item);
    // Replaces the sync item with a new one of this source for the device
    // (createSyncItem); returns it.
    SyncItemBase *recreateSyncItem(SyncDeviceBase *device);
    QSet<QObject *> &users() { return m_users; }

    void emitSelfRemove() { emit selfRemove(); }
    static QString formatHms(qint64 ms);

    // Control addresses built by buildOperationItems.
    const QList<OperationItem> &operationItems() const { return m_operationItems; }
    // The control-system module holding those addresses; null while the
    // host serves no WorkContext.
    OperateModule *operateModule() const { return m_operateModule.get(); }
    // The "play" command: no argument or -1 toggles, 1 starts, 0 stops.
    void runPlayCommand(const QVariantList &args);

    // Virtual operations.
    virtual void setFrameSize(const QSize &size);
    // A new sync item of this source, child of the device (a DefaultSyncItem here).
    virtual SyncItemBase *createSyncItem(SyncDeviceBase *device);
    virtual void load();
    virtual bool isLoaded() const { return true; }
    virtual bool isLoading() const { return false; }
    virtual bool isFailed() const { return false; }
    virtual void unload() {}
    virtual bool isGLReady() const { return m_glReady; }
    virtual QSize frameSize() const { return m_frameSize; }
    virtual unsigned textureTarget() const { return m_textureTarget; }
    virtual QPixmap preview() const { return m_preview; }
    virtual unsigned texture();
    virtual void drawTexture();
    virtual int sourceType() const { return 0; }
    virtual bool isVFlipped() const;
    virtual bool frameFlag() const;
    virtual int agentNumber() const { return 0; }
    virtual void createGLResources(QOpenGLContext *context);
    virtual QList<Parameter *> parameters();
    virtual QString durationText() const;
    virtual QString caption() const = 0;
    virtual QString typeName() const = 0;
    virtual void store(QDataStream &stream) const;
    // False when the stream broke inside the record.
    virtual bool restore(QDataStream &stream, quint32 version);
    virtual void start(ActionReason::Type reason);
    virtual void stop(ActionReason::Type reason);
    virtual void toStart(ActionReason::Type reason);
    // The source went on air (true) or off air in its deck.
    virtual void goToAir(bool isOnlineNow) { Q_UNUSED(isOnlineNow) }
    virtual bool isPlaying() const { return true; }
    virtual int audioMode() const { return 0; }
    virtual bool isSeekable() const { return false; }
    virtual qint64 durationMs() const;
    virtual qint64 lengthMs() const { return durationMs(); }
    virtual qint64 elapsedMs() const;
    virtual qint64 positionMs() const { return elapsedMs(); }
    virtual float fadeLevel() const { return m_fadeLevel; }
    virtual void setOpacity(float opacity) { m_opacity = opacity; }
    float opacity() const { return m_opacity; }

    // Frame hand-off (AreaSource_Frames.cpp).
    // Producer thread, its own context current, after rendering into slot writeSlot().
    void publishFrame(qint64 stampMs);
    // Producer thread, its own context current, before that context goes: a
    // published frame's fence that the render thread has not taken is deleted.
    void dropFrameFence();
    void frameUpdated(bool vFlipped, bool frameFlag);
    // The picture changed in a way the slices showing this source (or its
    // deck) must set up again: they re-read their appearance. Any thread.
    void invalidateUsers();
    void setPreviewImage(const QImage &image);
    double decodeFps() const;
    // Joins the ring with three textures (write 0, ready 1, shown 2).
    void setRingTextures(unsigned t0, unsigned t1, unsigned t2, bool keepCurrent = false);
    // One fixed texture shown for good.
    void setFixedTexture(unsigned texture);
    int writeSlot() const;
    unsigned writeTexture() const;
    // Producer thread: the write slot's texture `made` in place of `old`,
    // when the write slot still holds `old` (false, nothing changed, when
    // the ring was set anew meanwhile). The slots shown and ready are left
    // alone, so a new frame size never touches the picture on show.
    bool replaceWriteTexture(unsigned old, unsigned made);
    unsigned currentTexture() const { return m_currentTexture.load(); }
    bool hasNewFrame() const;
    bool hasFence() const;
    bool hasFrameHook() const { return m_frameHook; }

signals:
    void selfRemove();
    void stopped(ActionReason::Type typeAction);
    void started(ActionReason::Type typeAction);
    void removing();
    void needInvalidate();
    void parametersChanged();
    void previewChanged();
    void volumeChanged();
    void opacityChanged();
    void stateChanged();
    void activityAction();
    void nameChanged();
    void frameSizeChanged();

public slots:
    // Render thread, at the start of every frame.
    void beginMasterRender();

protected slots:
    void buildOperationItems();
    void activityTimerAction();

private slots:
    // The sync item is being deleted elsewhere (with its device).
    void destroySyncItem(SyncItemBase *item);

protected:
    void tickFrameMeter();
    // The host's render lock, null without a host (a locker then does nothing).
    QRecursiveMutex *renderLock() const;

    SourceHost *m_host;
    int m_refCount = 0;
    bool m_glReady = false;
    QString m_id;
    QString m_path;
    QSize m_frameSize;
    unsigned m_textureTarget = 0x0DE1; // GL_TEXTURE_2D
    QPixmap m_preview;
    bool m_ghostable = true;
    bool m_hasMediaDuration = false;
    std::unique_ptr<QRecursiveMutex> m_sourceMutex;

private:
    QTimeLine m_timeLine;
    float m_fadeLevel = 1.0f;
    float m_opacity = 1.0f;
    bool m_ghost = false;
    int m_ghostSince = 0;
    qint64 m_ghostStartMs = 0;
    AreaSource *m_parentDeck = nullptr;
    QSet<QObject *> m_users;
    QString m_reservedText;
    ActionReason::Type m_startReason = ActionReason::Control;
    int m_storedReference = 0;
    quint32 m_previousReference = 0;
    quint32 m_previousPathReference = 0;
    SelectorParameter *m_endBehavior = nullptr;
    Parameter *m_duration = nullptr;
    Parameter *m_crossfade = nullptr;
    Parameter *m_fadeIn = nullptr;
    Parameter *m_fadeOut = nullptr;
    QList<OperationItem> m_operationItems;
    std::unique_ptr<OperateModule> m_operateModule;
    bool m_frameHook = false;

    // Frame hand-off. Guarded by m_frameMutex unless noted.
    mutable QMutex m_frameMutex;
    // Owned. Written in the GUI thread under the render lock and m_frameMutex
    // (the producer thread reaches it under m_frameMutex); read there freely.
    SyncItemBase *m_syncItem = nullptr;
    unsigned m_slotTextures[3] = {0, 0, 0};
    qint64 m_slotStamps[3] = {0, 0, 0};
    int m_writeSlot = 0;
    int m_readySlot = 0;
    int m_displaySlot = 0;
    bool m_newFrame = false;
    void *m_fence = nullptr;
    bool m_tripleBuffered = false;
    bool m_keepCurrentTexture = true;
    // Written by the render thread (taking a frame) or by the producer during
    // set-up; read without the mutex.
    std::atomic<unsigned> m_currentTexture{0};
    // Set by the producer thread, read by the render thread.
    std::atomic<bool> m_vFlipped{false};
    std::atomic<bool> m_frameFlag{false};
    // Decode-rate meter: at most 30 intervals in microseconds.
    QList<qint64> m_meterIntervals;
    quint64 m_meterSum = 0;
    qint64 m_meterLastUs = -1;
    double m_decodeFps = 0.0;
};
