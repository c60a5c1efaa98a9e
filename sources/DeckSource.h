#pragma once

#include "model/AreaSource.h"
#include "model/sync/SyncItemBase.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>

#include <atomic>
#include <limits>

class NetworkStubSyncDevice;
class SourcesFactory;
class SyncDeviceBase;

// One child of a deck, in playlist order.
struct DeckItem
{
    static constexpr qint64 NoCrossfade = std::numeric_limits<qint64>::max();

    QString id;
    AreaSource *source = nullptr; // the deck holds one reference on it
    QPointer<SyncItemBase> syncItem; // made under the deck's sync device; sub item = index
    qint64 crossfadeStart = NoCrossfade; // child position (ms) where the fade into the next begins
    qint64 startOffset = 0; // start of this item on the deck's time line (ms)
};

// A deck (type 9): an ordered playlist of other sources. A slice showing a
// deck shows its current child; when the child ends the deck moves on by the
// child's "Behavior at the end", crossfading into the next child over the
// child's "Crossfade to next, sec". The deck may follow a playlist file
// (DeckSource_Playlist.cpp), is saved with the project
// (DeckSource_Record.cpp) and keeps the same deck on network slaves in step
// through its sync device and network stub.
//
// GUI thread. m_mutex (recursive) serialises the playback steps on that
// thread. The render thread reads the current index, the items and the
// crossfade value under the render lock: every change of the item list is
// made under the render lock as well, and the two scalars are atomic.
class DeckSource : public AreaSource
{
    Q_OBJECT
public:
    static constexpr int AnimationIntervalMs = 40;
    static constexpr int PlaylistIntervalMs = 60000;

    DeckSource(SourceHost *host, const QString &path, const QString &id);
    ~DeckSource() override;

    // "Deck n": one more than the largest n of the captions "Deck n" given
    // (at least 1).
    static QString nextDeckName(const QStringList &captions);

    // AreaSource: what the deck forwards from its current child.
    SyncItemBase *createSyncItem(SyncDeviceBase *device) override;
    bool isGLReady() const override;
    QSize frameSize() const override;
    unsigned texture() override;
    unsigned textureTarget() const override;
    // The deck preview: the current child and, while a crossfade runs, the
    // next child over it.
    void drawTexture() override { drawTexture(true, 1.0f); }
    void drawTexture(bool clearFirst, float alpha);
    int sourceType() const override { return 9; }
    bool isVFlipped() const override;
    bool frameFlag() const override;
    int agentNumber() const override;
    bool isPlaying() const override;
    bool isSeekable() const override;
    void createGLResources(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString durationText() const override { return QString(); }
    QString caption() const override;
    QString typeName() const override { return QStringLiteral("Group of media (Deck)"); }
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    qint64 durationMs() const override { return m_totalLength; }
    qint64 elapsedMs() const override;
    float fadeLevel() const override { return m_muted ? 0.0f : 1.0f; }

    // What slices and children read.
    int currentIndex() const override { return m_current.load(); }
    int itemCount() const override { return m_items.size(); }
    AreaSource *itemSource(int index) const override;
    int nextIndex(int index) const override;
    float deckLevel() const override { return m_fader; }
    float crossfadeValue() const override { return m_crossfadeValue.load(); }
    int deckNumber() const override { return m_mixerPosition; }
    bool hasNextSource() const override;
    void removeChildSource(AreaSource *child) override;
    void replaceChildSource(AreaSource *child, AreaSource *replacement) override;

    AreaSource *currentItem() const;
    AreaSource *nextSource() const;
    QList<AreaSource *> childSources() const;
    QList<DeckItem> items() const { return m_items; }
    int indexOf(const AreaSource *child) const;

    void addSource(AreaSource *source);
    // Moves a child already in the list to reference's index (one after it
    // with after); to the front when reference is no item.
    void placeSource(AreaSource *source, AreaSource *reference, bool after);
    void removeSource(AreaSource *source);
    void releaseAll();
    AreaSource *selectItem(int index, ActionReason::Type reason);
    void queueSource(AreaSource *source, ActionReason::Type reason);
    void switchToNext(ActionReason::Type reason);
    void stopAll(ActionReason::Type reason);
    void stopByMixer();
    void recalcTimeline(AreaSource *child);
    // Asks the sync controller to make this deck's device the master of its
    // channel (the operator acts on this deck).
    void syncCommand();

    QString name() const { return m_name; }
    void setName(const QString &name);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted) { m_muted = muted; }
    float fader() const { return m_fader; }
    void setFader(float fader) { m_fader = fader; }
    bool deckType() const { return m_deckType; }
    bool solo() const { return m_solo; }
    float auxLevel() const { return m_auxLevel; }
    int mixerPosition() const { return m_mixerPosition; }
    void setMixerPosition(int position) { m_mixerPosition = position; }
    int forcedNext() const { return m_forcedNext; }
    bool stopRequested() const { return m_stopRequested; }
    SyncDeviceBase *syncDevice() const { return m_syncDevice; }
    NetworkStubSyncDevice *stub() const { return m_stub; }

    // Playlist files (DeckSource_Playlist.cpp).
    QString playlistPath() const { return m_playlistPath; }
    void setPlaylistPath(const QString &path);
    bool playlistComplete() const { return m_playlistComplete; }
    QString sectionName() const;
    bool isPlaylistTimerActive() const { return m_playlistTimer.isActive(); }

    static bool isNetworkSlave();

public slots:
    void fetchDynamicPlaylist();
    void doAnimation();
    void doVolumeChanged();

private slots:
    // The playlist path of a restored record, once the project's sources
    // have loaded.
    void applyPendingPlaylist();

signals:
    void sourcesListChanged();
    void currentIndexChanged();
    void deckFaderChanged();
    void deckTypeChanged();
    void soloChanged();

private:
    void doNextSource(AreaSource *child, ActionReason::Type reason);
    void startedSource(AreaSource *child, ActionReason::Type reason);
    void selfRemoveSource(AreaSource *child);
    void connectChild(AreaSource *child);
    // Gives back the deck's reference on a child that has left the list. A
    // child whose stop the deck is handling is still inside its own stop
    // (and its stopped signal), and a last release deletes a source that is
    // not kept as a ghost: its reference goes back from the event loop.
    void releaseChild(AreaSource *child);
    // Takes the child in as a new last item of that list (the deck's own
    // items unless given): reference, parent deck, sync item, signals.
    void adoptChild(AreaSource *child) { adoptChild(child, m_items); }
    void adoptChild(AreaSource *child, QList<DeckItem> &items);
    // The crossfade reached its end: the next child becomes current.
    void finishCrossfade(AreaSource *outgoing);
    void sendSelectItem(qint64 value);
    void setCurrent(int index);
    void forgetRandomPick() const;
    void repaint();
    bool closing() const;
    SourcesFactory *factory() const;
    // A new current index after the list changed: the remembered child's
    // index when it is still an item, else 0 (-1 for an empty list).
    int indexAfterChange(const AreaSource *remembered) const;

    mutable QRecursiveMutex m_mutex;
    // Changed in the GUI thread under the render lock; read by the render thread.
    QList<DeckItem> m_items;
    std::atomic<int> m_current{-1};
    std::atomic<float> m_crossfadeValue{0.0f};
    int m_forcedNext = -1;
    qint64 m_totalLength = 0;
    bool m_stopRequested = false;
    bool m_destroying = false;
    // The children whose stopped signal the deck is handling, innermost last.
    QList<AreaSource *> m_stoppingChildren;
    QString m_name;
    bool m_muted = false;
    float m_fader = 1.0f;
    bool m_deckType = false;
    bool m_solo = false;
    float m_auxLevel = 1.0f;
    int m_mixerPosition = -1;

    // The random pick of "To any other" for one item, kept until the deck
    // moves on so that a running crossfade fades into one child. Read and
    // written by the render and GUI threads under m_randomMutex.
    mutable QMutex m_randomMutex;
    mutable int m_randomFor = -1;
    mutable int m_randomPick = -1;

    QString m_playlistPath;
    QString m_pendingPlaylistPath;
    QDateTime m_playlistModified;
    bool m_playlistComplete = false;

    SyncDeviceBase *m_syncDevice = nullptr;
    NetworkStubSyncDevice *m_stub = nullptr;
    QTimer m_animationTimer;
    QTimer m_playlistTimer;
};
