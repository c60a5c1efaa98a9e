/*
 * Checks that binding a parameter to a control address creates the right items, and that commands
 * sent to those addresses reach the parameter. The tests build a Module on the shared m_context,
 * bind a parameter through it, send values with run() or through an OSC port, and read the
 * parameter back. A command is only queued by the call that accepts it, so the event loop has to
 * turn before a result can be compared. The last tests cover reading values, the change signal and
 * a parameter that dies before its item.
 */
#include "app/WorkContext.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "control/OSCReader.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

// The control addresses of parameters: which items each type gets, and what
// control input does to the parameter through them.
namespace {

class Module : public OperateModule
{
public:
    explicit Module(WorkContext *context)
        : OperateModule(context)
    {
    }
};

uint colourOf(const Parameter &p)
{
    return p.toUInt();
}

} // namespace

class TstParameterBinding : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    // Declared after m_xdg, so it is built once m_xdg exists and destroyed before m_xdg goes.
    WorkContext m_context;

    // The result only says that the command was accepted. Posted events are delivered once here,
    // and callers still compare with QTRY_COMPARE, which keeps the event loop turning until the
    // value arrives.
    static bool run(const QString &address, const QVariantList &args)
    {
        const bool ok = OperateSystemController::instance()->execute(address, args);
        QCoreApplication::processEvents();
        return ok;
    }

private slots:
    void itemsPerType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<ControlArgKind>>("kinds");
        QTest::addColumn<bool>("hasItem");
        using K = ControlArgKind;
        // The types are written as numbers, so renumbering the Parameter constants shows up here
        // as failing rows.
        QTest::newRow("double") << 0 << QList<K>{K::Double} << true;
        QTest::newRow("int") << 1 << QList<K>{K::Integer} << true;
        QTest::newRow("bool") << 2 << QList<K>{K::Bool} << true;
        QTest::newRow("selector") << 5 << QList<K>{K::Integer} << true;
        QTest::newRow("text") << 8 << QList<K>{K::String} << true;
        QTest::newRow("trigger") << 7 << QList<K>{} << true;
        QTest::newRow("colour") << 6 << QList<K>{K::Double, K::Double, K::Double, K::Double} << true;
        // For the last three types bindParameter() returns null and the module stays without
        // items.
        QTest::newRow("file") << 3 << QList<K>{} << false;
        QTest::newRow("custom") << 4 << QList<K>{} << false;
        QTest::newRow("panel") << 9 << QList<K>{} << false;
    }

    void itemsPerType()
    {
        QFETCH(int, type);
        QFETCH(QList<ControlArgKind>, kinds);
        QFETCH(bool, hasItem);
        Module module(&m_context);
        Parameter p("Some Value, units", type, true, 0, [](const QVariant &) {});
        // The address part comes from the parameter's name: the text from the comma on is dropped,
        // the rest loses its space and becomes lower case, so "Some Value, units" gives
        // "somevalue".
        OperatedItem *item = module.bindParameter("/korbo/sources/7/", "/korbo/sources/[Movie]/", &p);
        QCOMPARE(item != nullptr, hasItem);
        if (!item) {
            QVERIFY(module.operatedItems().isEmpty());
            return;
        }
        QCOMPARE(item->address(), QString("/korbo/sources/7/somevalue"));
        QCOMPARE(item->displayAddress(), QString("/korbo/sources/[Movie]/somevalue"));
        QCOMPARE(item->argKinds(), kinds);
        // A colour registers its own address plus six for components. colourAddresses() shows that
        // h, s and r are among them and that a is not.
        QCOMPARE(module.operatedItems().size(), type == Parameter::TYPE_COLOR ? 7 : 1);
    }

    void numberClampsAndDefaults()
    {
        Module module(&m_context);
        QVariantList seen;
        Parameter p("Opacity", Parameter::TYPE_DOUBLE, true, 0.25, [&](const QVariant &v) { seen << v; });
        module.bindParameter("/p/", QString(), &p);
        QVERIFY(run("/p/opacity", {0.75}));
        QTRY_COMPARE(p.toDouble(), 0.75);
        QVERIFY(run("/p/opacity", {3.0}));
        QTRY_COMPARE(p.toDouble(), 1.0); // pulled back into the range
        QVERIFY(run("/p/opacity", {}));
        QTRY_COMPARE(p.toDouble(), 0.25); // no argument: the default
        // The callback sees 3.0 before the clamped 1.0, so code behind a callback must cope with a
        // value outside the range for a moment.
        QCOMPARE(seen, QVariantList({0.75, 3.0, 1.0, 0.25}));
    }

    void oscFloatReachesTheParameter()
    {
        auto *port = new OSCPort(QHostAddress::LocalHost, QHostAddress::LocalHost, 0);
        m_context.setOscInputPort(port);
        {
            Module module(&m_context);
            Parameter p("Speed", Parameter::TYPE_DOUBLE, true, 0.0, [](const QVariant &) {});
            module.bindParameter("/s/", QString(), &p);
            // 0.5 has an exact binary form, so the float survives the trip through the datagram
            // and equals the double 0.5 in the comparison.
            OSCMessage message("/s/speed", {0.5f});
            const QByteArray bytes = message.toByteArray();
            std::unique_ptr<OSCPacket> packet(parseOSCDatagram(bytes.constData(), bytes.size()));
            port->routeOSCPacket(packet.get());
            // Routing the packet must not change the parameter inside the call. The value arrives
            // only after two turns of the event loop.
            QCOMPARE(p.toDouble(), 0.0);
            QCoreApplication::processEvents(); // the posted call
            QCoreApplication::processEvents(); // the queued work
            QTRY_COMPARE(p.toDouble(), 0.5);
        }
        // The module and the parameter are already gone here. The context has to drop its pointer
        // before the port is deleted, or it would be left pointing at freed memory.
        m_context.setOscInputPort(nullptr);
        delete port;
    }

    void triggerIgnoresArguments()
    {
        Module module(&m_context);
        int fired = 0;
        Parameter go("Go!", Parameter::TYPE_TRIGGER, true, 0, [&](const QVariant &) { ++fired; });
        module.bindParameter("/t/", QString(), &go);
        QVERIFY(run("/t/go!", {1, 2, 3}));
        QVERIFY(run("/t/go!", {}));
        // Both commands count although nothing differs between them in effect: a trigger has no
        // value that could be "unchanged".
        QTRY_COMPARE(fired, 2);
    }

    void colourAddresses()
    {
        Module module(&m_context);
        Parameter tint("Tint", Parameter::TYPE_COLOR, true, 0xFF000000u, [](const QVariant &) {});
        module.bindParameter("/c/", "/c/[Slice]/", &tint);
        QVERIFY(module.operatedItem("/c/tint/h"));
        QVERIFY(!module.operatedItem("/c/tint/a"));
        QCOMPARE(module.operatedItem("/c/tint/s")->displayAddress(), QString("/c/[Slice]/tint/s"));

        // 0.5 * 255 is 127.5, cut to 127, which is 7F in each channel.
        QVERIFY(run("/c/tint", {0.5}));
        QTRY_COMPARE(colourOf(tint), 0xFF7F7F7Fu); // one value: grey, opaque
        QVERIFY(run("/c/tint", {255, 0, 0}));
        QTRY_COMPARE(colourOf(tint), 0xFFFF0000u); // integers, opaque
        // The argument's type decides: a single unsigned integer is read as packed ARGB, while the
        // single double above was read as a grey level.
        QVERIFY(run("/c/tint", {0x80FF0000u}));
        QTRY_COMPARE(colourOf(tint), 0x80FF0000u); // one packed colour
        QVERIFY(run("/c/tint", {}));
        QTRY_COMPARE(colourOf(tint), 0xFF000000u); // none: opaque black

        QVERIFY(run("/c/tint", {1.0, 0.0, 0.0}));
        // A hue of 1.0 stands for 360 degrees, so 1/3 is 120, pure green. The wait below ends once
        // the hue has left red's 0, then the exact angle is compared.
        QVERIFY(run("/c/tint/h", {1.0 / 3.0}));
        QTRY_VERIFY(QColor::fromRgba(colourOf(tint)).hslHue() >= 119);
        QCOMPARE(QColor::fromRgba(colourOf(tint)).hslHue(), 120); // only the hue changed
        QVERIFY(run("/c/tint/r", {1.0}));
        QTRY_COMPARE(qRed(colourOf(tint)), 255);
    }

    void valueAndChangeNotice()
    {
        Module module(&m_context);
        SelectorParameter mode("Mode", true, 1, {"a", "b"}, [](const QVariant &) {});
        OperatedItem *item = module.bindParameter("/v/", QString(), &mode);
        auto *controller = OperateSystemController::instance();
        QCOMPARE(controller->value("/v/mode"), QVariant(1));
        // The item answers with its parameter's value whatever address it is asked about; finding
        // the item by address is the controller's part.
        QCOMPARE(item->value("/anything"), QVariant(1));
        QSignalSpy changed(controller, &OperateSystemController::operatedItemChanged);
        mode.setIntValue(0);
        // The signal comes straight from setIntValue(), with no turn of the event loop in between.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString("/v/mode"));
    }

    void deletedParameterIsNotTouched()
    {
        Module module(&m_context);
        auto *p = new Parameter("Gone", Parameter::TYPE_DOUBLE, true, 0.0, [](const QVariant &) {});
        OperatedItem *item = module.bindParameter("/g/", QString(), p);
        // Calls execute() directly because run() would deliver the queued change before the
        // parameter is deleted. The change must still be pending when its target dies.
        QVERIFY(OperateSystemController::instance()->execute("/g/gone", {0.5}));
        delete p;
        QCoreApplication::processEvents();
        // The item outlives its parameter and then reports an invalid QVariant.
        QVERIFY(!item->value("/g/gone").isValid());
    }
};

KORBO_TEST_GUILESS_MAIN(TstParameterBinding)
#include "tst_parameterbinding.moc"
