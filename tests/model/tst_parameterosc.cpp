/*
 * Checks what control input does to a parameter through its three entry points. applyOSCValue()
 * takes a component name and one value, and afterwards pulls numbers into the range.
 * applyOSCValues() takes four values, with invalid QVariants for the missing ones, and leaves a
 * double outside the range as it is. parseOSCCommand() matches an address against the parameter's
 * name and queues the change for the event loop. The tests look at the callback calls as well as
 * the stored value, because how often a change is announced is part of the behaviour. The last
 * tests compare the help texts.
 */
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "tests/support/TestMain.h"

#include <QColor>

#include <limits>
#include <memory>

// What a parameter does with control input: per-type setters, colour
// components, clamping after one value, and the queued command form.
class TstParameterOsc : public QObject
{
    Q_OBJECT

    static Parameter *colour(uint argb, QList<uint> *seen = nullptr)
    {
        // The caller owns the result. seen is captured as a pointer, so the list has to outlive
        // the parameter.
        return new Parameter("Tint", Parameter::TYPE_COLOR, true, QVariant(argb), [seen](const QVariant &v) {
            if (seen)
                seen->append(v.toUInt());
        });
    }

private slots:
    void oneValueClampsAndAnnouncesTwice()
    {
        QVariantList calls;
        Parameter p("Opacity", Parameter::TYPE_DOUBLE, true, 0.5, [&](const QVariant &v) { calls << v; });
        // The value is stored and announced first, then clamped to the maximum of 1.0 and
        // announced again.
        p.applyOSCValue(QString(), 2.0);
        QCOMPARE(calls, QVariantList({2.0, 1.0}));
        QCOMPARE(p.toDouble(), 1.0);

        calls.clear();
        // The list form does not clamp: 2.0 is announced once and stays, although it is above the
        // maximum.
        p.applyOSCValues(2.0, QVariant(), QVariant(), QVariant());
        QCOMPARE(calls, QVariantList({2.0}));
        QCOMPARE(p.toDouble(), 2.0);
    }

    void oneValuePerType()
    {
        Parameter norm("Level", Parameter::TYPE_DOUBLE, true, 0.0, [](const QVariant &) {});
        norm.setMaximum(10.0);
        // With normalization on, the input is divided by the range: 2.5 out of 0 to 10 is stored
        // as 0.25.
        norm.setNormalized(true);
        norm.applyOSCValue(QString(), 2.5); // a real value, stored as fraction
        QCOMPARE(norm.toDouble(), 0.25);

        Parameter count("Count", Parameter::TYPE_INT, true, 0, [](const QVariant &) {});
        count.setMaximum(10);
        count.applyOSCValue(QString(), 12.7);
        QCOMPARE(count.value(), QVariant(10)); // converted, then clamped

        Parameter flag("Loop", Parameter::TYPE_BOOL, true, false, [](const QVariant &) {});
        flag.applyOSCValue(QString(), 1);
        QCOMPARE(flag.toBool(), true);

        Parameter text("Title", Parameter::TYPE_STRING, true, QString(), [](const QVariant &) {});
        text.applyOSCValue(QString(), QString("hello"));
        QCOMPARE(text.toString(), QString("hello"));

        SelectorParameter mode("Mode", true, 0, {"a", "b", "c"}, [](const QVariant &) {});
        // A selector accepts a double as its index, here 2.0 for the third case.
        mode.applyOSCValue(QString(), 2.0);
        QCOMPARE(mode.toInt(), 2);

        int custom = 0;
        Parameter image("Image", Parameter::TYPE_CUSTOM, true, 1, [&](const QVariant &) { ++custom; });
        // Custom parameters take no control input in either form: no callback and no new value.
        image.applyOSCValue(QString(), 5);
        image.applyOSCValues(5, 6, 7, 8);
        QCOMPARE(custom, 0);
        QCOMPARE(image.value(), QVariant(1));
    }

    // Numbers that are NaN or infinite change nothing.
    void outOfRangeAndNonFiniteInputIsDropped_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QVariant>("input");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("selector NaN") << int(Parameter::TYPE_SELECTOR) << QString() << QVariant(nan);
        QTest::newRow("int NaN") << int(Parameter::TYPE_INT) << QString() << QVariant(nan);
        QTest::newRow("int infinity") << int(Parameter::TYPE_INT) << QString() << QVariant(-inf);
        QTest::newRow("double NaN") << int(Parameter::TYPE_DOUBLE) << QString() << QVariant(nan);
        QTest::newRow("colour red NaN") << int(Parameter::TYPE_COLOR) << QString("r") << QVariant(nan);
        QTest::newRow("colour hue infinity") << int(Parameter::TYPE_COLOR) << QString("h") << QVariant(inf);
    }
    void outOfRangeAndNonFiniteInputIsDropped()
    {
        QFETCH(int, type);
        QFETCH(QString, component);
        QFETCH(QVariant, input);
        int calls = 0;
        auto count = [&](const QVariant &) { ++calls; };
        std::unique_ptr<Parameter> p;
        // A selector needs its own class because its cases set the limits of the index; the other
        // types use plain Parameter.
        if (type == Parameter::TYPE_SELECTOR)
            p = std::make_unique<SelectorParameter>("Mode", true, 1, QStringList{"a", "b", "c"}, count);
        else if (type == Parameter::TYPE_COLOR)
            p = std::make_unique<Parameter>("Tint", type, true, QVariant(0xFF102030u), count);
        else
            p = std::make_unique<Parameter>("Level", type, true, QVariant(1), count);
        p->setMinimum(-100);
        p->setMaximum(100);
        // Read after the bounds are set, so only the input is judged. calls counts from the start,
        // so setting the bounds must not fire the callback either.
        const QVariant before = p->value();
        p->applyOSCValue(component, input);
        // The list form gets the bad number in all four places, so none of them may let it
        // through.
        p->applyOSCValues(input, input, input, input);
        QCOMPARE(p->value(), before);
        QCOMPARE(calls, 0);
    }

    // A selector index from outside is pulled onto its first or last case
    // before anyone indexes the cases with it.
    void selectorIndexStaysOnItsCases()
    {
        QList<int> seen;
        SelectorParameter mode("Mode", true, 1, {"a", "b", "c"}, [&](const QVariant &v) { seen << v.toInt(); });
        mode.applyOSCValue(QString(), -1);
        mode.applyOSCValues(7, QVariant(), QVariant(), QVariant());
        // 1 << 40 has its low 32 bits all zero, so cutting it to an int would pick case 0. It has
        // to be limited while still 64 bits wide, which gives index 2. That is already the current
        // value, so seen gets no third entry.
        mode.applyOSCValue(QString(), qlonglong(1) << 40);
        QCOMPARE(seen, (QList<int>{0, 2}));
        QCOMPARE(mode.toInt(), 2);
    }

    // Out of the int range a fraction stops at the range's end.
    void hugeFractionsStayInTheIntRange()
    {
        Parameter count("Count", Parameter::TYPE_INT, true, 0, [](const QVariant &) {});
        // Converting a double beyond the int range is undefined in C++, so the limit has to be
        // applied before the conversion.
        count.applyOSCValues(1e300, QVariant(), QVariant(), QVariant());
        QCOMPARE(count.toInt(), std::numeric_limits<int>::max());
        count.applyOSCValues(-1e300, QVariant(), QVariant(), QVariant());
        QCOMPARE(count.toInt(), std::numeric_limits<int>::min());
    }

    void triggersAndPanelsFireEveryTime()
    {
        int fired = 0;
        Parameter trigger("Go", Parameter::TYPE_TRIGGER, true, 0, [&](const QVariant &) { ++fired; });
        // An invalid value, a number and four invalid values each fire once: a trigger looks at
        // neither the content nor a change.
        trigger.applyOSCValue(QString(), QVariant());
        trigger.applyOSCValue(QString(), 42);
        trigger.applyOSCValues(QVariant(), QVariant(), QVariant(), QVariant());
        QCOMPARE(fired, 3);

        QVariantList pressed;
        Parameter panel("Buttons", Parameter::TYPE_PANEL, true, QStringList{"x", "y"},
                        [&](const QVariant &v) { pressed << v; });
        panel.applyOSCValue(QString(), 1);
        // The same index again is a second press and must be announced, unlike a repeated value of
        // other types.
        panel.applyOSCValue(QString(), 1);
        QCOMPARE(pressed, QVariantList({1, 1}));
    }

    void colourComponents_data()
    {
        QTest::addColumn<uint>("start");
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<uint>("expected");

        // A double is a fraction of 255: 0.5 gives 127.5, cut to 127 or 7F. An integer is the
        // channel value itself, so 128 in the next row gives 80.
        QTest::newRow("r from double") << 0xFF000000u << "r" << QVariant(0.5) << 0xFF7F0000u;
        QTest::newRow("r from int") << 0xFF000000u << "r" << QVariant(128) << 0xFF800000u;
        // 0x1FF keeps its low eight bits, FF, and does not spill into the neighbouring channel.
        QTest::newRow("r only low 8 bits") << 0xFF000000u << "r" << QVariant(0x1FF) << 0xFFFF0000u;
        // The word "green" works as well as a single letter.
        QTest::newRow("g") << 0xFF000000u << "green" << QVariant(1.0) << 0xFF00FF00u;
        QTest::newRow("b") << 0xFF000000u << "b" << QVariant(1.0) << 0xFF0000FFu;
        QTest::newRow("a") << 0xFF112233u << "a" << QVariant(0) << 0x00112233u;
        // An unknown or empty component leaves the colour alone and, as colourComponents() checks,
        // announces nothing.
        QTest::newRow("unknown component") << 0xFF112233u << "x" << QVariant(1.0) << 0xFF112233u;
        QTest::newRow("empty component") << 0xFF112233u << "" << QVariant(1.0) << 0xFF112233u;
        // Grey has no hue; setting saturation takes hue 0: red.
        QTest::newRow("s on grey") << 0xFF808080u << "s" << QVariant(255) << QColor::fromHsl(0, 255, 128).rgba();
        // Hue 1.0 is 360 degrees, which wraps to 0: green turns red.
        QTest::newRow("h 1.0 wraps") << 0xFF00FF00u << "h" << QVariant(1.0)
                                     << QColor::fromHsl(0, 255, QColor::fromRgba(0xFF00FF00u).lightness()).rgba();
        // Full lightness is white whatever the hue and saturation were.
        QTest::newRow("l") << 0xFFFF0000u << "l" << QVariant(255) << 0xFFFFFFFFu;
    }

    void colourComponents()
    {
        QFETCH(uint, start);
        QFETCH(QString, cmd);
        QFETCH(QVariant, value);
        QFETCH(uint, expected);
        QList<uint> seen;
        std::unique_ptr<Parameter> p(colour(start, &seen));
        p->applyOSCValue(cmd, value);
        // Compared as hex text, so a failing row prints the channels in readable form.
        QCOMPARE(QString::number(p->toUInt(), 16), QString::number(expected, 16));
        // One input makes one announcement, and none when the colour comes out the same. Colours
        // are not announced twice the way a clamped number is.
        QCOMPARE(seen.size(), start == expected ? 0 : 1);
    }

    void colourFromValueList_data()
    {
        // Each row needs four entries because the test reads all four by index; an invalid
        // QVariant marks a missing value.
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<uint>("expected");
        QTest::newRow("doubles, no alpha") << QVariantList{1.0, 0.0, 0.0, QVariant()} << 0xFFFF0000u;
        // The list runs red, green, blue, alpha, while the packed form has alpha on top: blue 1.0
        // and alpha 0.5 become 7F0000FF.
        QTest::newRow("doubles with alpha") << QVariantList{0.0, 0.0, 1.0, 0.5} << 0x7F0000FFu;
        // An unsigned integer with nothing after it is taken as a whole packed colour, alpha
        // included.
        QTest::newRow("one packed uint") << QVariantList{0x80FF0000u, QVariant(), QVariant(), QVariant()} << 0x80FF0000u;
        QTest::newRow("ints") << QVariantList{255, 128, 0, QVariant()} << 0xFFFF8000u;
        // Integers go in unscaled, and alpha moves from last place to the top byte: 1, 2, 3, 4
        // become 04010203.
        QTest::newRow("ints with alpha") << QVariantList{1, 2, 3, 4} << 0x04010203u;
    }

    void colourFromValueList()
    {
        QFETCH(QVariantList, values);
        QFETCH(uint, expected);
        std::unique_ptr<Parameter> p(colour(0xFF000000u));
        p->applyOSCValues(values[0], values[1], values[2], values[3]);
        QCOMPARE(QString::number(p->toUInt(), 16), QString::number(expected, 16));
    }

    void commandIsQueued()
    {
        Parameter duration("Duration, sec", Parameter::TYPE_DOUBLE, true, 1.0, [](const QVariant &) {});
        // Raises the maximum so that the 5.0 sent below is not clamped.
        duration.setMaximum(100.0);
        // The name to match is "duration", the part before the comma in lower case. The comparison
        // is case-sensitive, and a command without values is refused too.
        QVERIFY(!duration.parseOSCCommand("Duration", {5.0}));
        QVERIFY(!duration.parseOSCCommand("duration", {}));
        QVERIFY(duration.parseOSCCommand("duration", {5.0}));
        QCOMPARE(duration.toDouble(), 1.0); // not inside the call
        QCoreApplication::processEvents();
        QCOMPARE(duration.toDouble(), 5.0);

        std::unique_ptr<Parameter> tint(colour(0xFF000000u));
        QVERIFY(tint->parseOSCCommand("tint/g", {1.0}));
        // The result only tells that the address matched, so a command can be accepted and still
        // change nothing.
        QVERIFY(tint->parseOSCCommand("tint/", {1.0})); // empty component: no change
        QCoreApplication::processEvents();
        QCOMPARE(QString::number(tint->toUInt(), 16), QString("ff00ff00"));

        // Without a component the values replace the whole colour, and the missing alpha becomes
        // opaque.
        QVERIFY(tint->parseOSCCommand("tint", {0.0, 0.0, 1.0}));
        QCoreApplication::processEvents();
        QCOMPARE(QString::number(tint->toUInt(), 16), QString("ff0000ff"));
    }

    void helpTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("normalized");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("expected");
        // %ADDR% stays in the result as a placeholder; oscHelp() does not fill in the address.
        QTest::newRow("double") << 0 << false << "" << "<b>%ADDR% f</b>, extra where f from [0.25:300]";
        // A normalized double shows 0.0 to 1.0 instead of its bounds, because its value is a
        // fraction of the range.
        QTest::newRow("double normalised") << 0 << true << "" << "<b>%ADDR% f</b>, extra where f from [0.0:1.0]";
        QTest::newRow("int") << 1 << false << "" << "<b>%ADDR% i</b>, extra where i from [0.25:300]";
        QTest::newRow("bool") << 2 << false << "" << "<b>%ADDR% i</b>, extra where i from [0-false, 1-true]";
        QTest::newRow("text") << 8 << false << "" << "<b>%ADDR% s</b>, extra [string]";
        QTest::newRow("file") << 3 << false << "" << "<b>%ADDR% s</b>, extra [string]";
        QTest::newRow("colour component") << 6 << false << "r" << "<b>%ADDR% f</b>, where f from 0.0 to 1.0";
        QTest::newRow("colour") << 6 << false << ""
                                << "<b>%ADDR% f f f f</b> - equal to r,g,b,a values, where each value from 0.0 to 1.0";
        QTest::newRow("trigger") << 7 << false << "" << "<b>%ADDR%</b>,  extra [w/o parameters, just trigger]";
        QTest::newRow("panel") << 9 << false << "" << "";
    }

    void helpTexts()
    {
        QFETCH(int, type);
        QFETCH(bool, normalized);
        QFETCH(QString, sub);
        QFETCH(QString, expected);
        Parameter p("P", type, true, 0, [](const QVariant &) {});
        p.setMinimum(0.25);
        p.setMaximum(300);
        p.setNormalized(normalized);
        // The extra text begins with a space of its own. The trigger's text adds one more after
        // the comma, which is why its expected string has two.
        QCOMPARE(p.oscHelp(sub, " extra"), expected);
    }

    void selectorCasesHelp()
    {
        SelectorParameter p("End", true, 0, {"Once (stop)", "To the next"}, [](const QVariant &) {});
        // Each case is followed by a comma and a space, the last one too, so the list ends in ",
        // ]".
        QCOMPARE(p.casesOscHelp(QString()), QString("<b>i</b> [0-Once (stop), 1-To the next, ]"));
        // For a selector the general help is empty; its text comes from casesOscHelp() alone.
        QCOMPARE(p.oscHelp(QString(), "x"), QString());
    }
};

KORBO_TEST_GUILESS_MAIN(TstParameterOsc)
#include "tst_parameterosc.moc"
