#pragma once

#include "model/AreaSource.h"

#include <QMetaObject>
#include <QPointer>

class DeckSource;

// The video mixer (type 14): two decks through a crossfader. The live deck is
// on the air, the next deck is prepared; moving the crossfader to 1 fades the
// next deck in, and reaching 1 swaps the decks so that the former next deck
// is live and the crossfader is back at 0. It can start the next deck when a
// fade begins, stop the old live deck when it ends, and start the fade by
// itself when the live deck's item nears its end. The mixer never creates,
// references or releases its decks; it only watches them.
//
// GUI thread. The render thread reads the two decks and the crossfader under
// the render lock; the decks change under that lock.
class MixerSource : public AreaSource
{
    Q_OBJECT
public:
    MixerSource(SourceHost *host, const QString &path, const QString &id);
    ~MixerSource() override;

    bool isGLReady() const override;
    QSize frameSize() const override;
    unsigned texture() override;
    unsigned textureTarget() const override;
    void drawTexture() override { drawTexture(true, 1.0f); }
    void drawTexture(bool clearFirst, float alpha);
    int sourceType() const override { return 14; }
    bool isVFlipped() const override;
    bool frameFlag() const override;
    void createGLResources(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString caption() const override { return m_name; }
    QString typeName() const override { return QStringLiteral("Video Mixer"); }
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;
    void replaceChildSource(AreaSource *child, AreaSource *replacement) override;

    // What slices read.
    AreaSource *liveDeck() const override;
    AreaSource *nextDeck() const override;
    float crossfaderValue() const override;

    DeckSource *live() const { return m_live; }
    DeckSource *next() const { return m_next; }
    bool liveHasItems() const;
    bool nextHasItems() const;
    bool nextStarted() const { return m_nextStarted; }
    QString name() const { return m_name; }
    void setSourceNext(DeckSource *deck);
    // Sets both decks at once, as a restore does (tests and the record).
    void setDecks(DeckSource *live, DeckSource *next);

    Parameter *crossfader() const { return m_crossfader; }
    Parameter *level() const { return m_level; }
    Parameter *opacityParameter() const { return m_opacityParameter; }
    Parameter *crossfadeTime() const { return m_crossfadeTime; }
    Parameter *linkToVolume() const { return m_linkToVolume; }
    Parameter *autoStop() const { return m_autoStop; }
    Parameter *autoStart() const { return m_autoStart; }
    Parameter *autoCrossfade() const { return m_autoCrossfade; }

public slots:
    void toNext();
    void switchLR();
    void crossfadeChanged();
    void activityLive();

signals:
    void nextChanged();

private:
    void watchLive(DeckSource *deck);
    void watchNext(DeckSource *deck);
    void dropConnections(DeckSource *deck);
    void liveRemoved();
    void emitVolumeChanged();
    void repaint();
    // The eight parameters in the order of the record.
    QList<Parameter *> recordOrder() const;

    QString m_name;
    // Written in the GUI thread under the render lock.
    QPointer<DeckSource> m_live;
    QPointer<DeckSource> m_next;
    bool m_nextStarted = false;

    Parameter *m_crossfader = nullptr;
    Parameter *m_level = nullptr;
    Parameter *m_opacityParameter = nullptr;
    Parameter *m_crossfadeTime = nullptr;
    Parameter *m_linkToVolume = nullptr;
    Parameter *m_autoStop = nullptr;
    Parameter *m_autoStart = nullptr;
    Parameter *m_autoCrossfade = nullptr;
};
