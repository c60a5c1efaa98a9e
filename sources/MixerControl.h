#pragma once

#include "control/OperateModule.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class DeckSource;
class MixerSource;
class SourcesFactory;

// Publishes the video mixers of the sources factory in the control address
// space, so that the console keys, OSC messages and MIDI controls drive them.
// Mixer N is the N-th mixer (type 14) of the factory's list, from 1:
//   /korbo/mixerN/autofade                     crossfade to the next deck over
//                                              the mixer's crossfade time
//   /korbo/mixerN/nextdeck/selectclip/next     the next deck's following clip
//   /korbo/mixerN/nextdeck/selectclip/prev     ... its preceding clip
//   /korbo/mixerN/nextdeck/selectclip/first    ... its first clip
//   /korbo/mixerN/nextdeck/selectclip/last     ... its last clip
//   /korbo/mixerN/nextdeck/selectnext          the following deck (in the
//                                              factory's order, past the live
//                                              deck, wrapping) becomes the next deck
//   /korbo/mixerN/nextdeck/selectprev          ... the preceding deck
//   /korbo/mixerN/nextdeck/toggle              starts the next deck, or stops it
//                                              while it plays
//   /korbo/mixerN/nextdeck/tobeginning         the next deck's current clip back
//                                              to its start
// Clip steps stop at the ends of the list. Selecting a clip keeps the deck's
// play state (a stopped deck prepares the clip without starting it), as the
// operator's own choice does.
//
// The set is rebuilt 200 ms after the last of a burst of changes of the
// factory's list. GUI thread only: the control system delivers commands to
// the items as queued calls there.
class MixerControl : public QObject, public OperateModule
{
    Q_OBJECT
public:
    static constexpr int RebuildDelayMs = 200;

    MixerControl(WorkContext *context, SourcesFactory *factory, QObject *parent = nullptr);
    ~MixerControl() override;

    // Rebuilds the whole set from the factory's mixers as they are now.
    void buildOperatedItems();

    // The actions behind the addresses; each does nothing without a mixer or
    // without the deck it needs.
    static void selectClip(MixerSource *mixer, int step, bool toEnd);
    static void selectDeck(SourcesFactory *factory, MixerSource *mixer, int step);
    static void toggleNextDeck(MixerSource *mixer);
    static void nextDeckToBeginning(MixerSource *mixer);

private:
    QPointer<SourcesFactory> m_factory;
    QTimer m_rebuildTimer;
};
