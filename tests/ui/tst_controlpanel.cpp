// The control-system panel in the real program: F10 opens it, its tree shows
// every control address by segments and keeps its expansion and selection
// across rebuilds, keys are captured with the real keyboard and then run
// their address through the keyboard control, the value editors follow the
// operation's argument kind, duplicates are removed, the map buttons ask
// first, and the OSC port spin box follows the port.
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "ui/controlpanel/KeyEditorRow.h"
#include "ui/controlpanel/OperateSystemForm.h"
#include "ui/controlpanel/OperateSystemFormUi.h"
#include "widgets/ButtonWidget.h"

#include "tests/support/ControlPanelFixture.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QToolButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUdpSocket>

#include <memory>

namespace {

const ShareScope scope;

const QString Input = QStringLiteral("/korbo/canvas/mode/input");

// The program's log lines while it lives, from any thread, each handed on
// as well.
QMutex g_capturedLock;
QStringList g_captured; // guarded by g_capturedLock
QtMessageHandler g_previousHandler = nullptr;
void captureLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&g_capturedLock);
        g_captured.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}
struct LogCapture
{
    LogCapture()
    {
        QMutexLocker locker(&g_capturedLock);
        g_captured.clear();
        g_previousHandler = qInstallMessageHandler(captureLine);
    }
    ~LogCapture() { qInstallMessageHandler(g_previousHandler); }
    // The lines so far that contain text.
    static QStringList lines(const QString &text)
    {
        QMutexLocker locker(&g_capturedLock);
        return g_captured.filter(text);
    }
};

// The panel opened with the key maps empty.
struct PanelFixture : ControlPanelFixture
{
    bool start()
    {
        if (!startProgram())
            return false;
        KeysControlManager::instance()->clearMaps();
        return openPanel() && waitForQuiet();
    }
    QList<KeyEditorRow *> rows() { return panel()->keyEditorRows(); }
    KeyEditorRow *addNewRow() { return rows().isEmpty() ? nullptr : rows().last(); }
    void click(KeyEditorRow *row) { QTest::mouseClick(row->keyButton, Qt::LeftButton); }
    void pressOnPanel(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyPress(panel()->windowHandle(), Qt::Key(key), modifiers);
    }
    void releaseOnPanel(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyRelease(panel()->windowHandle(), Qt::Key(key), modifiers);
    }
    bool captureIdle()
    {
        return !panel()->isCapturingKey() && !KeysControlManager::instance()->captureActive()
               && QWidget::keyboardGrabber() == nullptr;
    }
};

QList<KeyAssignment> keysOf(const QString &address)
{
    return KeysControlManager::instance()->keysByAddress().value(address);
}

KeyAssignment assignment(const QKeySequence &key, const QString &address, const QVariant &value, int scope)
{
    KeyAssignment a;
    a.key = key;
    a.address = address;
    a.value = value;
    a.scope = scope;
    return a;
}

} // namespace

class TstControlPanel : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        KeysControlManager::installOn(qApp);
    }

    void init() { KeysControlManager::instance()->clearMaps(); }

    // F10 on the main window makes the panel once, titled and sized; a second
    // F10 raises the same one, also after it was closed.
    void f10OpensThePanelOnce()
    {
        PanelFixture f;
        QVERIFY(f.start());
        OperateSystemForm *panel = f.panel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->windowTitle(), QStringLiteral("Control system"));
        QCOMPARE(panel->size(), QSize(882, 665));
        QCOMPARE(f.ui().tabWidgetMain->tabText(0), QStringLiteral("Mapping"));
        QCOMPARE(f.ui().tabWidgetMain->tabText(1), QStringLiteral("Settings"));
        QStringList menu;
        for (QAction *action : f.tree()->actions())
            menu << action->text();
        QCOMPARE(menu, (QStringList{"Expand all", "Collapse all", "Clear Keyboard assignments",
                                    "Clear MIDI assignments", "Remove all duplicate Key assignments "}));

        QTreeWidget *tree = f.tree();
        QVERIFY(tree->isHeaderHidden());
        QCOMPARE(tree->columnCount(), 3);
        QCOMPARE(tree->columnWidth(1), 32);
        QCOMPARE(tree->columnWidth(2), 32);
        QVERIFY(tree->isSortingEnabled());
        QCOMPARE(tree->sortColumn(), 0);
        QCOMPARE(f.ui().spinBoxOSCInputPort->maximum(), 65535);

        f.pressOnMain(Qt::Key_F10);
        QCOMPARE(f.panel(), panel);
        panel->close();
        QVERIFY(!panel->isVisible());
        f.pressOnMain(Qt::Key_F10);
        QCOMPARE(f.panel(), panel);
        QVERIFY(panel->isVisible());
    }

    // Rows by display address segments, no "korbo" row, other first segments
    // not shown, the address field showing the real address; expansion and
    // selection survive a rebuild.
    void treeShowsSegmentsAndKeepsItsState()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context, {ControlArgKind::Integer});
        module.add(Input);
        module.add(QStringLiteral("/korbo/canvas/mode/output"));
        module.add(QStringLiteral("/korbo/test/real"));
        module.addDisplayAlias(QStringLiteral("/korbo/test/real"), QStringLiteral("/korbo/shown/here"));
        module.add(QStringLiteral("/elsewhere/hidden"));
        QVERIFY(f.settle());

        for (int i = 0; i < f.tree()->topLevelItemCount(); ++i) {
            QVERIFY(f.tree()->topLevelItem(i)->text(0) != QStringLiteral("korbo"));
            QVERIFY(f.tree()->topLevelItem(i)->text(0) != QStringLiteral("elsewhere"));
        }
        QTreeWidgetItem *canvas = f.row(QStringLiteral("/korbo/canvas"));
        QVERIFY(canvas && !canvas->parent());
        QTreeWidgetItem *input = f.row(Input);
        QVERIFY(input && input->parent() && input->parent()->text(0) == QStringLiteral("mode"));
        QVERIFY(input->parent()->parent() == canvas);
        QVERIFY(input->font(0).bold());
        QVERIFY(!input->parent()->font(0).bold());
        QVERIFY(!f.row(QStringLiteral("/korbo/test/real")));
        QVERIFY(f.row(QStringLiteral("/korbo/shown/here")));
        f.tree()->setCurrentItem(f.row(QStringLiteral("/korbo/shown/here")));
        QCOMPARE(f.ui().lineEditAddress->text(), QStringLiteral("/korbo/test/real"));

        // An intermediate row: empty fields, no editors.
        f.tree()->setCurrentItem(canvas);
        QCOMPARE(f.ui().lineEditAddress->text(), QString());
        QVERIFY(f.rows().isEmpty());

        // Rows expanded one by one and a selection elsewhere: a rebuild that
        // keeps the set of addresses below them keeps both.
        f.tree()->expandItem(canvas);
        f.tree()->expandItem(f.row(QStringLiteral("/korbo/canvas/mode")));
        f.tree()->collapseItem(f.row(QStringLiteral("/korbo/shown")));
        QVERIFY(f.select(Input));
        f.tree()->setCurrentItem(f.row(QStringLiteral("/korbo/shown/here")));
        f.tree()->collapseItem(f.row(QStringLiteral("/korbo/shown")));
        module.add(QStringLiteral("/korbo/zzz/new"));
        QVERIFY(f.settle());
        QVERIFY(f.row(QStringLiteral("/korbo/zzz/new")));
        QVERIFY(f.row(QStringLiteral("/korbo/canvas"))->isExpanded());
        QVERIFY(f.row(QStringLiteral("/korbo/canvas/mode"))->isExpanded());
        QVERIFY(!f.row(QStringLiteral("/korbo/zzz"))->isExpanded());
        QCOMPARE(f.tree()->currentItem(), f.row(QStringLiteral("/korbo/shown/here")));
        QCOMPARE(f.ui().lineEditAddress->text(), QStringLiteral("/korbo/test/real"));
        QCOMPARE(f.rows().size(), 1); // the add-new row

        // A collapsed row stays collapsed through the next rebuild.
        f.tree()->collapseItem(f.row(QStringLiteral("/korbo/canvas")));
        module.add(QStringLiteral("/korbo/zzz/newer"));
        QVERIFY(f.settle());
        QVERIFY(!f.row(QStringLiteral("/korbo/canvas"))->isExpanded());
    }

    // Control, then K, release K: Ctrl+K with the add-new row's scope and
    // value; the key then runs its address through the keyboard control.
    void capturedKeyIsStoredAndActs()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context, {ControlArgKind::Integer});
        module.add(Input);
        QVERIFY(f.settle());
        QVERIFY(f.select(Input));
        KeyEditorRow *fresh = f.addNewRow();
        QVERIFY(fresh && fresh->intEditor && !fresh->deleteButton);
        QCOMPARE(fresh->titleLabel->text(), QStringLiteral("Add new:"));
        QCOMPARE(fresh->keyButton->text(), QStringLiteral("Click to set a key"));
        QCOMPARE(fresh->scopeEditor->count(), 6);
        QCOMPARE(fresh->scopeEditor->itemText(3), QStringLiteral("Canvas and Console"));
        // Choices on the add-new row store nothing by themselves.
        fresh->scopeEditor->setCurrentIndex(KeyAssignment::ScopeCanvas);
        fresh->intEditor->setValue(42);
        emit fresh->intEditor->editingFinished();
        QVERIFY(keysOf(Input).isEmpty());

        f.click(fresh);
        QCOMPARE(fresh->keyButton->text(), QStringLiteral("ready to capture..."));
        QVERIFY(KeysControlManager::instance()->captureActive());
        QCOMPARE(QWidget::keyboardGrabber(), f.panel());
        f.pressOnPanel(Qt::Key_Control);
        f.pressOnPanel(Qt::Key_K, Qt::ControlModifier);
        f.releaseOnPanel(Qt::Key_K, Qt::ControlModifier);
        f.releaseOnPanel(Qt::Key_Control, Qt::ControlModifier);

        QVERIFY(f.captureIdle());
        const QKeySequence ctrlK(Qt::CTRL | Qt::Key_K);
        QCOMPARE(keysOf(Input), QList<KeyAssignment>{assignment(ctrlK, Input, 42, KeyAssignment::ScopeCanvas)});
        QCOMPARE(f.rows().size(), 2);
        QCOMPARE(f.rows().first()->titleLabel->text(), QStringLiteral("Assignment 1"));
        QCOMPARE(f.rows().first()->keyButton->text(), KeysControlManager::keyText(ctrlK));
        QVERIFY(f.rows().first()->deleteButton);
        QCOMPARE(f.rows().first()->scopeEditor->currentIndex(), int(KeyAssignment::ScopeCanvas));
        QCOMPARE(f.rows().first()->intEditor->value(), 42);
        QCOMPARE(f.addNewRow()->keyButton->text(), QStringLiteral("Click to set a key"));
        // The key column shows the keyboard picture (where the resources hold it).
        const bool havePicture = QFile::exists(QStringLiteral(":/img/images/keys16x16.png"));
        QCOMPARE(!f.row(Input)->icon(1).isNull(), havePicture);

        // The main window is a canvas-scope window: Ctrl+K there runs it.
        f.w.window->activateWindow();
        f.pressOnMain(Qt::Key_K, Qt::ControlModifier);
        QTRY_COMPARE(module.runs.size(), 1);
        QCOMPARE(module.runs.first().first, Input);
        QCOMPARE(module.runs.first().second, QVariantList{42});

        // A scope change of an existing row takes effect at once.
        f.rows().first()->scopeEditor->setCurrentIndex(KeyAssignment::ScopeConsole);
        QCOMPARE(keysOf(Input).value(0).scope, int(KeyAssignment::ScopeConsole));

        // Deleting one of two assignments keeps the picture; deleting the
        // last one leaves the add-new row alone and drops it.
        KeysControlManager::instance()->addKey(assignment(QKeySequence(Qt::Key_F9), Input, 1, 0));
        f.tree()->setCurrentItem(nullptr);
        QVERIFY(f.select(Input));
        QCOMPARE(f.rows().size(), 3);
        QTest::mouseClick(f.rows().at(1)->deleteButton, Qt::LeftButton);
        QCOMPARE(keysOf(Input).size(), 1);
        QCOMPARE(!f.row(Input)->icon(1).isNull(), havePicture);
        QTest::mouseClick(f.rows().first()->deleteButton, Qt::LeftButton);
        QVERIFY(keysOf(Input).isEmpty());
        QCOMPARE(f.rows().size(), 1);
        QVERIFY(f.row(Input)->icon(1).isNull());
    }

    // An address with 100 assignments gets no add-new row; with 99 it has one.
    void addNewRowBelowAHundred()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context);
        module.add(Input);
        QVERIFY(f.settle());
        KeysControlManager *keys = KeysControlManager::instance();
        const int modifiers[] = {0, Qt::SHIFT, Qt::CTRL, Qt::ALT};
        for (int i = 0; i < 99; ++i)
            keys->addKey(assignment(QKeySequence((Qt::Key_A + i % 26) | modifiers[i / 26]), Input, i, 0));
        QVERIFY(f.select(Input));
        QCOMPARE(f.rows().size(), 100);
        QCOMPARE(f.rows().at(98)->titleLabel->text(), QStringLiteral("Assignment 99"));
        QCOMPARE(f.addNewRow()->titleLabel->text(), QStringLiteral("Add new:"));
        keys->addKey(assignment(QKeySequence(Qt::Key_F4), Input, 99, 0));
        f.tree()->setCurrentItem(nullptr);
        QVERIFY(f.select(Input));
        QCOMPARE(f.rows().size(), 100);
        QCOMPARE(f.addNewRow()->titleLabel->text(), QStringLiteral("Assignment 100"));
    }

    // Escape stores nothing; a second click cancels; a selection change or
    // hiding the panel ends a capture; keyboard control acts again after each.
    void captureEndsWithoutStoring_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("second click") << "click";
        QTest::newRow("selection change") << "select";
        QTest::newRow("panel hidden") << "hide";
        QTest::newRow("tree rebuilt") << "rebuild";
    }

    void captureEndsWithoutStoring()
    {
        QFETCH(QString, how);
        PanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context);
        module.add(Input);
        module.add(QStringLiteral("/korbo/canvas/mode/output"));
        QVERIFY(f.settle());
        QVERIFY(f.select(Input));
        KeysControlManager::instance()->addKey(
            assignment(QKeySequence(Qt::Key_F7), Input, QVariant(), KeyAssignment::ScopeGlobal));

        f.click(f.addNewRow());
        QVERIFY(f.panel()->isCapturingKey());
        if (how == QLatin1String("escape")) {
            f.pressOnPanel(Qt::Key_Escape);
            f.releaseOnPanel(Qt::Key_Escape);
            QCOMPARE(f.addNewRow()->keyButton->text(), QStringLiteral("Click to set a key"));
        } else if (how == QLatin1String("click")) {
            f.click(f.addNewRow());
            QCOMPARE(f.addNewRow()->keyButton->text(), QStringLiteral("Click to set a key"));
        } else if (how == QLatin1String("select")) {
            QVERIFY(f.select(QStringLiteral("/korbo/canvas/mode/output")));
        } else if (how == QLatin1String("hide")) {
            f.panel()->close();
        } else {
            module.add(QStringLiteral("/korbo/canvas/third"));
            QVERIFY(f.settle());
        }
        QVERIFY(f.captureIdle());
        // A late release reaches no freed row and stores nothing.
        f.pressOnPanel(Qt::Key_F11);
        f.releaseOnPanel(Qt::Key_F11);
        QCOMPARE(keysOf(Input).size(), 1);
        QVERIFY(keysOf(QStringLiteral("/korbo/canvas/mode/output")).isEmpty());

        f.w.window->activateWindow();
        f.pressOnMain(Qt::Key_F7);
        QTRY_COMPARE(module.runs.size(), 1);
    }

    // The value editor follows the first argument kind; a toggle stores -1, 0
    // and 1 from its three choices.
    void valueEditorsFollowTheArgumentKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("editor");
        QTest::newRow("integer") << int(ControlArgKind::Integer) << "Value i: " << "int";
        QTest::newRow("float") << int(ControlArgKind::Float) << "Value f: " << "real";
        QTest::newRow("double") << int(ControlArgKind::Double) << "Value f: " << "real";
        QTest::newRow("bool") << int(ControlArgKind::Bool) << "Value i: " << "choice";
        QTest::newRow("toggle") << int(ControlArgKind::Toggle) << "Value i: " << "choice";
        QTest::newRow("string") << int(ControlArgKind::String) << "Value s: " << "text";
        QTest::newRow("no arguments") << -1 << "" << "";
    }

    void valueEditorsFollowTheArgumentKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(QString, editor);
        PanelFixture f;
        QVERIFY(f.start());
        QList<ControlArgKind> kinds;
        if (kind >= 0)
            kinds << ControlArgKind(kind);
        ControlRecorder module(&f.w.context, kinds);
        module.add(Input);
        QVERIFY(f.settle());
        QVERIFY(f.select(Input));
        KeyEditorRow *fresh = f.addNewRow();
        QCOMPARE(fresh->valueLabel ? fresh->valueLabel->text() : QString(), label);
        QCOMPARE(bool(fresh->intEditor), editor == QLatin1String("int"));
        QCOMPARE(bool(fresh->realEditor), editor == QLatin1String("real"));
        QCOMPARE(bool(fresh->choiceEditor), editor == QLatin1String("choice"));
        QCOMPARE(bool(fresh->textEditor), editor == QLatin1String("text"));

        // Captured with the first choice, then changed on the stored row.
        if (fresh->choiceEditor)
            fresh->choiceEditor->setCurrentIndex(0);
        f.click(fresh);
        f.pressOnPanel(Qt::Key_F8);
        f.releaseOnPanel(Qt::Key_F8);
        QCOMPARE(keysOf(Input).size(), 1);
        const QVariant first = keysOf(Input).first().value;
        if (kind == int(ControlArgKind::Toggle)) {
            QCOMPARE(f.rows().first()->choiceEditor->itemText(0), QStringLiteral("-1:Toggle"));
            QCOMPARE(first, QVariant(-1));
            f.rows().first()->choiceEditor->setCurrentIndex(1);
            QCOMPARE(keysOf(Input).first().value, QVariant(0));
            f.rows().first()->choiceEditor->setCurrentIndex(2);
            QCOMPARE(keysOf(Input).first().value, QVariant(1));
            QCOMPARE(keysOf(Input).size(), 1);
        } else if (kind == int(ControlArgKind::Bool)) {
            QCOMPARE(first, QVariant(0));
            f.rows().first()->choiceEditor->setCurrentIndex(1);
            QCOMPARE(keysOf(Input).first().value, QVariant(1));
        } else if (kind == int(ControlArgKind::String)) {
            f.rows().first()->textEditor->setText(QStringLiteral("abc"));
            emit f.rows().first()->textEditor->editingFinished();
            QCOMPARE(keysOf(Input).first().value, QVariant(QStringLiteral("abc")));
        } else if (editor == QLatin1String("real")) {
            f.rows().first()->realEditor->setValue(-2.5);
            emit f.rows().first()->realEditor->editingFinished();
            QCOMPARE(keysOf(Input).first().value, QVariant(-2.5));
        } else if (kind < 0) {
            QVERIFY(!first.isValid());
        }
    }

    // F5 on the selected address and on two others in other scopes: only the
    // selected one keeps it; other keys of those addresses stay.
    void duplicatesAreRemovedFromOtherAddresses()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ControlRecorder module(&f.w.context);
        const QString b = QStringLiteral("/korbo/canvas/mode/output");
        const QString c = QStringLiteral("/korbo/canvas/other");
        for (const QString &address : {Input, b, c})
            module.add(address);
        KeysControlManager *keys = KeysControlManager::instance();
        const QKeySequence f5(Qt::Key_F5);
        keys->addKey(assignment(f5, Input, QVariant(), KeyAssignment::ScopeGlobal));
        keys->addKey(assignment(f5, b, QVariant(), KeyAssignment::ScopeCanvas));
        keys->addKey(assignment(QKeySequence(Qt::Key_F6), b, QVariant(), KeyAssignment::ScopeGlobal));
        keys->addKey(assignment(f5, c, 3, KeyAssignment::ScopeConsole));
        QVERIFY(f.settle());
        QVERIFY(f.select(Input));
        QCOMPARE(f.rows().size(), 2);

        f.ui().actionUse_assignments_only_here->trigger();
        QCOMPARE(keysOf(Input), QList<KeyAssignment>{assignment(f5, Input, QVariant(), KeyAssignment::ScopeGlobal)});
        QCOMPARE(keysOf(b),
                 QList<KeyAssignment>{assignment(QKeySequence(Qt::Key_F6), b, QVariant(), KeyAssignment::ScopeGlobal)});
        QVERIFY(keysOf(c).isEmpty());
        QCOMPARE(f.tree()->currentItem(), f.row(Input)); // the rebuild keeps the selection

        f.ui().actionClear_assignments->trigger();
        QVERIFY(keysOf(Input).isEmpty());
        QCOMPARE(f.rows().size(), 1);
    }

    // "Load Factory map" asks; No changes nothing, Yes brings the factory key
    // map and port 7555. The spin box sets the port and refuses 0.
    void factoryMapAndPort()
    {
        PanelFixture f;
        QVERIFY(f.start());
        MessageBoxAnswerer boxes;
        OSCPort *port = f.w.context.oscInputPort();
        QVERIFY(port);
        QSpinBox *spin = f.ui().spinBoxOSCInputPort;
        QVERIFY(spin->isEnabled());
        QCOMPARE(spin->value(), int(port->port()));
        spin->setValue(17555);
        emit spin->editingFinished();
        QCOMPARE(int(port->port()), 17555);
        spin->setValue(0);
        emit spin->editingFinished();
        QCOMPARE(int(port->port()), 17555);
        QCOMPARE(spin->value(), 17555);
        port->setPort(17556);
        QCOMPARE(spin->value(), 17556);

        KeysControlManager *keys = KeysControlManager::instance();
        keys->addKey(assignment(QKeySequence(Qt::CTRL | Qt::Key_K), Input, QVariant(), 0));
        const QString text =
            QStringLiteral("Are you sure you want to reset to factory map? The project's map will be replaced.");
        boxes.answerNext(QMessageBox::No);
        f.ui().pushButtonLoadDef->click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QStringLiteral("Warning"));
        QCOMPARE(boxes.last().text, text);
        QCOMPARE(boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes.last().defaultButton, QMessageBox::NoButton);
        QCOMPARE(keysOf(Input).size(), 1);
        QVERIFY(keysOf(QStringLiteral("/korbo/mixer1/autofade")).isEmpty());
        QCOMPARE(spin->value(), 17556);

        boxes.answerNext(QMessageBox::Yes);
        f.ui().pushButtonLoadDef->click();
        QCOMPARE(boxes.count(), 2);
        // The factory map binds I to this address in the canvas scope.
        QCOMPARE(keysOf(Input), QList<KeyAssignment>{assignment(QKeySequence(Qt::Key_I), Input, QVariant(),
                                                                KeyAssignment::ScopeCanvas)});
        QCOMPARE(keysOf(QStringLiteral("/korbo/mixer1/autofade")),
                 QList<KeyAssignment>{assignment(QKeySequence(Qt::Key_Space), QStringLiteral("/korbo/mixer1/autofade"),
                                                 QVariant(), KeyAssignment::ScopeConsole)});
        QCOMPARE(spin->value(), 7555);
        QCOMPARE(int(port->port()), 7555);

        // The other two questions answered No change nothing either.
        boxes.answerNext(QMessageBox::No);
        f.ui().pushButtonLoadApp->click();
        boxes.answerNext(QMessageBox::No);
        f.ui().pushButtonSaveApp->click();
        QCOMPARE(boxes.count(), 4);
        QVERIFY(!keysOf(QStringLiteral("/korbo/mixer1/autofade")).isEmpty());
        QVERIFY(!SettingsStore::instance()->contains(QStringLiteral("KEYSMAP")));
        boxes.answerNext(QMessageBox::Yes);
        f.ui().pushButtonSaveApp->click();
        QCOMPARE(boxes.last().text,
                 QStringLiteral("Are you sure you want to save the current map in the default Application settings?"));
        QVERIFY(!SettingsStore::instance()->value(QStringLiteral("KEYSMAP")).toByteArray().isEmpty());
        QCOMPARE(SettingsStore::instance()->value(QStringLiteral("OSCINPUTPORT")).toInt(), 7555);

        // "Clear map..." asks nothing.
        const QList<QAction *> clear = f.ui().toolButtonClear->menu()->actions();
        QCOMPARE(clear.size(), 3);
        QCOMPARE(clear.at(1)->text(), QStringLiteral("Clear Keyboard mapping"));
        clear.at(1)->trigger();
        QCOMPARE(boxes.count(), 5);
        QVERIFY(KeysControlManager::instance()->keysByAddress().isEmpty());
        SettingsStore::instance()->remove(QStringLiteral("KEYSMAP"));
    }

    // A new port typed into the panel's spin box: the port is bound anew
    // once, and every datagram sent to it afterwards runs its address once,
    // in order, none lost to a rebind.
    void aPortTypedInThePanelTakesEveryDatagram()
    {
        PanelFixture f;
        QVERIFY(f.start());
        // One address per datagram: values sent to one address in a burst
        // may be folded into the newest, as a fader's are.
        constexpr int Datagrams = 33;
        ControlRecorder module(&f.w.context, {ControlArgKind::Integer});
        for (int i = 0; i < Datagrams; ++i)
            module.add(QStringLiteral("/test/desk%1").arg(i));
        OSCPort *port = f.w.context.oscInputPort();
        QVERIFY(port);
        QTRY_VERIFY(!port->isSuspended());
        const LogCapture capture;

        const quint16 next = freeUdpPort();
        QSpinBox *spin = f.ui().spinBoxOSCInputPort;
        f.panel()->activateWindow();
        QTest::mouseDClick(spin, Qt::LeftButton);
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::number(next));
        QTest::keyClick(spin, Qt::Key_Return);
        QTRY_COMPARE(int(port->port()), int(next));
        const QString rebound = QStringLiteral("OSC listining now on  %1  port").arg(next);
        QTRY_VERIFY_WITH_TIMEOUT(!LogCapture::lines(rebound).isEmpty(), 10000);

        QUdpSocket out;
        for (int i = 0; i < Datagrams; ++i) {
            const QByteArray datagram = OscDatagram::oscString("/test/desk" + QByteArray::number(i))
                                      + OscDatagram::oscString(",i")
                                      + QByteArray::fromHex(QByteArray::number(i, 16).rightJustified(8, '0'));
            QCOMPARE(out.writeDatagram(datagram, QHostAddress::LocalHost, next), qint64(datagram.size()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(module.runs.size(), Datagrams, 10000);
        for (int i = 0; i < Datagrams; ++i) {
            QCOMPARE(module.runs.at(i).first, QStringLiteral("/test/desk%1").arg(i));
            QCOMPARE(module.runs.at(i).second, QVariantList{i});
        }
        QCOMPARE(LogCapture::lines(QStringLiteral("OSC listining now on")).size(), 1);
    }

    // The panel stays after the main window and its port are gone: the spin
    // box is disabled and editing it does nothing.
    void panelOutlivesTheMainWindow()
    {
        PanelFixture f;
        QVERIFY(f.start());
        QPointer<OperateSystemForm> panel = f.panel();
        delete f.w.window;
        f.w.window = nullptr;
        QVERIFY(panel);
        QVERIFY(!f.ui().spinBoxOSCInputPort->isEnabled());
        emit f.ui().spinBoxOSCInputPort->editingFinished();
        panel->hide();
        panel->show();
        QVERIFY(!f.ui().spinBoxOSCInputPort->isEnabled());
    }
};

KORBO_TEST_GL_MAIN(TstControlPanel)
#include "tst_controlpanel.moc"
