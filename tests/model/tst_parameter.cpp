/*
 * Pins down how Parameter stores, converts, announces and saves a value, and how SelectorParameter
 * and ProxyParameter differ from it. A change normally runs the owner's callback first and then
 * emits valueChange(); much of the file checks when that pair must happen and when it must not.
 * Recorder logs both in one list so that their order can be compared, and saved() yields the bytes
 * for the stream tests. With normalised storage, values go in as real ones and are kept as a
 * fraction of the range.
 */
#include "model/Parameter.h"
#include "model/ProxyParameter.h"
#include "model/SelectorParameter.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QSignalSpy>

namespace {
// Records every callback value and the valueChange() emissions, in order.
struct Recorder
{
    QVariantList values;
    QStringList events;
    // The returned function holds a pointer to this recorder, so the recorder must stay in place
    // and outlive each parameter that uses it. The tests declare it before the parameter for that
    // reason.
    Parameter::ChangeCallback callback()
    {
        return [this](const QVariant &v) {
            values.append(v);
            events.append(QStringLiteral("callback"));
        };
    }
    // Writes to the same list as callback(), which makes the order of callback and signal visible.
    void watch(Parameter *p)
    {
        QObject::connect(p, &Parameter::valueChange, [this] { events.append(QStringLiteral("signal")); });
    }
};

// The stream version is fixed because the encoding of a QVariant depends on it, and savedBytes()
// compares exact bytes.
QByteArray saved(const Parameter &p)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_9);
    p.save(s);
    return out;
}
} // namespace

class TstParameter : public QObject
{
    Q_OBJECT
private slots:
    // The OSC name is the part before the first comma, in lower case, without blanks, slashes and
    // backslashes. "A b, c, d" therefore gives "ab", and an empty name stays empty.
    void oscName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("oscName");
        QTest::newRow("unit after comma") << "Duration, sec" << "duration";
        QTest::newRow("blanks inside") << "Crossfade to next, sec" << "crossfadetonext";
        QTest::newRow("no comma") << "Edge smooth" << "edgesmooth";
        QTest::newRow("slashes") << "In/Out \\ Mix" << "inoutmix";
        QTest::newRow("second comma kept out") << "A b, c, d" << "ab";
        QTest::newRow("empty") << "" << "";
    }

    void oscName()
    {
        QFETCH(QString, name);
        QFETCH(QString, oscName);
        Parameter p(name, nullptr);
        QCOMPARE(p.oscName(), oscName);
        QCOMPARE(p.name(), name);
    }

    void constructorDefaults()
    {
        Parameter text("Label", Parameter::TYPE_STRING, false, QStringLiteral("x"), nullptr);
        // This constructor starts with a range of 0 to 100, while the default-constructed
        // parameter below has 0 to 1.
        QCOMPARE(text.maximum(), QVariant(100.0));
        QCOMPARE(text.minimum(), QVariant(0.0));
        QCOMPARE(text.defaultValue(), QVariant(QStringLiteral("x")));
        QVERIFY(!text.isVisible());
        Parameter plain;
        // Without a given default the default value is invalid, yet the value itself reads as 0.0.
        QVERIFY(!plain.defaultValue().isValid());
        QCOMPARE(plain.value(), QVariant(0.0));
        QCOMPARE(plain.maximum(), QVariant(1.0));
        plain.setDoubleValue(0.5); // the do-nothing callback is installed
        QCOMPARE(plain.toDouble(), 0.5);
    }

    // The stored value is (real - minimum) / (maximum - minimum). The range may run downwards: 2.5
    // in 10..0 gives -7.5 / -10 = 0.75. Values outside the range go through unchanged by any
    // limit, so 20 in 0..10 is stored as 2.0.
    void normalizedStorage_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("real");
        QTest::addColumn<double>("stored");
        QTest::newRow("upwards range") << 0.0 << 10.0 << 2.5 << 0.25;
        QTest::newRow("downwards range") << 10.0 << 0.0 << 2.5 << 0.75;
        QTest::newRow("offset range") << -1.0 << 1.0 << 0.0 << 0.5;
        QTest::newRow("outside is not clamped") << 0.0 << 10.0 << 20.0 << 2.0;
    }

    void normalizedStorage()
    {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, real);
        QFETCH(double, stored);
        Parameter p("Level", nullptr);
        p.setMinimum(minimum);
        p.setMaximum(maximum);
        p.setNormalized(true);
        p.setDoubleValue(real);
        QCOMPARE(p.value().toDouble(), stored);
        QCOMPARE(p.toDouble(), stored);
        QCOMPARE(p.normalizedValue(), stored);
        QCOMPARE(p.realValue(), real);

        // The same range without normalised storage keeps the real value.
        Parameter q("Level", nullptr);
        q.setMinimum(minimum);
        q.setMaximum(maximum);
        // Here the conversion runs the other way: 0.25 in 0..10 is stored as 2.5, and
        // normalizedValue() works the fraction out again.
        q.setNormalizedValue(stored);
        QCOMPARE(q.toDouble(), real);
        QCOMPARE(q.normalizedValue(), stored);
        QCOMPARE(q.realValue(), real);
    }

    // With minimum equal to maximum the divisor would be 0, so the fraction is defined as 0.0.
    // realValue() then gives 3 + 0 * 0 = 3, and the 7.0 passed in is lost.
    void zeroWidthRangeDoesNotDivide()
    {
        Parameter p("Flat", nullptr);
        p.setMinimum(3.0);
        p.setMaximum(3.0);
        p.setNormalized(true);
        p.setDoubleValue(7.0);
        QCOMPARE(p.toDouble(), 0.0);
        QCOMPARE(p.realValue(), 3.0);
        p.setNormalized(false);
        p.setDoubleValue(5.0);
        QCOMPARE(p.normalizedValue(), 0.0);
        QVERIFY(qIsFinite(p.normalizedValue()));
    }

    void wrongTypeLogsAndAnswers()
    {
        Parameter p("Name", Parameter::TYPE_STRING, true, QStringLiteral("12"), nullptr);
        // The expected warning must be announced before the call that logs it; Qt Test fails the
        // test if it does not arrive. The getters still answer with the text converted to a
        // number, while the setter changes nothing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("normalizedValue needs a numeric parameter"));
        QCOMPARE(p.normalizedValue(), 12.0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("realValue needs a numeric parameter"));
        QCOMPARE(p.realValue(), 12.0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setNormalizedValue needs a numeric parameter"));
        p.setNormalizedValue(0.5);
        QCOMPARE(p.value(), QVariant(QStringLiteral("12")));
    }

    // Of the four setter calls only two change the value: 0.0 to 0.5 and 0.5 back to 0.0. The
    // others set an equal value and must stay silent.
    void oneNotificationPerRealChange()
    {
        Recorder r;
        Parameter p("Opacity", r.callback());
        r.watch(&p);
        p.setDoubleValue(0.5);
        p.setDoubleValue(0.5);
        p.setIntValue(0);     // type 0: goes through setDoubleValue
        p.setValue(QVariant(0)); // int 0 equals double 0.0
        QCOMPARE(r.values, (QVariantList{0.5, 0.0}));
        QCOMPARE(r.events, (QStringList{"callback", "signal", "callback", "signal"}));
        // Callback sees the new value already stored.
        Parameter q("Gain", nullptr);
        double seen = -1;
        // Reads the parameter from inside its own callback, so a callback that ran before the
        // value was stored would see the old 0.0.
        q.setOnChange([&](const QVariant &) { seen = q.toDouble(); });
        q.setDoubleValue(0.75);
        QCOMPARE(seen, 0.75);
    }

    void blockedSignalsStoreSilently()
    {
        Recorder r;
        Parameter p("Duration, sec", r.callback());
        r.watch(&p);
        // QObject::blockSignals() by itself stops signals only. The parameter must hold back its
        // callback as well, even for an explicit onChangeParameter(), while values are still
        // stored. Nothing is delivered later when the block ends; the next real change, 6.0 to
        // 4.0, is the first one announced.
        p.blockSignals(true);
        p.setDoubleValue(4.0);
        p.resetToDefault();
        p.setDoubleValue(6.0);
        p.onChangeParameter();
        QCOMPARE(p.toDouble(), 6.0);
        p.blockSignals(false);
        QVERIFY(r.events.isEmpty());
        p.setDoubleValue(4.0);
        QCOMPARE(r.values, (QVariantList{4.0}));
    }

    // For these two types, storing a value is not a press. Setting 3 and 4 and resetting to 0 all
    // stay silent, and only onChangeParameter() runs the callback, once per call and without
    // comparing values.
    void triggerAndPanelFireOnlyOnPress()
    {
        for (int type : {int(Parameter::TYPE_TRIGGER), int(Parameter::TYPE_PANEL)}) {
            Recorder r;
            Parameter p("Go", type, true, QVariant(0), r.callback());
            p.setValue(3);
            p.setIntValue(4);
            p.resetToDefault();
            QCOMPARE(p.toInt(), 0);
            QVERIFY(r.values.isEmpty());
            p.onChangeParameter();
            p.onChangeParameter();
            QCOMPARE(r.values.size(), 2);
        }
    }

    void resetAndQuietSetters()
    {
        Recorder r;
        Parameter p("Speed", Parameter::TYPE_DOUBLE, true, 1.0, r.callback());
        // Stores the value without the callback. Changing the default, below, does not announce
        // anything either.
        p.setValueQuiet(2.0);
        QCOMPARE(p.toDouble(), 2.0);
        QVERIFY(r.values.isEmpty());
        p.setDefaultValue(3.0);
        QVERIFY(r.values.isEmpty());
        p.resetToDefault();
        p.resetToDefault(); // no comparison: announced each time
        QCOMPARE(r.values, (QVariantList{3.0, 3.0}));
    }

    void settersChangeType()
    {
        Parameter p("Flag", nullptr);
        // A setter can change the parameter's type: the untyped numeric parameter becomes a bool
        // one.
        p.setBoolValue(true);
        QCOMPARE(p.type(), int(Parameter::TYPE_BOOL));
        Parameter file("File", Parameter::TYPE_FILE, true, QStringLiteral("a.png"), nullptr);
        // Setting an equal string leaves TYPE_FILE alone. A different string is stored and turns
        // the type into TYPE_STRING, so the type seen afterwards depends on whether the value
        // changed.
        file.setStringValue(QStringLiteral("a.png"));
        QCOMPARE(file.type(), int(Parameter::TYPE_FILE));
        file.setStringValue(QStringLiteral("b.png"));
        QCOMPARE(file.type(), int(Parameter::TYPE_STRING));
        Parameter count("Count", Parameter::TYPE_INT, true, 1, nullptr);
        count.setIntValue(5);
        QCOMPARE(count.type(), int(Parameter::TYPE_INT));
        QCOMPARE(count.value().type(), QVariant::Int);
    }

    void savedBytes()
    {
        // QVariant stream form, written out by hand: type id, null flag, value.
        Parameter d("Opacity", Parameter::TYPE_DOUBLE, true, 0.25, nullptr);
        // The first four bytes are the type id 6 for a double, then the null flag 0, then the 8
        // bytes of 0.25 in big-endian order.
        QCOMPARE(saved(d).toHex(' '), QByteArray("00 00 00 06 00 3f d0 00 00 00 00 00 00"));
        Parameter b("Enabled", Parameter::TYPE_BOOL, true, true, nullptr);
        QCOMPARE(saved(b).toHex(' '), QByteArray("00 00 00 01 00 01"));
        Parameter c("Color", Parameter::TYPE_COLOR, true, QVariant(uint(0xFF112233)), nullptr);
        // A colour given as a uint is saved as type 3, a plain unsigned number with alpha in the
        // highest byte, and not as a QColor.
        QCOMPARE(saved(c).toHex(' '), QByteArray("00 00 00 03 00 ff 11 22 33"));
        Parameter s("Text", Parameter::TYPE_STRING, true, QStringLiteral("Hi"), nullptr);
        // The string length counts bytes, not characters: "Hi" takes 4 bytes in UTF-16.
        QCOMPARE(saved(s).toHex(' '), QByteArray("00 00 00 0a 00 00 00 00 04 00 48 00 69"));
    }

    void loadNotifiesOnChangeOnly()
    {
        Recorder r;
        Parameter p("Opacity", Parameter::TYPE_DOUBLE, true, 0.25, r.callback());
        QByteArray bytes = saved(p);
        // The loaded value equals the current 0.25, so no callback runs. Loading 0.75 afterwards
        // runs it once.
        QDataStream same(bytes);
        p.load(same);
        QVERIFY(r.values.isEmpty());

        Parameter other("Opacity", Parameter::TYPE_DOUBLE, true, 0.75, nullptr);
        QByteArray otherBytes = saved(other);
        QDataStream in(otherBytes);
        p.load(in);
        QCOMPARE(r.values, (QVariantList{0.75}));

        // A record cut inside the value changes nothing.
        QByteArray cut = otherBytes.left(7);
        p.setValueQuiet(0.1);
        QDataStream broken(cut);
        p.load(broken);
        QCOMPARE(p.toDouble(), 0.1);
        QCOMPARE(r.values.size(), 1);

        Recorder t;
        Parameter trigger("Go", Parameter::TYPE_TRIGGER, true, 0, t.callback());
        QByteArray one = saved(Parameter("x", Parameter::TYPE_INT, true, 1, nullptr));
        QDataStream tin(one);
        // Loading stores the 1 but does not run the callback, so opening saved data does not press
        // the button.
        trigger.load(tin);
        QCOMPARE(trigger.toInt(), 1);
        QVERIFY(t.values.isEmpty());
    }

    // The test body uses the range 2 to 10. A normalised value is held to 0..1 instead, so 1.5
    // becomes 1.0. Read-only and text parameters keep their value, and a callback is expected only
    // when clamping changed something.
    void clampToRange_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("normalized");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<int>("notifications");
        QTest::newRow("double above") << 0 << false << false << QVariant(12.0) << QVariant(10.0) << 1;
        QTest::newRow("double below") << 0 << false << false << QVariant(-1.0) << QVariant(2.0) << 1;
        QTest::newRow("double inside") << 0 << false << false << QVariant(5.0) << QVariant(5.0) << 0;
        QTest::newRow("normalised above") << 0 << true << false << QVariant(1.5) << QVariant(1.0) << 1;
        QTest::newRow("int above") << 1 << false << false << QVariant(11) << QVariant(10) << 1;
        QTest::newRow("read-only left alone") << 0 << false << true << QVariant(12.0) << QVariant(12.0) << 0;
        QTest::newRow("text untouched") << 8 << false << false << QVariant("zzz") << QVariant("zzz") << 0;
    }

    void clampToRange()
    {
        QFETCH(int, type);
        QFETCH(bool, normalized);
        QFETCH(bool, readOnly);
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        QFETCH(int, notifications);
        Recorder r;
        // The value goes in through the constructor, before range and storage mode are set.
        // setNormalized() must not convert it: 1.5 mapped from 2..10 would be -0.0625 and clamp to
        // 0.0, not to the expected 1.0.
        Parameter p("P", type, true, value, r.callback());
        p.setMinimum(2);
        p.setMaximum(10);
        p.setNormalized(normalized);
        p.setReadOnly(readOnly);
        p.clampToRange();
        QCOMPARE(p.value(), expected);
        QCOMPARE(r.values.size(), notifications);
    }

    void rangeSignals()
    {
        Parameter p("P", nullptr);
        QSignalSpy maxSpy(&p, &Parameter::maximumChanged);
        QSignalSpy minSpy(&p, &Parameter::minimumChanged);
        // The range already is 0 to 1, so setting the maximum to 1.0 and the minimum to 0.0 emits
        // nothing. Only the second call for each limit counts.
        p.setMaximum(1.0);
        p.setMaximum(5.0);
        p.setMinimum(0.0);
        p.setMinimum(-5.0);
        QCOMPARE(maxSpy.count(), 1);
        QCOMPARE(minSpy.count(), 1);
    }

    // An index below 0 or past the last case gives a fixed text, so toString() does not read
    // outside the list. The spelling "Unknow" is what the code returns and has to match.
    void selectorText_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 0 << "Once (stop)";
        QTest::newRow("second") << 1 << "To the next";
        QTest::newRow("past the end") << 5 << "Unknow";
        QTest::newRow("negative") << -1 << "Unknow";
    }

    void selectorText()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        SelectorParameter s("Behavior at the end", true, 0, {"Once (stop)", "To the next"}, nullptr);
        // Setting a number leaves the selector type as it is, even for an index that has no case.
        s.setIntValue(index);
        QCOMPARE(s.toString(), text);
        QCOMPARE(s.type(), int(Parameter::TYPE_SELECTOR));
    }

    void selectorStaysSelector()
    {
        SelectorParameter s("Mode", true, 1, {"a", "b"}, nullptr);
        QCOMPARE(s.value(), QVariant(1));
        // The request for another type is ignored, and the value keeps its integer form.
        s.setType(Parameter::TYPE_DOUBLE);
        QCOMPARE(s.type(), int(Parameter::TYPE_SELECTOR));
        QCOMPARE(s.variantType(), QVariant::Int);
        QSignalSpy spy(&s, &SelectorParameter::caseListChanged);
        // New cases keep the current index: 1 meant "b" and now means "y".
        s.setCases({"x", "y", "z"});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(s.toString(), QStringLiteral("y"));
    }

    void invertedProxy()
    {
        Recorder targetLog;
        Parameter target("Enable", Parameter::TYPE_BOOL, true, true, targetLog.callback());
        Recorder proxyLog;
        ProxyParameter proxy(&target, "Auto perspective", true, false, proxyLog.callback());
        proxyLog.watch(&proxy);
        // Inversion applies to the bool access of the proxy: the target holds true, so the proxy
        // reads false.
        proxy.setInverted(true);
        QCOMPARE(proxy.type(), int(Parameter::TYPE_BOOL));
        QCOMPARE(proxy.targetType(), int(Parameter::TYPE_BOOL));
        QCOMPARE(proxy.toBool(), false);

        // Writes the negated value, false, into the target. The change comes back to the proxy and
        // must be announced there exactly once, callback before signal.
        proxy.setBoolValue(true);
        QCOMPARE(target.toBool(), false);
        QCOMPARE(proxy.toBool(), true);
        // The proxy's callback gets the target's own value, not negated.
        QCOMPARE(proxyLog.values, (QVariantList{false}));
        QCOMPARE(proxyLog.events, (QStringList{"callback", "signal"}));

        // A change made directly on the target also reaches the proxy's callback.
        target.setBoolValue(true);
        QCOMPARE(proxyLog.values, (QVariantList{false, true}));
        // value() hands out the target's value as it is, so with inversion on it differs from
        // toBool().
        QCOMPARE(proxy.value(), QVariant(true));
    }

    void proxyForwardsRangeAndStorage()
    {
        Parameter target("Level", nullptr);
        target.setMinimum(0.0);
        target.setMaximum(10.0);
        target.setNormalized(true);
        ProxyParameter proxy(&target, "Level proxy", true, 0.0, nullptr);
        // The target's range and storage apply to writes through the proxy: 5.0 in 0..10 is stored
        // in the target as 0.5.
        proxy.setDoubleValue(5.0);
        QCOMPARE(target.toDouble(), 0.5);
        QCOMPARE(proxy.maximum(), QVariant(10.0));
        QVERIFY(proxy.isNormalized());
        // Saving the proxy writes the same bytes as saving its target. Setting the maximum on the
        // proxy, below, changes the target too.
        QCOMPARE(saved(proxy), saved(target));
        proxy.setMaximum(20.0);
        QCOMPARE(target.maximum(), QVariant(20.0));
    }

    void proxyOutlivesTarget()
    {
        auto target = new Parameter("Gain", nullptr);
        ProxyParameter proxy(target, "Gain", true, 0.5, nullptr);
        // Deleting the target must clear the proxy's pointer to it. From then on the proxy stores
        // and returns a value of its own.
        delete target;
        QCOMPARE(proxy.target(), nullptr);
        proxy.setDoubleValue(0.25);
        QCOMPARE(proxy.toDouble(), 0.25);
    }

    void copyFromLeavesDescription()
    {
        Recorder r;
        Parameter src("Source", Parameter::TYPE_INT, false, 4, r.callback());
        src.setDescription("help");
        src.setMaximum(9);
        src.setStartsGroup(true);
        src.setGroupCaption("Playback");
        Parameter dst;
        dst.setDescription("mine");
        QSignalSpy spy(&dst, &Parameter::valueChange);
        // Copies name, OSC name, type, value, range, grouping and callback without emitting
        // valueChange(). The description is the exception and stays that of the destination.
        dst.copyFrom(&src);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(dst.name(), QStringLiteral("Source"));
        QCOMPARE(dst.oscName(), QStringLiteral("source"));
        QCOMPARE(dst.type(), int(Parameter::TYPE_INT));
        QCOMPARE(dst.value(), QVariant(4));
        QCOMPARE(dst.maximum(), QVariant(9));
        QVERIFY(dst.startsGroup());
        QCOMPARE(dst.groupCaption(), QStringLiteral("Playback"));
        QCOMPARE(dst.description(), QStringLiteral("mine"));
        dst.setIntValue(5); // the owner's callback came along
        QCOMPARE(r.values, (QVariantList{5}));
    }

    void variantTypes()
    {
        // The number is the parameter type and the second entry the QVariant type it maps to.
        // Invalid marks types without a matching value type, and colours map to QVariant::Color
        // even though savedBytes() stores one as a number.
        const QList<QPair<int, QVariant::Type>> table = {
            {0, QVariant::Double}, {1, QVariant::Int},   {2, QVariant::Bool},   {3, QVariant::String},
            {4, QVariant::Invalid}, {5, QVariant::Int},  {6, QVariant::Color},  {7, QVariant::Invalid},
            {8, QVariant::String}, {9, QVariant::Invalid}};
        for (const auto &row : table) {
            Parameter p("P", row.first, true, 0, nullptr);
            QCOMPARE(p.variantType(), row.second);
        }
    }

    void boolAction()
    {
        Parameter flag("Show grid", Parameter::TYPE_BOOL, true, true, nullptr);
        flag.setDescription("Shows the grid");
        QObject owner;
        QAction *action = flag.createAction(&owner);
        QVERIFY(action);
        QVERIFY(action->isCheckable());
        QVERIFY(action->isChecked());
        QCOMPARE(action->text(), QStringLiteral("Show grid"));
        QCOMPARE(action->statusTip(), QStringLiteral("Shows the grid"));
        // Triggering flips the check mark, and the flag has to follow from true to false.
        action->trigger();
        QCOMPARE(flag.toBool(), false);
        Parameter number("N", nullptr);
        // Only the bool parameter yields an action; the numeric one answers with null, which
        // callers have to check.
        QCOMPARE(number.createAction(&owner), nullptr);
    }
};

KORBO_TEST_GUILESS_MAIN(TstParameter)
#include "tst_parameter.moc"
