/*
 * Drives the keyboard control manager, a process-wide singleton, through its stored map format,
 * its scope and modifier rules, its editing calls and its event filter. Key assignments go in by
 * loading a blob or adding them singly, key events come in directly or through Qt's delivery, and
 * a recorder notes which addresses ran with which arguments. The manager outlives each test
 * function, so init() empties its maps and resets the flags the tests change. The filter, the mode
 * query and the fallback handler are installed just once, before the first test, and work on
 * members of the test object.
 */
#include "app/WorkContext.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "control/keys/KeysMapFormat.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStatusTipEvent>
#include <QWindow>

#include <memory>

// Keyboard control: the stored key map, the scope and modifier rules, and the
// application-wide filter on real windows.
namespace {

// Builds a record with a one-code key sequence. Without a value the QVariant stays invalid, which
// the format stores as such and which reaches the address as one empty argument.
KeyAssignment assignment(int key, const QString &address, int scope, const QVariant &value = QVariant())
{
    KeyAssignment a;
    a.key = QKeySequence(key);
    a.address = address;
    a.scope = scope;
    a.value = value;
    return a;
}

// Gets the status tips that reach it.
class TipTarget : public QWidget
{
public:
    QStringList tips;

protected:
    // Returning true ends the tip here, so one delivery adds one entry. Other events keep
    // QWidget's handling.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::StatusTip) {
            tips << static_cast<QStatusTipEvent *>(e)->tip();
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace

class TstKeysControl : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    std::unique_ptr<WorkContext> m_context;
    // Built with a raw pointer to m_context, so it has to be created after the context and
    // destroyed before it.
    std::unique_ptr<ControlRecorder> m_recorder;
    // The same object in every test function. What one function leaves in it is seen by the next
    // unless init() resets it.
    KeysControlManager *m_keys = KeysControlManager::instance();
    // Read by the mode query at the moment a scope is worked out, so a test switches mode by
    // assigning here: 1 gives the main window scope 1, 0 gives it scope 2.
    int m_uiMode = 1;
    // Counts the keys that got as far as the shortcut handler, that is, those not held back for a
    // widget.
    int m_fallbackCalls = 0;

    // Lists the addresses in the order they ran. The event queue is emptied first, so that runs
    // still posted are counted too. The list is not cleared here: a test with several phases
    // clears the runs itself.
    QStringList ranAddresses()
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (const auto &run : qAsConst(m_recorder->runs))
            out << run.first;
        return out;
    }

private slots:
    void initTestCase()
    {
        KeysControlManager::installOn(qApp);
        m_keys->setUiModeQuery([this] { return m_uiMode; });
        // Returning false leaves the key unhandled, so it still goes on to the widget. The typed
        // text in widgetsThatKeepTheirKeys() depends on this.
        m_keys->setShortcutHandler([this](QKeyEvent *, int) {
            ++m_fallbackCalls;
            return false;
        });
    }

    void init()
    {
        m_context = std::make_unique<WorkContext>();
        m_recorder = std::make_unique<ControlRecorder>(m_context.get(), QList<ControlArgKind>{ControlArgKind::Integer});
        // Runs before each test function, so exact counts and whole-map comparisons below need not
        // allow for keys of an earlier function.
        m_keys->clearMaps();
        m_keys->setCaptureActive(false);
        m_uiMode = 1;
        m_fallbackCalls = 0;
    }

    void cleanup()
    {
        // The recorder goes first because it was given the context's pointer.
        m_recorder.reset();
        m_context.reset();
    }

    // ------------------------------------------------------------ the blob

    void blobBytesAreQtStreamRecords()
    {
        // Covers the value kinds integer, none, double and string, and a key with a modifier:
        // Ctrl+0 is 0x04000000 | 0x30 = 0x04000030. Lengths of strings count bytes, so "/a" has
        // length 4 for its two UTF-16 units.
        const QList<KeyAssignment> list = {
            assignment(Qt::CTRL | Qt::Key_0, "/a", 1, 3),
            assignment(Qt::Key_Space, "/b", 2),
            assignment(Qt::Key_X, "/c", 0, 0.5),
            assignment(Qt::Key_Y, "/d", 5, QStringLiteral("x")),
        };
        // Written out by hand from the Qt 5.9 stream forms of qint32,
        // QKeySequence, QString and QVariant (big-endian).
        const QByteArray expected = hex("00000004"
                                        "00000001 04000030 00000004 002F0061 00000002 00 00000001 00000002 00 00000003"
                                        "00000001 00000020 00000004 002F0062 00000002 00 00000002 00000000 01"
                                        "00000001 00000058 00000004 002F0063 00000002 00 00000000"
                                        "  00000006 00 3FE0000000000000"
                                        "00000001 00000059 00000004 002F0064 00000002 00 00000005"
                                        "  0000000A 00 00000002 0078");
        // Writing and reading are each held against the hand-written bytes. A round trip alone
        // would pass if both sides had the same mistake.
        QCOMPARE(KeysMapFormat::write(list), expected);
        QList<KeyAssignment> back;
        QVERIFY(KeysMapFormat::read(expected, back));
        QCOMPARE(back.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(back[i] == list[i], qPrintable(QString::number(i)));
        // The type is checked apart from equality, because QVariant in Qt 5 can convert numbers
        // when it compares them and a changed type could go unnoticed.
        QCOMPARE(back[2].value.userType(), int(QMetaType::Double));
        QVERIFY(!back[1].value.isValid());
    }

    void factoryMapHasItsRecords()
    {
        const QByteArray factory = m_keys->factoryMap();
        // 52 records; the first one is Space, a single-code key.
        QCOMPARE(factory.left(12), hex("00000034 00000001 00000020"));
        m_keys->loadMap(factory, 0x20300);
        // Adds up the lists of all addresses: 52 records over 44 addresses means that some
        // addresses hold more than one key.
        int total = 0;
        for (const auto &list : m_keys->keysByAddress())
            total += list.size();
        QCOMPARE(total, 52);
        QCOMPARE(m_keys->keysByAddress().size(), 44);
        QCOMPARE(m_keys->addressesFor(QKeySequence(Qt::CTRL | Qt::Key_3)), QList<QString>{"/korbo/view/pattern"});
        const KeyAssignment pattern3 = assignment(Qt::CTRL | Qt::Key_3, "/korbo/view/pattern", 1, 3);
        QVERIFY(m_keys->keysByAddress().value("/korbo/view/pattern").contains(pattern3));
        // The code is Ctrl, Shift and Z together: 0x04000000 + 0x02000000 + 0x5A.
        QVERIFY(m_keys->keysByAddress().value("/korbo/project/redo").contains(
            assignment(0x0600005A, "/korbo/project/redo", 1)));
        // Backtab is 0x01000002 in Qt, and with Shift's 0x02000000 it becomes 0x03000002. The text
        // keeps both names rather than turning into Shift+Tab.
        QCOMPARE(KeysControlManager::keyText(QKeySequence(0x03000002)), QStringLiteral("Shift+Backtab"));

        // Saving gives the same records (grouped by address), and loading that
        // and saving again the same bytes.
        QByteArray saved;
        // Saving regroups the records, so the bytes may differ from the factory's. The two are
        // therefore compared as collections of records, not byte by byte.
        m_keys->saveMap(&saved);
        QList<KeyAssignment> a;
        QList<KeyAssignment> b;
        QVERIFY(KeysMapFormat::read(factory, a));
        QVERIFY(KeysMapFormat::read(saved, b));
        QCOMPARE(b.size(), a.size());
        // Equal sizes together with equal counts for each factory record prove the same contents,
        // duplicates included, whatever the order.
        for (const KeyAssignment &k : a)
            QVERIFY2(b.count(k) == a.count(k), qPrintable(k.address));
        m_keys->loadMap(saved, 0);
        QByteArray again("leftover bytes that saving replaces");
        m_keys->saveMap(&again);
        QCOMPARE(again, saved);
    }

    // The saved map is the same bytes however its keys came to be added,
    // and after being loaded again: by address, each address's keys in the
    // order they were added. A project saved twice without a change is the
    // same file twice.
    void savedMapFollowsTheAddressesOnly()
    {
        QList<KeyAssignment> single;
        // Each of the 12 function keys falls on two addresses: i = 0 and i = 12 both give F1. The
        // order of adding thus changes the key's own address list, which must not show in the
        // saved bytes. The number is padded to two digits, so the addresses are distinct and sort
        // as the numbers do.
        for (int i = 0; i < 24; ++i)
            single << assignment(Qt::Key_F1 + i % 12, QStringLiteral("/t/item%1").arg(i, 2, 10, QLatin1Char('0')),
                                 1 + i % 3);
        // X is added before A, against the order of the key codes, so sorting an address's keys by
        // code would be noticed.
        const KeyAssignment first = assignment(Qt::Key_X, "/t/pair", 1);
        const KeyAssignment second = assignment(Qt::Key_A, "/t/pair", 3);
        // The shipped map, then the keys added in one order or the other.
        auto savedAfterAdding = [&](bool backwards) {
            // Loading replaces the whole map, so both passes start from the same state.
            m_keys->loadMap(m_keys->factoryMap(), 0);
            for (int i = 0; i < single.size(); ++i)
                m_keys->addKey(single.at(backwards ? single.size() - 1 - i : i));
            // These two keep their order in both passes, since the order within one address is
            // part of what is saved.
            m_keys->addKey(first);
            m_keys->addKey(second);
            QByteArray blob;
            m_keys->saveMap(&blob);
            return blob;
        };
        const QByteArray saved = savedAfterAdding(false);
        QCOMPARE(savedAfterAdding(true), saved);
        m_keys->loadMap(saved, 0);
        QByteArray again;
        m_keys->saveMap(&again);
        QCOMPARE(again, saved);

        // Read back: every record once, by address, the two keys of one
        // address in the order they were added.
        QList<KeyAssignment> records;
        QList<KeyAssignment> factory;
        QVERIFY(KeysMapFormat::read(saved, records));
        QVERIFY(KeysMapFormat::read(m_keys->factoryMap(), factory));
        QCOMPARE(records.size(), factory.size() + single.size() + 2);
        // Neighbours may be equal, because an address with several keys has several records in a
        // row.
        for (int i = 1; i < records.size(); ++i)
            QVERIFY2(records.at(i - 1).address <= records.at(i).address, qPrintable(records.at(i).address));
        for (const KeyAssignment &k : qAsConst(single))
            QCOMPARE(records.count(k), 1);
        const int at = records.indexOf(first);
        QVERIFY(at >= 0);
        // value() gives a default record past the end of the list, so a missing second key fails
        // the comparison instead of asserting inside QList.
        QCOMPARE(records.value(at + 1), second);
    }

    void damagedBlobGivesAnEmptyMap_data()
    {
        QTest::addColumn<QByteArray>("blob");
        // A well-formed record that the rows below cut, repeat or precede with a wrong count. With
        // a count of 1 in front it would be a complete blob.
        const QByteArray record = hex("00000001 00000041 00000004 002F0061 00000002 00 00000001 00000000 01");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("count only") << hex("00000001");
        // As a signed 32-bit count this is -1.
        QTest::newRow("negative count") << hex("FFFFFFFF") + record;
        // Claims 2147483647 records with one present, so the count cannot be relied on before the
        // data has been read.
        QTest::newRow("count past the end") << hex("7FFFFFFF") + record;
        // Lacks just the last byte, the null flag of the empty value.
        QTest::newRow("cut record") << hex("00000001") + record.left(record.size() - 1);
        // The first record is whole, yet the map must still end up empty: a blob is taken
        // completely or not at all.
        QTest::newRow("second record missing") << hex("00000002") + record + hex("00000001 00000041");
        // A QKeySequence holds at most four codes. mid(8) skips the record's own code count and
        // its single code, 4 bytes each, and joins the rest on unchanged.
        QTest::newRow("five key codes") << hex("00000001 00000005 00000041 00000000 00000000 00000000 00000000") +
                                               record.mid(8);
        QTest::newRow("address past the end") << hex("00000001 00000001 00000041 7FFFFFF0 002F");
        // UTF-16 text takes two bytes a character, so a length of 3 cannot be right.
        QTest::newRow("odd address length") << hex("00000001 00000001 00000041 00000003 002F00 00000002 00 00000001 "
                                                   "00000000 01");
        QTest::newRow("value of a user type") << hex("00000001 00000001 00000041 00000004 002F0061 00000002 00 "
                                                     "00000001 00000400 00 00000004 41424300");
        QTest::newRow("value a list") << hex("00000001 00000001 00000041 00000004 002F0061 00000002 00 00000001 "
                                             "00000009 00 7FFFFFFF");
        // The scope is stored as a variant too, and here it is an invalid one instead of an
        // integer.
        QTest::newRow("scope no number") << hex("00000001 00000001 00000041 00000004 002F0061 00000000 01 "
                                                "00000000 01");
    }

    void damagedBlobGivesAnEmptyMap()
    {
        QFETCH(QByteArray, blob);
        // Starts from a filled map, so the empty result shows that a damaged blob clears the old
        // keys rather than leaving them in place.
        m_keys->loadMap(m_keys->factoryMap(), 0);
        QVERIFY(!m_keys->keysByAddress().isEmpty());
        m_keys->loadMap(blob, 0);
        QVERIFY(m_keys->keysByAddress().isEmpty());
        // Space is bound in the factory map, so this shows that the lookup by key is emptied along
        // with the one by address.
        QVERIFY(m_keys->addressesFor(QKeySequence(Qt::Key_Space)).isEmpty());
    }

    // ------------------------------------------------------ matching rules

    void scopeMatrix()
    {
        // Rows: assignment scope 0..5; columns: event scope 0..5 and 1000.
        const int acts[6][7] = {
            {1, 1, 1, 1, 1, 1, 0}, // Global
            {0, 1, 0, 0, 0, 0, 0}, // Canvas
            {0, 0, 1, 0, 0, 0, 0}, // Console
            {1, 1, 1, 1, 0, 0, 0}, // Canvas and Console
            {0, 0, 0, 0, 1, 0, 0}, // Pixel-Mapping
            {0, 0, 0, 0, 0, 1, 0}, // QML Window
        };
        // 1000 is the scope of an event with no scope of its own, and even Global does not act
        // there. The combined scope 3 also acts for event scope 0, which plain Canvas and Console
        // do not.
        const int eventScopes[7] = {0, 1, 2, 3, 4, 5, 1000};
        for (int a = 0; a < 6; ++a) {
            for (int e = 0; e < 7; ++e) {
                QVERIFY2(KeyAssignment::matchesScope(a, eventScopes[e]) == bool(acts[a][e]),
                         qPrintable(QStringLiteral("assignment %1, event %2").arg(a).arg(eventScopes[e])));
            }
        }
    }

    void cleanModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // Shift is dropped where it only served to type a symbol, since the key code already names
        // that symbol. The rows after it show where Shift stays: letters, digits, blanks, control
        // characters and no text.
        QTest::newRow("shift making a symbol") << int(Qt::ShiftModifier) << "+" << 0;
        QTest::newRow("shift with a letter") << int(Qt::ShiftModifier) << "A" << int(Qt::ShiftModifier);
        QTest::newRow("shift with a digit") << int(Qt::ShiftModifier) << "1" << int(Qt::ShiftModifier);
        QTest::newRow("shift without text") << int(Qt::ShiftModifier) << "" << int(Qt::ShiftModifier);
        QTest::newRow("shift with a blank") << int(Qt::ShiftModifier) << " " << int(Qt::ShiftModifier);
        // Ctrl+Shift+Z yields the control character 0x1A as its text, which is no visible symbol,
        // so Shift has to survive for the key to match.
        QTest::newRow("shift with a control char") << int(Qt::ShiftModifier | Qt::ControlModifier) << "\x1a"
                                                   << int(Qt::ShiftModifier | Qt::ControlModifier);
        // The text is a symbol here as well, but only Shift is ever dropped on its account.
        QTest::newRow("ctrl alt meta kept") << int(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) << "!"
                                            << int(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        QTest::newRow("keypad dropped") << int(Qt::KeypadModifier) << "5" << 0;
        QTest::newRow("group switch dropped") << int(Qt::GroupSwitchModifier | Qt::AltModifier) << "a"
                                              << int(Qt::AltModifier);
    }

    void cleanModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(KeysControlManager::cleanModifiers(Qt::KeyboardModifiers(modifiers), text), expected);
    }

    void keyMatchingAndExecution()
    {
        m_recorder->add("/t/plus");
        m_recorder->add("/t/five");
        m_recorder->add("/t/a");
        m_recorder->add("/t/shifta");
        m_keys->addKey(assignment(Qt::Key_Plus, "/t/plus", 1, 7));
        m_keys->addKey(assignment(Qt::Key_5, "/t/five", 1));
        m_keys->addKey(assignment(Qt::Key_A, "/t/a", 1));

        // Asks wouldHandle() before processKeys() and needs both to agree. The question itself
        // must run nothing: the two successful presses leave exactly two runs in the list checked
        // below.
        auto press = [this](int key, Qt::KeyboardModifiers mods, const QString &text, int scope) {
            QKeyEvent event(QEvent::KeyPress, key, mods, text);
            const bool would = m_keys->wouldHandle(&event, scope);
            const bool done = m_keys->processKeys(&event, scope);
            return would && done;
        };
        // Shift with "=" gives "+": matched as the plus key alone.
        QVERIFY(press(Qt::Key_Plus, Qt::ShiftModifier, "+", 1));
        // The keypad digit is the main keyboard's digit.
        QVERIFY(press(Qt::Key_5, Qt::KeypadModifier, "5", 1));
        // Shift+A is not A.
        QVERIFY(!press(Qt::Key_A, Qt::ShiftModifier, "A", 1));
        // No scope: not even a Global assignment acts.
        m_keys->addKey(assignment(Qt::Key_A, "/t/a", 0));
        // The assignment just added has scope 0, which would act for event scopes 0 to 5.
        QVERIFY(!press(Qt::Key_A, Qt::NoModifier, "a", 1000));
        // Pure modifier keys execute nothing, even when bound.
        m_keys->addKey(assignment(Qt::Key_Shift, "/t/a", 0));
        QVERIFY(!press(Qt::Key_Shift, Qt::ShiftModifier, "", 1));
        QCOMPARE(ranAddresses(), QStringList({"/t/plus", "/t/five"}));
        QCOMPARE(m_recorder->runs.first().second, QVariantList{7});
        // An assignment without a value still passes one argument, an invalid QVariant, rather
        // than an empty list.
        QCOMPARE(m_recorder->runs.at(1).second, QVariantList{QVariant()});
    }

    void keyOnTwoAddressesRunsBothNewestFirst()
    {
        m_recorder->add("/t/one");
        m_recorder->add("/t/two");
        m_keys->addKey(assignment(Qt::Key_K, "/t/one", 1));
        m_keys->addKey(assignment(Qt::Key_K, "/t/two", 1));
        // Bound twice to one address (another scope): still one run per press.
        m_keys->addKey(assignment(Qt::Key_K, "/t/two", 3));
        QKeyEvent k(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k");
        QVERIFY(m_keys->processKeys(&k, 1));
        QCOMPARE(ranAddresses(), QStringList({"/t/two", "/t/one"}));

        // The result is that of the last address run: here one that nothing
        // takes, after one that ran.
        m_recorder->runs.clear();
        // No recorder takes this address. It is added first so that, newest first, it runs last
        // and decides the result.
        m_keys->addKey(assignment(Qt::Key_J, "/t/nobody", 1));
        m_keys->addKey(assignment(Qt::Key_J, "/t/one", 1));
        QCOMPARE(m_keys->addressesFor(QKeySequence(Qt::Key_J)), QList<QString>({"/t/one", "/t/nobody"}));
        QKeyEvent j(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, "j");
        QVERIFY(!m_keys->processKeys(&j, 1));
        QCOMPARE(ranAddresses(), QStringList({"/t/one"}));
    }

    void editingTheMap()
    {
        // g1 and g3 differ only in scope, so removing one shows that the whole record is matched,
        // not just key and address.
        const KeyAssignment g1 = assignment(Qt::Key_G, "/v/grid", 1);
        const KeyAssignment g3 = assignment(Qt::Key_G, "/v/grid", 3);
        const KeyAssignment h1 = assignment(Qt::Key_H, "/v/grid", 1, 2);
        m_keys->addKey(g1);
        m_keys->addKey(g3);
        m_keys->removeKey(g1);
        QCOMPARE(m_keys->keysByAddress().value("/v/grid"), QList<KeyAssignment>{g3});
        m_keys->removeKey(g3);
        // The address's entry goes with its last key instead of staying behind as an empty list.
        QVERIFY(!m_keys->keysByAddress().contains("/v/grid"));
        QVERIFY(m_keys->addressesFor(QKeySequence(Qt::Key_G)).isEmpty());
        // Removing from an address without assignments does nothing.
        m_keys->removeKey(g3);

        m_keys->addKey(g1);
        // Both lookups have to follow: G no longer leads to the address, and H now does.
        m_keys->replaceKey(g1, h1);
        QCOMPARE(m_keys->keysByAddress().value("/v/grid"), QList<KeyAssignment>{h1});
        QVERIFY(m_keys->addressesFor(QKeySequence(Qt::Key_G)).isEmpty());
        QCOMPARE(m_keys->addressesFor(QKeySequence(Qt::Key_H)), QList<QString>{"/v/grid"});
        m_keys->clearAddress("/v/grid");
        QVERIFY(m_keys->keysByAddress().isEmpty());
        QVERIFY(m_keys->addressesFor(QKeySequence(Qt::Key_H)).isEmpty());
    }

    // ------------------------------------------------- the filter, for real

    void windowKeysFollowTheScope()
    {
        m_recorder->add("/t/canvas");
        m_recorder->add("/t/both");
        m_keys->addKey(assignment(Qt::Key_G, "/t/canvas", KeyAssignment::ScopeCanvas));
        m_keys->addKey(assignment(Qt::Key_B, "/t/both", KeyAssignment::ScopeCanvasAndConsole));

        QWidget window;
        window.setObjectName("MainWindow");
        auto *edit = new QLineEdit(&window);
        window.resize(200, 100);
        window.show();
        // windowHandle() is null until the native window exists, so the window is shown and waited
        // for before its handle is used.
        QVERIFY(ProgressWait::waitForWindowExposed(&window));
        // Qt names the native window after the widget with "Window" appended.
        QCOMPARE(window.windowHandle()->objectName(), QStringLiteral("MainWindowWindow"));
        QCOMPARE(m_keys->windowScope(window.windowHandle()), 1);
        // The window's focus widget, whether or not the window is active.
        edit->setFocus();

        // Delivered first to the window object: consumed there, so the line
        // edit, which keeps its own keys, never sees it.
        QTest::keyClick(window.windowHandle(), Qt::Key_G);
        QTest::keyClick(window.windowHandle(), Qt::Key_B);
        QCOMPARE(ranAddresses(), QStringList({"/t/canvas", "/t/both"}));
        QCOMPARE(edit->text(), QString());

        // The console mode of the project: only the key for both still acts.
        m_uiMode = 0;
        // Event scope 2 matches the combined scope 3 but not Canvas, so G now runs nothing and is
        // typed into the line edit, while B is still consumed.
        QCOMPARE(m_keys->windowScope(window.windowHandle()), 2);
        m_recorder->runs.clear();
        QTest::keyClick(window.windowHandle(), Qt::Key_G);
        QTest::keyClick(window.windowHandle(), Qt::Key_B);
        QCOMPARE(ranAddresses(), QStringList({"/t/both"}));
        QCOMPARE(edit->text(), QStringLiteral("g"));

        // Nothing executes while a widget grabs the keyboard or the panel
        // captures a key.
        m_recorder->runs.clear();
        // Two separate conditions are tried in turn, and each is lifted again before the single
        // check that neither press ran anything.
        edit->grabKeyboard();
        QTest::keyClick(window.windowHandle(), Qt::Key_B);
        edit->releaseKeyboard();
        m_keys->setCaptureActive(true);
        QTest::keyClick(window.windowHandle(), Qt::Key_B);
        m_keys->setCaptureActive(false);
        QCOMPARE(ranAddresses(), QStringList());
        QCOMPARE(m_keys->windowScope(nullptr), 1000);
    }

    void widgetsThatKeepTheirKeys()
    {
        // Delivered to the widget itself (scope 1000 there): a widget that
        // keeps its keys never reaches the main window's fallback; one with
        // WheelFocus does.
        QWidget window;
        window.setObjectName("Other");
        // A line edit has StrongFocus by default, which is enough for it to keep its keys.
        auto *strong = new QLineEdit(&window);
        auto *wheel = new QLineEdit(&window);
        wheel->setFocusPolicy(Qt::WheelFocus);
        auto *popupItem = new QLineEdit(&window);
        popupItem->setFocusPolicy(Qt::ClickFocus);
        // Click focus with this property set to false still counts as keeping its keys: the
        // fallback count stays 0 after its key.
        popupItem->setProperty("HIGH_PRIORITY_KEY", false);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));

        QTest::keyClick(strong, Qt::Key_Q);
        QTest::keyClick(popupItem, Qt::Key_Q);
        QCOMPARE(m_fallbackCalls, 0);
        QTest::keyClick(wheel, Qt::Key_Q);
        QCOMPARE(m_fallbackCalls, 1);
        // Each field gets its letter, also the one whose key went through the fallback, because
        // that handler returned false.
        QCOMPARE(strong->text() + popupItem->text() + wheel->text(), QStringLiteral("qqq"));
    }

    void statusTipsGoToTheMainWindow()
    {
        TipTarget main;
        // The function refers to a local widget, so it has to be replaced before this test
        // returns.
        m_keys->setStatusTipTarget([&main]() -> QObject * { return &main; });
        QWidget other;
        auto *button = new QWidget(&other);
        QWidget pixelMapping;
        pixelMapping.setObjectName("PixelMappingForm");
        auto *pmButton = new QWidget(&pixelMapping);

        QStatusTipEvent tip("Tip of another window");
        QApplication::sendEvent(button, &tip);
        QStatusTipEvent kept("Kept in pixel mapping");
        QApplication::sendEvent(pmButton, &kept);
        m_keys->setCaptureActive(true);
        QStatusTipEvent captured("While capturing");
        QApplication::sendEvent(button, &captured);
        m_keys->setCaptureActive(false);
        QStatusTipEvent own("Its own tip");
        // Sent to the target itself, the tip must arrive once, not a second time through
        // forwarding.
        QApplication::sendEvent(&main, &own);
        // An empty function takes the target away again before main is destroyed.
        m_keys->setStatusTipTarget({});
        QCOMPARE(main.tips, QStringList({"Tip of another window", "Its own tip"}));
    }
};

// Widgets and native windows are used above, so the test needs the GUI variant of main.
KORBO_TEST_GUI_MAIN(TstKeysControl)
#include "tst_keyscontrol.moc"
