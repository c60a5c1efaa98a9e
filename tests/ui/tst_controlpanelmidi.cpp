// The MIDI tab of the control-system panel in the real program: messages are
// learned through the MIDI controller's own entry point (the bytes a port
// delivers, from an input thread), completed with the defaults of the
// operation's argument kind, edited, learned again, cancelled and deleted;
// the tree's MIDI picture follows. Where the machine has an ALSA sequencer a
// message is also learned from a virtual port.
#include "app/WorkContext.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "control/midi/MidiAssignment.h"
#include "control/midi/MidiController.h"
#include "control/midi/MidiDevice.h"
#include "platform/MidiPorts.h"
#include "ui/controlpanel/MidiEditorRow.h"
#include "ui/controlpanel/OperateSystemForm.h"
#include "ui/controlpanel/OperateSystemFormUi.h"
#include "widgets/ButtonWidget.h"

#include "tests/support/ControlPanelFixture.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>
#include <thread>

namespace {

const ShareScope scope;

const QString Target = QStringLiteral("/korbo/canvas/mode/input");
const QString Other = QStringLiteral("/korbo/canvas/mode/output");
const QString TestInputName = QStringLiteral("panel test input");
constexpr int TestInputId = 90;

const QString NoInputText = QStringLiteral(
    "The project does not have any activated MIDI input device. You can enable device on 'Settings' tab.");

// The test's MIDI input: a device without a port that the controller lists
// as an input, made after the controller's first listing. A new listing
// ("Refresh") deletes it; it is made again for the next test.
QPointer<MidiDevice> testInput;

void addTestInput()
{
    if (testInput)
        return;
    testInput = MidiDevice::detached(TestInputId, TestInputName);
    MidiController::instance()->addDetachedInput(testInput);
}

// Delivers the bytes the way RtMidi does: from a thread of its own.
void deliver(const QByteArray &bytes)
{
    std::thread input([bytes] {
        testInput->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
    });
    input.join();
}

MidiController *midi()
{
    return MidiController::instance();
}

QList<MidiAssignment> assignmentsOf(const QString &address)
{
    return midi()->assignmentsOf(address);
}

MidiAssignment stored(uint hash)
{
    MidiAssignment a;
    midi()->assignment(hash, &a);
    return a;
}

// The program started, the panel opened by F10 and its MIDI tab shown, the
// test input open.
struct MidiPanelFixture : ControlPanelFixture
{
    bool start()
    {
        if (!startProgram() || !openPanel())
            return false;
        // Rows a test holds must not be dropped by the start-up's rebuilds;
        // a start-up still rebuilding after that goes on all the same.
        waitForQuiet();
        // The start project's MIDI setup closes inputs it does not name.
        midi()->clearMap();
        midi()->activateInput(testInput->alias());
        ui().tabWidgetMapItems->setCurrentWidget(ui().tabWidgetMidi);
        return testInput->isOpen() && midi()->hasOpenInput();
    }
    bool select(const QString &address) { return selectAnew(address); }
    bool hasMidiIcon(const QString &address) { return !row(address)->icon(2).isNull(); }
    QList<MidiEditorRow *> groups() { return panel()->midiEditorRows(); }
    MidiEditorRow *addNew() { return groups().isEmpty() ? nullptr : groups().last(); }
    void click(QWidget *widget)
    {
        // A check box takes clicks on its indicator, at its left.
        if (qobject_cast<QCheckBox *>(widget))
            QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(6, widget->height() / 2));
        else
            QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Clicks the group's learn button and delivers the message; true once
    // the panel has completed the learn.
    bool learn(MidiEditorRow *group, const QByteArray &bytes)
    {
        click(group->learnButton);
        if (!panel()->isLearningMidi() || group->learnButton->text() != QStringLiteral("learn..."))
            return false;
        deliver(bytes);
        return ProgressWait::waitFor([this] { return !panel()->isLearningMidi(); }, 5000);
    }
    bool learnIdle() { return !panel()->isLearningMidi() && midi()->learnForTarget().isEmpty(); }
};

} // namespace

class TstControlPanelMidi : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        KeysControlManager::installOn(qApp);
        // The controller's first listing (in its own thread) rebuilds the
        // device list: the test input is added after it.
        QMetaObject::invokeMethod(midi(), [] {}, Qt::BlockingQueuedConnection);
        addTestInput();
        QCOMPARE(midi()->inputs().value(testInput->alias()), testInput.data());
    }

    void init()
    {
        addTestInput();
        midi()->setLearnForTarget(QString());
        midi()->clearMap();
    }

    // A message learned through "Click to midi learn" gets the defaults of
    // the operation's first argument kind, and its group shows the editors
    // of that kind.
    void learnPerKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("boxes"); // i: Invert, n: Normalize, t: Toggle mode
        QTest::addColumn<bool>("normalized");
        QTest::addColumn<bool>("range");
        QTest::addColumn<bool>("text");
        QTest::newRow("integer") << int(ControlArgKind::Integer) << hex("b0 07 40") << "Ch:1 CC:7" << 0x10 << "in"
                                 << false << false << false;
        QTest::newRow("float") << int(ControlArgKind::Float) << hex("b2 15 10") << "Ch:3 CC:21" << 0 << "in" << true
                               << true << false;
        QTest::newRow("double") << int(ControlArgKind::Double) << hex("e1 00 40") << "Ch:2 PB" << 0 << "in" << true
                                << true << false;
        QTest::newRow("bool") << int(ControlArgKind::Bool) << hex("90 3c 64") << "Ch:1 N:60" << 0x02 << "i" << false
                              << false << false;
        QTest::newRow("toggle") << int(ControlArgKind::Toggle) << hex("99 24 7f") << "Ch:10 N:36" << 0x02 << "it"
                                << false << false << false;
        QTest::newRow("string") << int(ControlArgKind::String) << hex("c4 05") << "Ch:5 PG" << 0x40 << "" << false
                                << false << true;
        QTest::newRow("no arguments") << -1 << hex("b0 40 7f") << "Ch:1 CC:64" << 0 << "" << false << false
                                      << false;
    }

    void learnPerKind()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, message);
        QFETCH(QString, caption);
        QFETCH(int, flags);
        QFETCH(QString, boxes);
        QFETCH(bool, normalized);
        QFETCH(bool, range);
        QFETCH(bool, text);
        MidiPanelFixture f;
        QVERIFY(f.start());
        QList<ControlArgKind> kinds;
        if (kind >= 0)
            kinds << ControlArgKind(kind);
        ControlRecorder module(&f.w.context, kinds);
        module.add(Target);
        QVERIFY(f.settle());
        QVERIFY(f.select(Target));
        QVERIFY(!f.hasMidiIcon(Target));

        QCOMPARE(f.groups().size(), 1);
        MidiEditorRow *fresh = f.addNew();
        QCOMPARE(fresh->titleLabel->text(), QStringLiteral("Add new:"));
        QCOMPARE(fresh->learnButton->text(), QStringLiteral("Click to midi learn"));
        QVERIFY(!fresh->deleteButton && !fresh->invertBox);
        QVERIFY(f.learn(fresh, message));
        QVERIFY(f.learnIdle());

        const QList<MidiAssignment> learned = assignmentsOf(Target);
        QCOMPARE(learned.size(), 1);
        QCOMPARE(learned.first().caption, caption);
        QCOMPARE(learned.first().flags, flags);
        QCOMPARE(learned.first().min, 0.0);
        QCOMPARE(learned.first().max, 1.0);
        QCOMPARE(learned.first().value, text ? QVariant(QStringLiteral("Text")) : QVariant());
        QVERIFY(f.hasMidiIcon(Target));

        QCOMPARE(f.groups().size(), 2);
        MidiEditorRow *group = f.groups().first();
        QCOMPARE(group->titleLabel->text(), QStringLiteral("Assignment 1"));
        QCOMPARE(group->learnButton->text(), caption);
        QCOMPARE(group->hash, learned.first().messageHash());
        QVERIFY(group->deleteButton);
        QCOMPARE(group->deleteButton->size(), QSize(32, 32));
        QCOMPARE(bool(group->invertBox), boxes.contains('i'));
        QCOMPARE(bool(group->normalizeBox), boxes.contains('n'));
        QCOMPARE(bool(group->toggleBox), boxes.contains('t'));
        if (group->invertBox)
            QVERIFY(!group->invertBox->isChecked() && group->invertBox->isEnabled());
        if (group->toggleBox)
            QVERIFY(!group->toggleBox->isChecked());
        if (group->normalizeBox)
            QCOMPARE(group->normalizeBox->isChecked(), normalized);
        QCOMPARE(bool(group->minEditor) && bool(group->maxEditor), range);
        if (range) {
            QCOMPARE(group->minEditor->value(), 0.0);
            QCOMPARE(group->maxEditor->value(), 1.0);
            QCOMPARE(group->minEditor->minimum(), -1000000.0);
            QCOMPARE(group->maxEditor->maximum(), 1000000.0);
            QCOMPARE(group->maxEditor->singleStep(), 0.1);
        }
        QCOMPARE(bool(group->textEditor), text);
        if (text)
            QCOMPARE(group->textEditor->text(), QStringLiteral("Text"));
        // The group's last line keeps the next group at a distance.
        QHBoxLayout *last = kind >= 0 ? group->extraLine : group->learnLine;
        QVERIFY(last);
        QCOMPARE(last->contentsMargins().bottom(), 14);
        QCOMPARE(f.addNew()->titleLabel->text(), QStringLiteral("Add new:"));

        // Learnt, the message drives the address with the converted value.
        QVERIFY(module.runs.isEmpty());
        deliver(message);
        QTRY_COMPARE(module.runs.size(), 1);
        QCOMPARE(module.runs.first().first, Target);
    }

    // With every input closed a learn click asks the user to open one and
    // changes nothing; a learn already pending can still be cancelled.
    void noOpenInput()
    {
        MidiPanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context, {ControlArgKind::Double});
        module.add(Target);
        QVERIFY(f.settle());
        QVERIFY(f.select(Target));
        MessageBoxAnswerer boxes;

        midi()->deactivateInput(testInput->alias());
        QVERIFY(!midi()->hasOpenInput());
        f.click(f.addNew()->learnButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QStringLiteral("Information"));
        QCOMPARE(boxes.last().text, NoInputText);
        QCOMPARE(boxes.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(f.learnIdle());
        QCOMPARE(f.addNew()->learnButton->text(), QStringLiteral("Click to midi learn"));
        QVERIFY(midi()->midiMap().isEmpty());

        // The device closes while a learn waits: a click still ends it.
        midi()->activateInput(testInput->alias());
        f.click(f.addNew()->learnButton);
        QVERIFY(f.panel()->isLearningMidi());
        QCOMPARE(midi()->learnForTarget(), Target);
        midi()->deactivateInput(testInput->alias());
        f.click(f.addNew()->learnButton);
        QVERIFY(f.learnIdle());
        QCOMPARE(boxes.count(), 1);
        QVERIFY(midi()->midiMap().isEmpty());
    }

    // "Invert", "Toggle mode", "Normalize" and the range set and clear their
    // bits at once; "Toggle mode" disables "Invert"; "Normalize" off and on
    // brings back the stored range. A group whose record is gone does
    // nothing.
    void editorsChangeTheRecord()
    {
        MidiPanelFixture f;
        QVERIFY(f.start());
        ControlRecorder toggles(&f.w.context, {ControlArgKind::Toggle});
        toggles.add(Other);
        ControlRecorder doubles(&f.w.context, {ControlArgKind::Double});
        doubles.add(Target);
        QVERIFY(f.settle());

        QVERIFY(f.select(Other));
        QVERIFY(f.learn(f.addNew(), hex("90 3c 64")));
        MidiEditorRow *group = f.groups().first();
        const uint toggleHash = group->hash;
        f.click(group->toggleBox);
        QVERIFY(group->toggleBox->isChecked());
        QVERIFY(!group->invertBox->isEnabled());
        QCOMPARE(stored(toggleHash).flags, 0x02 | 0x04);
        f.click(group->toggleBox);
        QVERIFY(group->invertBox->isEnabled());
        f.click(group->invertBox);
        QCOMPARE(stored(toggleHash).flags, 0x02 | 0x20);
        // Shown again, the boxes read the record.
        QVERIFY(f.select(Other));
        QVERIFY(f.groups().first()->invertBox->isChecked());
        QVERIFY(!f.groups().first()->toggleBox->isChecked());

        QVERIFY(f.select(Target));
        QVERIFY(f.learn(f.addNew(), hex("b0 07 00")));
        group = f.groups().first();
        const uint hash = group->hash;
        group->minEditor->setValue(2.0);
        emit group->minEditor->editingFinished();
        group->maxEditor->setValue(4.5);
        emit group->maxEditor->editingFinished();
        QCOMPARE(stored(hash).min, 2.0);
        QCOMPARE(stored(hash).max, 4.5);
        f.click(group->normalizeBox);
        QCOMPARE(stored(hash).flags, 0x10);
        group = f.groups().first();
        QVERIFY(!group->normalizeBox->isChecked());
        QVERIFY(!group->minEditor && !group->maxEditor);
        f.click(group->normalizeBox);
        QCOMPARE(stored(hash).flags, 0);
        group = f.groups().first();
        QVERIFY(group->normalizeBox->isChecked());
        QCOMPARE(group->minEditor->value(), 2.0);
        QCOMPARE(group->maxEditor->value(), 4.5);

        // The message runs the address with the edited range: 127 of 127 is
        // the top of 2..4.5, or its bottom when inverted.
        deliver(hex("b0 07 7f"));
        QTRY_COMPARE(doubles.runs.size(), 1);
        QCOMPARE(doubles.runs.last().second, QVariantList{4.5});
        f.click(group->invertBox);
        deliver(hex("b0 07 7f"));
        QTRY_COMPARE(doubles.runs.size(), 2);
        QCOMPARE(doubles.runs.last().second, QVariantList{2.0});

        // The record goes behind the panel's back: the group's edits do
        // nothing and nothing comes back.
        midi()->removeAssignment(Target, hash);
        f.click(group->invertBox);
        group->minEditor->setValue(-7.0);
        emit group->minEditor->editingFinished();
        MidiAssignment gone;
        QVERIFY(!midi()->assignment(hash, &gone));
        QCOMPARE(midi()->midiMap().size(), 1);
    }

    // Learning an existing group again with another message: the new one
    // keeps the old one's flags, range and reservedA, takes the kind's bits,
    // and the old message no longer runs the address.
    void relearnKeepsTheSettings()
    {
        MidiPanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context, {ControlArgKind::Integer});
        module.add(Target);
        QVERIFY(f.settle());
        QVERIFY(f.select(Target));
        QVERIFY(f.learn(f.addNew(), hex("b0 07 40")));
        MidiEditorRow *group = f.groups().first();
        const uint oldHash = group->hash;
        // Scaled to 10..20 and inverted; reservedA has no editor.
        f.click(group->normalizeBox);
        group = f.groups().first();
        group->minEditor->setValue(10.0);
        emit group->minEditor->editingFinished();
        group->maxEditor->setValue(20.0);
        emit group->maxEditor->editingFinished();
        f.click(group->invertBox);
        QVERIFY(midi()->updateAssignment(oldHash, [](MidiAssignment &a) { a.reservedA = 5; }));

        QVERIFY(f.learn(group, hex("b3 08 00")));
        const QList<MidiAssignment> now = assignmentsOf(Target);
        QCOMPARE(now.size(), 1);
        const MidiAssignment &a = now.first();
        QCOMPARE(a.caption, QStringLiteral("Ch:4 CC:8"));
        // Invert kept, and Raw set again for the integer operation.
        QCOMPARE(a.flags, 0x20 | 0x10);
        QCOMPARE(a.min, 10.0);
        QCOMPARE(a.max, 20.0);
        QCOMPARE(a.reservedA, 5);
        QVERIFY(!midi()->midiMap().contains(oldHash));
        QCOMPARE(f.groups().size(), 2);
        QCOMPARE(f.groups().first()->learnButton->text(), QStringLiteral("Ch:4 CC:8"));

        deliver(hex("b0 07 7f"));
        deliver(hex("b3 08 64"));
        QTRY_COMPARE(module.runs.size(), 1);
        QTest::qWait(50);
        QCOMPARE(module.runs.size(), 1);
        // Raw and inverted: 127 - 100.
        QCOMPARE(module.runs.first().second, QVariantList{27});
    }

    // A pending learn ends without a new assignment when its learn button is
    // clicked again, when the selection changes, when the tree is rebuilt
    // and when the panel is hidden; afterwards the message is not learned
    // and acts as before.
    void learnEndsWithoutStoring_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("second click") << "click";
        QTest::newRow("other button") << "other";
        QTest::newRow("selection change") << "select";
        QTest::newRow("tree rebuilt") << "rebuild";
        QTest::newRow("panel hidden") << "hide";
    }

    void learnEndsWithoutStoring()
    {
        QFETCH(QString, how);
        MidiPanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context, {ControlArgKind::Double});
        module.add(Target);
        module.add(Other);
        QVERIFY(f.settle());
        QVERIFY(f.select(Target));
        QVERIFY(f.learn(f.addNew(), hex("90 3c 64")));
        const QHash<uint, MidiAssignment> before = midi()->midiMap();

        MidiEditorRow *group = f.groups().first();
        f.click(group->learnButton);
        QCOMPARE(group->learnButton->text(), QStringLiteral("learn..."));
        QCOMPARE(midi()->learnForTarget(), Target);
        if (how == QLatin1String("click")) {
            f.click(group->learnButton);
        } else if (how == QLatin1String("other")) {
            f.click(f.addNew()->learnButton);
        } else if (how == QLatin1String("select")) {
            QVERIFY(f.select(Other));
        } else if (how == QLatin1String("rebuild")) {
            module.add(QStringLiteral("/korbo/canvas/third"));
            QVERIFY(f.settle());
        } else {
            f.panel()->close();
        }
        QVERIFY(f.learnIdle());
        deliver(hex("b0 01 7f"));
        // A run would have been posted to this thread by the time the input
        // thread is done.
        QCoreApplication::processEvents();
        QVERIFY(module.runs.isEmpty());
        QCOMPARE(midi()->midiMap().keys(), before.keys());
        QCOMPARE(stored(before.keys().first()).flags, 0);
        if (how == QLatin1String("click") || how == QLatin1String("other")) {
            // The groups are shown again, the learned one with its caption.
            QCOMPARE(f.groups().size(), 2);
            QCOMPARE(f.groups().first()->learnButton->text(), QStringLiteral("Ch:1 N:60"));
            QCOMPARE(f.addNew()->learnButton->text(), QStringLiteral("Click to midi learn"));
        }
        deliver(hex("90 3c 7f"));
        QTRY_COMPARE(module.runs.size(), 1);
        QCOMPARE(module.runs.first().first, Target);
    }

    // A message learned while the learn ends (it is in flight to the GUI
    // thread when the operator selects another row) is completed for the
    // address it was learned for, with that operation's argument kind, and
    // its row shows the MIDI picture.
    void messageLearnedAsTheLearnEnds()
    {
        MidiPanelFixture f;
        QVERIFY(f.start());
        ControlRecorder integers(&f.w.context, {ControlArgKind::Integer});
        integers.add(Target);
        ControlRecorder strings(&f.w.context, {ControlArgKind::String});
        strings.add(Other);
        QVERIFY(f.settle());
        QVERIFY(f.select(Target));
        f.click(f.addNew()->learnButton);
        // Learned in the input thread; the report waits in the event queue.
        deliver(hex("b0 07 40"));
        QVERIFY(f.select(Other));
        QVERIFY(!f.panel()->isLearningMidi());
        QTRY_VERIFY(f.hasMidiIcon(Target));
        const QList<MidiAssignment> learned = assignmentsOf(Target);
        QCOMPARE(learned.size(), 1);
        QCOMPARE(learned.first().flags, 0x10);
        QVERIFY(assignmentsOf(Other).isEmpty());
        QVERIFY(!f.hasMidiIcon(Other));
        // The row now shown is the string operation's, still without groups.
        QCOMPARE(f.groups().size(), 1);
        QVERIFY(f.learnIdle());
    }

    // Deleting one of two assignments keeps the tree's MIDI picture;
    // deleting the last drops it. "Clear MIDI assignments" empties the
    // address. A hundred assignments leave no add-new group.
    void deletingAndClearing()
    {
        MidiPanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context, {ControlArgKind::Double});
        module.add(Target);
        module.add(Other);
        QVERIFY(f.settle());
        QVERIFY(f.select(Target));
        QVERIFY(f.learn(f.addNew(), hex("b0 07 40")));
        QVERIFY(f.learn(f.addNew(), hex("b0 08 40")));
        QCOMPARE(f.groups().size(), 3);
        // Newest first.
        QCOMPARE(f.groups().at(0)->learnButton->text(), QStringLiteral("Ch:1 CC:8"));
        QCOMPARE(f.groups().at(1)->titleLabel->text(), QStringLiteral("Assignment 2"));
        QVERIFY(f.hasMidiIcon(Target));

        f.click(f.groups().at(1)->deleteButton);
        QCOMPARE(assignmentsOf(Target).size(), 1);
        QCOMPARE(assignmentsOf(Target).first().caption, QStringLiteral("Ch:1 CC:8"));
        QCOMPARE(f.groups().size(), 2);
        QVERIFY(f.hasMidiIcon(Target));
        f.click(f.groups().first()->deleteButton);
        QVERIFY(assignmentsOf(Target).isEmpty());
        QCOMPARE(f.groups().size(), 1);
        QVERIFY(!f.hasMidiIcon(Target));

        // The other address keeps its assignment when this one is cleared.
        QVERIFY(f.select(Other));
        QVERIFY(f.learn(f.addNew(), hex("b0 09 40")));
        QVERIFY(f.select(Target));
        QVERIFY(f.learn(f.addNew(), hex("b0 07 40")));
        f.ui().actionClear_assignments_Midi->trigger();
        QVERIFY(assignmentsOf(Target).isEmpty());
        QCOMPARE(assignmentsOf(Other).size(), 1);
        QCOMPARE(f.groups().size(), 1);
        QVERIFY(!f.hasMidiIcon(Target));
        QVERIFY(f.hasMidiIcon(Other));

        for (int i = 0; i < 99; ++i)
            midi()->addAssignment(MidiAssignment(Target, uchar(i / 100), MidiAssignment::None, uchar(i), false,
                                                 false, 0));
        QVERIFY(f.select(Target));
        QCOMPARE(f.groups().size(), 100);
        QCOMPARE(f.groups().at(98)->titleLabel->text(), QStringLiteral("Assignment 99"));
        QCOMPARE(f.addNew()->titleLabel->text(), QStringLiteral("Add new:"));
        midi()->addAssignment(MidiAssignment(Target, 1, MidiAssignment::None, 0, false, false, 0));
        QVERIFY(f.select(Target));
        QCOMPARE(f.groups().size(), 100);
        QCOMPARE(f.addNew()->titleLabel->text(), QStringLiteral("Assignment 100"));
    }

    // A note from another ALSA client is learned through a real input port.
    void learnFromAlsaPort()
    {
        if (!MidiPorts::sequencerAvailable())
            QSKIP("This machine has no ALSA sequencer (/dev/snd/seq)");
        std::unique_ptr<MidiOutputPort> keyboard = MidiOutputPort::create();
        if (!keyboard || !keyboard->openVirtual(QStringLiteral("korbo-panel-keyboard")))
            QSKIP("The ALSA sequencer refuses a virtual port here");
        MidiPanelFixture f;
        QVERIFY(f.start());
        midi()->deactivateInput(testInput->alias());
        ControlRecorder module(&f.w.context, {ControlArgKind::Bool});
        module.add(Target);
        QVERIFY(f.settle());

        // "Refresh" lists the port; checking it opens it.
        f.ui().pushButtonMidiRefresh->click();
        QListWidgetItem *entry = nullptr;
        for (int i = 0; i < f.ui().listWidgetMIDIInput->count(); ++i) {
            if (f.ui().listWidgetMIDIInput->item(i)->text().contains(QStringLiteral("korbo-panel-keyboard")))
                entry = f.ui().listWidgetMIDIInput->item(i);
        }
        QVERIFY2(entry, "the virtual port is not listed");
        entry->setCheckState(Qt::Checked);
        emit f.ui().listWidgetMIDIInput->itemClicked(entry);
        QVERIFY(midi()->hasOpenInput());

        QVERIFY(f.select(Target));
        f.click(f.addNew()->learnButton);
        QVERIFY(f.panel()->isLearningMidi());
        QVERIFY(keyboard->send(hex("95 30 64")));
        QTRY_VERIFY_WITH_TIMEOUT(!f.panel()->isLearningMidi(), 10000);
        QCOMPARE(assignmentsOf(Target).size(), 1);
        QCOMPARE(assignmentsOf(Target).first().caption, QStringLiteral("Ch:6 N:48"));
        QCOMPARE(assignmentsOf(Target).first().flags, 0x02);
        midi()->loadSettings(MidiController::defaultSetup());
    }
};

KORBO_TEST_GL_MAIN(TstControlPanelMidi)
#include "tst_controlpanelmidi.moc"
