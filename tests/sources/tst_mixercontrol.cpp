// The video mixers' control addresses over a real factory, decks and mixers:
// mixers are numbered in the factory's order and renumbered when one goes,
// clip and deck steps stop or wrap at the ends, and an address whose deck is
// missing changes nothing.
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "sources/DeckSource.h"
#include "sources/MixerControl.h"
#include "sources/MixerSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/PlayableClip.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>

#include <memory>

class TstMixerControl : public QObject
{
    Q_OBJECT
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;
    std::unique_ptr<MixerControl> m_control;

    DeckSource *deck(const QString &id, int clips)
    {
        auto *d = qobject_cast<DeckSource *>(m_factory->createSource(9, QStringLiteral("DECK"), id));
        for (int i = 0; i < clips; ++i)
            d->addSource(m_factory->createSource(4, QStringLiteral("/m/%1%2.mov").arg(id).arg(i),
                                                 QStringLiteral("%1-%2").arg(id).arg(i)));
        // Current without being started.
        if (clips > 0)
            d->selectItem(0, ActionReason::Network);
        return d;
    }
    MixerSource *mixer(const QString &id, DeckSource *live, DeckSource *next)
    {
        auto *m = qobject_cast<MixerSource *>(m_factory->createSource(14, QString(), id));
        m->setDecks(live, next);
        return m;
    }
    // Sends an address as the control system does; true when an item took it.
    bool send(const QString &address)
    {
        const bool taken = OperateSystemController::instance()->execute(address, {QVariant()});
        QCoreApplication::processEvents();
        return taken;
    }
    bool rebuilt()
    {
        m_control->buildOperatedItems();
        return true;
    }
    static bool playing(DeckSource *d, int i) { return static_cast<PlayableClip *>(d->itemSource(i))->playing; }

private slots:
    void init()
    {
        m_context = std::make_unique<WorkContext>();
        m_factory = std::make_unique<SourcesFactory>();
        registerClipKinds(*m_factory);
        m_control = std::make_unique<MixerControl>(m_context.get(), m_factory.get());
    }
    void cleanup()
    {
        m_control.reset();
        m_factory.reset();
        m_context.reset();
    }

    // Two mixers are mixer1 and mixer2 in the factory's order; when the
    // first goes, the second answers as mixer1 and mixer2 is gone.
    void mixersAreNumberedInOrder()
    {
        DeckSource *a = deck("a", 1);
        DeckSource *b = deck("b", 1);
        DeckSource *c = deck("c", 1);
        DeckSource *d = deck("d", 1);
        MixerSource *first = mixer("m1", a, b);
        mixer("m2", c, d);
        QTRY_VERIFY(m_control->operatedItem("/korbo/mixer2/nextdeck/toggle"));
        QCOMPARE(m_control->operatedItems().size(), 18);

        QVERIFY(send("/korbo/mixer2/nextdeck/toggle"));
        QVERIFY(playing(d, 0));
        QVERIFY(!playing(b, 0));

        delete first;
        QTRY_VERIFY(!m_control->operatedItem("/korbo/mixer2/nextdeck/toggle"));
        QVERIFY(send("/korbo/mixer1/nextdeck/toggle"));
        QVERIFY(!playing(d, 0)); // the former mixer 2's next deck stops
        QVERIFY(!playing(b, 0));
    }

    // Clip steps stop at the ends of the next deck and do not restart the
    // clip they stay on; Home and End reach the ends from anywhere.
    void clipStepsStopAtTheEnds_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("next at the last") << 2 << "next" << 2;
        QTest::newRow("prev at the first") << 0 << "prev" << 0;
        QTest::newRow("next in the middle") << 1 << "next" << 2;
        QTest::newRow("first from the middle") << 1 << "first" << 0;
        QTest::newRow("last from the first") << 0 << "last" << 2;
    }
    void clipStepsStopAtTheEnds()
    {
        QFETCH(int, from);
        QFETCH(QString, key);
        QFETCH(int, to);
        DeckSource *next = deck("n", 3);
        mixer("m", deck("l", 1), next);
        QVERIFY(rebuilt());
        next->selectItem(from, ActionReason::Network);
        QVERIFY(send("/korbo/mixer1/nextdeck/selectclip/" + key));
        QCOMPARE(next->currentIndex(), to);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!playing(next, i));
    }

    // Deck steps go round the decks that are not on the air.
    void deckStepsSkipTheLiveDeck()
    {
        DeckSource *b = deck("b", 1);
        DeckSource *live = deck("live", 1);
        DeckSource *c = deck("c", 1);
        MixerSource *m = mixer("m", live, b);
        QVERIFY(rebuilt());
        QVERIFY(send("/korbo/mixer1/nextdeck/selectnext"));
        QCOMPARE(m->next(), c);
        QVERIFY(send("/korbo/mixer1/nextdeck/selectnext"));
        QCOMPARE(m->next(), b); // round, past the live deck
        QVERIFY(send("/korbo/mixer1/nextdeck/selectprev"));
        QCOMPARE(m->next(), c);
        QCOMPARE(m->live(), live);
    }

    // Without a next deck, with nothing but the live deck, or with an empty
    // next deck, the addresses are taken and change nothing.
    void missingDecksChangeNothing()
    {
        DeckSource *live = deck("live", 1);
        MixerSource *m = mixer("m", live, nullptr);
        QVERIFY(rebuilt());
        for (const char *key : {"selectclip/next", "selectclip/last", "toggle", "tobeginning", "selectnext"})
            QVERIFY(send(QStringLiteral("/korbo/mixer1/nextdeck/") + QLatin1String(key)));
        QCOMPARE(m->live(), live);
        QVERIFY(!m->next());
        QVERIFY(!playing(live, 0));

        DeckSource *empty = deck("empty", 0);
        m->setDecks(live, empty);
        for (const char *key : {"selectclip/next", "selectclip/first", "toggle", "tobeginning"})
            QVERIFY(send(QStringLiteral("/korbo/mixer1/nextdeck/") + QLatin1String(key)));
        QCOMPARE(empty->currentIndex(), -1);
        QVERIFY(!playing(live, 0));
    }

    // A mixer just added has no addresses until the rebuild 200 ms later: a
    // message for one that the port takes meanwhile waits for it and runs.
    void aMessageForAMixerJustAddedWaitsForItsAddresses()
    {
        OSCPort port(QHostAddress::LocalHost, QHostAddress::LocalHost, 0);
        m_control.reset();
        m_context->setOscInputPort(&port);
        m_control = std::make_unique<MixerControl>(m_context.get(), m_factory.get());
        QVERIFY(rebuilt());
        // The program's other addresses lie under "/korbo/" as well.
        OperateModule others(m_context.get());
        others.setOSCPrefix(QStringLiteral("/korbo/others/"));
        DeckSource *live = deck("live", 1);
        DeckSource *next = deck("next", 3);
        mixer("m", live, next);
        const QByteArray datagram = OscDatagram::oscMessage("/korbo/mixer1/nextdeck/selectclip/next");
        port.routeDatagram(datagram.constData(), datagram.size());
        QTRY_COMPARE(next->currentIndex(), 1);
        m_control.reset();
        m_context->setOscInputPort(nullptr);
    }

    // A rebuild of the mixers' addresses leaves the work waiting for other
    // modules waiting: it runs in its turn, not ahead of it.
    void aRebuildLeavesOtherWorkWaiting()
    {
        OperateModule other(m_context.get());
        int runs = 0;
        other.addOperatedItem(QStringLiteral("/test/other"), {ControlArgKind::Double},
                              [&runs](const QVariantList &) { ++runs; }, QString());
        QVERIFY(OperateSystemController::instance()->execute(QStringLiteral("/test/other"), {0.5}));
        m_control->buildOperatedItems();
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
    }
};

KORBO_TEST_GUI_MAIN(TstMixerControl)
#include "tst_mixercontrol.moc"
