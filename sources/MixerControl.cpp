#include "sources/MixerControl.h"

#include "control/OperateSystemController.h"
#include "model/ActionReason.h"
#include "sources/DeckSource.h"
#include "sources/MixerSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include <QDebug>
#include <QMutexLocker>

MixerControl::MixerControl(WorkContext *context, SourcesFactory *factory, QObject *parent)
    : QObject(parent)
    , OperateModule(context)
    , m_factory(factory)
{
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(RebuildDelayMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &MixerControl::buildOperatedItems);
    // Until the rebuild, a message for an address it brings (a mixer just
    // added) waits for it instead of being dropped as unknown.
    if (factory) {
        connect(factory, &SourcesFactory::sourcesChanged, this, [this] {
            m_rebuildTimer.start();
            setRebuildDue(true);
        });
    }
    m_rebuildTimer.start();
    setRebuildDue(true);
    setRebuildNow([this] {
        m_rebuildTimer.stop();
        buildOperatedItems();
    });
}

MixerControl::~MixerControl() = default;

void MixerControl::buildOperatedItems()
{
    // What was asked of the items and still waits is left waiting: it names
    // its item by address and runs on the item that holds the address once
    // it is its turn, or is dropped with a log line. Running it now would run
    // every module's waiting work ahead of its turn.
    QList<QPointer<MixerSource>> mixers;
    if (m_factory) {
        for (AreaSource *s : m_factory->sourcesOfType(SourceKinds::Mixer)) {
            if (auto *mixer = qobject_cast<MixerSource *>(s))
                mixers.append(mixer);
        }
    }
    // The OSC reader routes under the same lock: a message that arrives
    // meanwhile waits for the new set instead of finding none.
    QMutexLocker locker(OperateSystemController::mutex());
    clearOperatedItems();
    const QPointer<SourcesFactory> factory = m_factory;
    for (int i = 0; i < mixers.size(); ++i) {
        const QPointer<MixerSource> mixer = mixers.at(i);
        const QString base = QStringLiteral("/korbo/mixer%1/").arg(i + 1);
        auto add = [&](const char *key, const char *help, std::function<void(MixerSource *)> work) {
            addOperatedItem(base + QLatin1String(key), {},
                            [mixer, work](const QVariantList &) {
                                if (mixer)
                                    work(mixer.data());
                            },
                            QStringLiteral("%ADDR% - ") + QLatin1String(help));
        };
        add("autofade", "trigger to crossfade to the next deck.", [](MixerSource *m) { m->toNext(); });
        add("nextdeck/selectclip/next", "select the following clip of the next deck.",
            [](MixerSource *m) { selectClip(m, 1, false); });
        add("nextdeck/selectclip/prev", "select the preceding clip of the next deck.",
            [](MixerSource *m) { selectClip(m, -1, false); });
        add("nextdeck/selectclip/first", "select the first clip of the next deck.",
            [](MixerSource *m) { selectClip(m, -1, true); });
        add("nextdeck/selectclip/last", "select the last clip of the next deck.",
            [](MixerSource *m) { selectClip(m, 1, true); });
        add("nextdeck/selectnext", "make the following deck the next deck.",
            [factory](MixerSource *m) { selectDeck(factory, m, 1); });
        add("nextdeck/selectprev", "make the preceding deck the next deck.",
            [factory](MixerSource *m) { selectDeck(factory, m, -1); });
        add("nextdeck/toggle", "start or stop the next deck.", [](MixerSource *m) { toggleNextDeck(m); });
        add("nextdeck/tobeginning", "return the next deck's clip to its start.",
            [](MixerSource *m) { nextDeckToBeginning(m); });
    }
    OperateSystemController::instance()->invalidCache();
    // Messages that waited for these addresses go on.
    setRebuildDue(false);
}

void MixerControl::selectClip(MixerSource *mixer, int step, bool toEnd)
{
    DeckSource *deck = mixer ? mixer->next() : nullptr;
    if (!deck || deck->itemCount() == 0)
        return;
    const int last = deck->itemCount() - 1;
    int index = toEnd ? (step < 0 ? 0 : last) : deck->currentIndex() + step;
    index = qBound(0, index, last);
    if (index == deck->currentIndex())
        return;
    deck->selectItem(index, ActionReason::Operator);
}

void MixerControl::selectDeck(SourcesFactory *factory, MixerSource *mixer, int step)
{
    if (!factory || !mixer)
        return;
    // The decks the mixer may prepare: every deck but the one on the air.
    QList<DeckSource *> decks;
    for (AreaSource *s : factory->liveDecks()) {
        auto *deck = qobject_cast<DeckSource *>(s);
        if (deck && deck != mixer->live())
            decks.append(deck);
    }
    if (decks.isEmpty())
        return;
    const int at = decks.indexOf(mixer->next());
    int index = 0;
    if (at < 0)
        index = step > 0 ? 0 : decks.size() - 1;
    else
        index = (at + step + decks.size()) % decks.size();
    mixer->setSourceNext(decks.at(index));
}

void MixerControl::toggleNextDeck(MixerSource *mixer)
{
    DeckSource *deck = mixer ? mixer->next() : nullptr;
    if (!deck)
        return;
    if (deck->isPlaying())
        deck->stop(ActionReason::Operator);
    else
        deck->start(ActionReason::Operator);
}

void MixerControl::nextDeckToBeginning(MixerSource *mixer)
{
    DeckSource *deck = mixer ? mixer->next() : nullptr;
    if (AreaSource *clip = deck ? deck->currentItem() : nullptr)
        clip->toStart(ActionReason::Operator);
}
