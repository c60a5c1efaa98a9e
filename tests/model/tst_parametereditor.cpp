/*
 * Checks how a parameter makes, reuses and lets go of its editor widgets. init() installs a
 * factory whose makers return FakeEditor objects, so createWidget() yields widgets that record how
 * they were made. The tests then follow the link between parameter and editor from both ends: the
 * parameter, the editor or the parent widget may go first, and the table returned by widgets(),
 * keyed by parent, has to stay correct each time. The installed factory and the list buttonsMade
 * are shared by all tests, so they are reset before each one.
 */
#include "model/IParameterWidget.h"
#include "model/Parameter.h"
#include "model/ParameterEditorFactory.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>

namespace {
// Stands in for the widget layer's editors: records how it was made.
class FakeEditor : public QWidget, public IParameterWidget
{
public:
    // The parent is used twice: QWidget takes it as owner, and IParameterWidget as the key in the
    // parameter's table. Construction alone registers the editor, which
    // replacedEditorKeepsNewRegistration() relies on.
    FakeEditor(QWidget *parent, Parameter *parameter, int kind)
        : QWidget(parent)
        , IParameterWidget(parent, parameter)
        , kind(kind)
    {
    }
    int widgetType() const override { return kind; }

    // What a button does on a user click.
    void click()
    {
        // Only the button maker fills onClicked, and calling an empty std::function throws.
        if (onClicked)
            onClicked();
    }

    int kind;
    // Set by the slider maker alone, so it stays false for the other kinds, as the rows of
    // editorByType_data() expect.
    bool integerMode = false;
    bool smallerFont = false;
    // Holds the caption of a button or the file filter of a file selector.
    QString text;
    std::function<void()> onClicked;
};

// Buttons in the order they were made. The pointers are not owned: the parent widgets delete the
// buttons, so entries left from an earlier test dangle until init() clears the list.
QList<FakeEditor *> buttonsMade;

ParameterEditorFactory fakeFactory()
{
    ParameterEditorFactory f;
    f.slider = [](QWidget *parent, Parameter *p, bool integerMode) {
        auto e = new FakeEditor(parent, p, IParameterWidget::WIDGET_SLIDER);
        e->integerMode = integerMode;
        return e;
    };
    f.flag = [](QWidget *parent, Parameter *p) { return new FakeEditor(parent, p, IParameterWidget::WIDGET_FLAG); };
    f.fileSelect = [](QWidget *parent, Parameter *p, const QString &filter) {
        auto e = new FakeEditor(parent, p, IParameterWidget::WIDGET_FILE_SELECT);
        e->text = filter;
        return e;
    };
    f.textEdit = [](QWidget *parent, Parameter *p) {
        return new FakeEditor(parent, p, IParameterWidget::WIDGET_TEXT_EDIT);
    };
    f.selector = [](QWidget *parent, Parameter *p) {
        return new FakeEditor(parent, p, IParameterWidget::WIDGET_SELECTOR);
    };
    f.colorEditor = [](QWidget *parent, Parameter *p) {
        return new FakeEditor(parent, p, IParameterWidget::WIDGET_COLOR_EDITOR);
    };
    f.panel = [](QWidget *parent, Parameter *p) { return new FakeEditor(parent, p, IParameterWidget::WIDGET_PANEL); };
    f.button = [](const QString &text, QWidget *parent, Parameter *p, bool smallerFont,
                  std::function<void()> onClicked) {
        auto e = new FakeEditor(parent, p, IParameterWidget::WIDGET_BUTTON);
        e->text = text;
        e->smallerFont = smallerFont;
        // Keeps the callable handed over by the parameter, so click() can run it later, even after
        // the parameter has been deleted.
        e->onClicked = std::move(onClicked);
        buttonsMade.append(e);
        return e;
    };
    return f;
}

// A parameter of the custom type gets its editor from this override instead of from a maker in the
// factory.
class CustomParameter : public Parameter
{
public:
    CustomParameter()
        : Parameter("Image", TYPE_CUSTOM, true, QVariant(), nullptr)
    {
    }
    IParameterWidget *createCustomWidget(QWidget *parent) override
    {
        return new FakeEditor(parent, this, IParameterWidget::WIDGET_IMAGE_PARAMETER);
    }
};
} // namespace

class TstParameterEditor : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. It is needed because
    // panelWithoutInstalledButtons() leaves an empty factory installed.
    void init()
    {
        ParameterEditorFactory::install(fakeFactory());
        buttonsMade.clear();
    }

    void editorByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("widgetType");
        QTest::addColumn<bool>("integerMode");
        // -1 means the row makes no claim about the height, and editorByType() skips the check.
        QTest::addColumn<int>("fixedHeight");
        QTest::newRow("double") << 0 << 0 << false << -1;
        QTest::newRow("int") << 1 << 0 << true << -1;
        QTest::newRow("bool") << 2 << 1 << false << 24;
        QTest::newRow("file") << 3 << 2 << false << -1;
        // Type 4, the custom one, has no row here because its editor does not come from the
        // factory; customAndUnknownTypes() covers it.
        QTest::newRow("selector") << 5 << 3 << false << -1;
        QTest::newRow("color") << 6 << 4 << false << -1;
        QTest::newRow("trigger") << 7 << 5 << false << 32;
        QTest::newRow("string") << 8 << 6 << false << -1;
        QTest::newRow("panel") << 9 << 7 << false << -1;
    }

    void editorByType()
    {
        QFETCH(int, type);
        QFETCH(int, widgetType);
        QFETCH(bool, integerMode);
        QFETCH(int, fixedHeight);
        QWidget parent;
        Parameter p("P", type, true, QVariant(0), nullptr);
        IParameterWidget *editor = p.createWidget(&parent);
        QVERIFY(editor);
        QCOMPARE(editor->widgetType(), widgetType);
        QCOMPARE(editor->widget()->parent(), &parent);
        QCOMPARE(editor->parameter(), &p);
        QCOMPARE(p.widgets().value(&parent), editor);
        if (auto fake = dynamic_cast<FakeEditor *>(editor))
            QCOMPARE(fake->integerMode, integerMode);
        if (fixedHeight > 0) {
            QCOMPARE(editor->widget()->minimumHeight(), fixedHeight);
            QCOMPARE(editor->widget()->maximumHeight(), fixedHeight);
        }
        if (type == Parameter::TYPE_FILE)
            QCOMPARE(static_cast<FakeEditor *>(editor)->text,
                     QStringLiteral("Images files (*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp "
                                    "*.svg *.ico *.tga *.wbmp)"));
        // One editor per parent; another parent gets its own.
        QCOMPARE(p.createWidget(&parent), editor);
        // Declared after p, so it is destroyed before p, while the first parent outlives p. The
        // end of this test thus runs both orders: an editor dying before its parameter, and a
        // parameter dying before its editor.
        QWidget other;
        IParameterWidget *second = p.createWidget(&other);
        QVERIFY(second && second != editor);
        QCOMPARE(p.widgets().size(), 2);
    }

    void customAndUnknownTypes()
    {
        QWidget parent;
        CustomParameter custom;
        IParameterWidget *editor = custom.createWidget(&parent);
        QVERIFY(editor);
        // The value does not fit a positive int, so widgetType() returns it as a negative number;
        // the cast brings it back to the unsigned form.
        QCOMPARE(unsigned(editor->widgetType()), 0xF0001000u);

        Parameter plainCustom("X", Parameter::TYPE_CUSTOM, true, QVariant(), nullptr);
        // Without an override of createCustomWidget() a custom parameter has no editor, and the
        // result is null.
        QCOMPARE(plainCustom.createWidget(&parent), nullptr);

        Parameter odd("Odd", 42, true, QVariant(), nullptr);
        // Has to stand before the call that logs. Qt Test also fails the test if the announced
        // message never appears.
        QTest::ignoreMessage(QtCriticalMsg, "Critical error. Not supported parameter: 42");
        QCOMPARE(odd.createWidget(&parent), nullptr);
    }

    void triggerButtonFiresEveryClick()
    {
        QWidget parent;
        int calls = 0;
        Parameter go("Go now", Parameter::TYPE_TRIGGER, true, QVariant(0), [&](const QVariant &) { ++calls; });
        auto button = static_cast<FakeEditor *>(go.createWidget(&parent));
        QCOMPARE(button->text, QStringLiteral("Go now"));
        QCOMPARE(button->widget()->maximumWidth(), 2000);
        button->click();
        button->click();
        QCOMPARE(calls, 2);
        // A click runs the callback but leaves the stored value at 0, so the second click is not
        // taken for an unchanged value.
        QCOMPARE(go.value(), QVariant(0));
    }

    void panelButtons()
    {
        QWidget parent;
        QVariantList seen;
        // The value starts as the list of captions, one button for each. After a click it is the
        // index of the pressed button, which is what toInt() reads at the end.
        Parameter panel("Presets", Parameter::TYPE_PANEL, true, QStringList{"One", "Two", "Three"},
                        [&](const QVariant &v) { seen.append(v); });
        IParameterWidget *editor = panel.createWidget(&parent);
        QVERIFY(editor);
        QCOMPARE(editor->widgetType(), int(IParameterWidget::WIDGET_PANEL));
        QCOMPARE(buttonsMade.size(), 3);
        QStringList captions;
        for (FakeEditor *b : qAsConst(buttonsMade)) {
            captions.append(b->text);
            QVERIFY(b->smallerFont);
            QCOMPARE(b->parameter(), nullptr); // panel buttons are not editors of the parameter
            QCOMPARE(b->widget()->parent(), editor->widget());
            QCOMPARE(b->widget()->maximumHeight(), 32);
            QCOMPARE(b->widget()->maximumWidth(), 500);
            QCOMPARE(b->widget()->minimumWidth(), 32);
        }
        QCOMPARE(captions, (QStringList{"One", "Two", "Three"}));
        auto layout = editor->widget()->layout();
        QCOMPARE(layout->count(), 3);
        QCOMPARE(layout->itemAt(0)->widget(), buttonsMade.at(0)->widget());
        QCOMPARE(layout->spacing(), 4);

        // The second button has index 1, counted from zero. Pressing it twice must report 1 twice,
        // although the value is the same the second time.
        buttonsMade.at(1)->click();
        buttonsMade.at(1)->click();
        QCOMPARE(seen, (QVariantList{1, 1}));
        QCOMPARE(panel.toInt(), 1);
    }

    void panelWithoutInstalledButtons()
    {
        // Only the panel maker is set. With no button maker the panel has to fall back to plain
        // QPushButton objects, which is why they can be found by that type below.
        ParameterEditorFactory onlyPanel;
        onlyPanel.panel = fakeFactory().panel;
        ParameterEditorFactory::install(onlyPanel);
        QWidget parent;
        QVariantList seen;
        // On the heap because the test deletes it while its panel is still alive.
        auto panel = new Parameter("Pick", Parameter::TYPE_PANEL, true, QStringList{"A", "B"},
                                   [&](const QVariant &v) { seen.append(v); });
        IParameterWidget *editor = panel->createWidget(&parent);
        const auto buttons = editor->widget()->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 2);
        buttons.at(0)->click();
        QCOMPARE(seen, (QVariantList{0}));
        // The parameter goes first: the panel stays, inert.
        delete panel;
        QVERIFY(editor->isDetached());
        QCOMPARE(editor->parameter(), nullptr);
        // The button still exists as a child of the panel, but its click must no longer reach the
        // deleted parameter, so seen keeps its single entry.
        buttons.at(1)->click();
        QCOMPARE(seen.size(), 1);

        // Without the widget layer no type has an editor, a panel neither.
        ParameterEditorFactory::install(ParameterEditorFactory());
        Parameter d("D", nullptr);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No editor widget available"));
        QCOMPARE(d.createWidget(&parent), nullptr);
        Parameter row("Row", Parameter::TYPE_PANEL, true, QStringList{"A"}, nullptr);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No editor widget available"));
        QCOMPARE(row.createWidget(&parent), nullptr);
    }

    void parameterDeletedBeforeEditor()
    {
        QWidget parent;
        int calls = 0;
        auto go = new Parameter("Go", Parameter::TYPE_TRIGGER, true, QVariant(0), [&](const QVariant &) { ++calls; });
        // The cast is valid because the fake factory made this editor. With two base classes it
        // also adjusts the pointer, which a reinterpret_cast would not do.
        auto button = static_cast<FakeEditor *>(go->createWidget(&parent));
        delete go;
        QVERIFY(button->isDetached());
        QCOMPARE(button->parameter(), nullptr);
        // onClicked still holds the callable it got at creation, so that callable itself has to
        // notice that the parameter is gone.
        button->click();
        QCOMPARE(calls, 0);
    }

    void parentDeletedUnregisters()
    {
        Parameter p("P", nullptr);
        auto parent = new QWidget;
        IParameterWidget *first = p.createWidget(parent);
        QVERIFY(first);
        // Deleting the parent deletes the editor as its child, and the editor then takes its entry
        // out of the table. A stale entry would be dangerous: a new widget at the same address
        // would be given a deleted editor.
        delete parent;
        QVERIFY(p.widgets().isEmpty());
        QWidget newParent;
        IParameterWidget *fresh = p.createWidget(&newParent);
        QVERIFY(fresh);
        QCOMPARE(p.widgets().value(&newParent), fresh);
    }

    void replacedEditorKeepsNewRegistration()
    {
        Parameter p("P", nullptr);
        QWidget parent;
        auto old = new FakeEditor(&parent, &p, 0);
        // The second editor for the same parent takes over the table entry while the first is
        // still alive.
        auto replacement = new FakeEditor(&parent, &p, 0);
        QCOMPARE(p.widgets().value(&parent), replacement);
        // The old editor may remove the entry only if it still points to itself. Removing by
        // parent alone would unregister the replacement.
        delete old;
        QCOMPARE(p.widgets().value(&parent), replacement);
    }

    void updateWidgetsPushesFlags()
    {
        QWidget a;
        QWidget b;
        Parameter p("P", nullptr);
        IParameterWidget *ea = p.createWidget(&a);
        IParameterWidget *eb = p.createWidget(&b);
        QVERIFY(!ea->isReadOnly());
        p.setReadOnly(true);
        p.setVisible(false);
        // Passes the current flags to the editors under both parents, and the second call below
        // has to undo them again.
        p.updateWidgets();
        for (IParameterWidget *e : {ea, eb}) {
            QVERIFY(e->isReadOnly());
            QVERIFY(!e->widget()->isEnabled());
            // The parents are never shown, so QWidget::isVisible() would be false in either state
            // and could not tell them apart.
            QVERIFY(e->isHidden());
        }
        p.setReadOnly(false);
        p.setVisible(true);
        p.updateWidgets();
        QVERIFY(!ea->isReadOnly());
        QVERIFY(!ea->isHidden());
    }

    void detachLeavesTable()
    {
        QWidget parent;
        Parameter p("P", nullptr);
        IParameterWidget *e = p.createWidget(&parent);
        // Detaching cuts the link while the widget itself lives on, so its state can still be
        // asked for and its address cannot be reused by the fresh editor.
        e->detachParameter();
        QVERIFY(p.widgets().isEmpty());
        QVERIFY(e->isDetached());
        // A fresh editor replaces the detached one for this parent.
        IParameterWidget *again = p.createWidget(&parent);
        QVERIFY(again && again != e);
    }
};

KORBO_TEST_GUI_MAIN(TstParameterEditor)
#include "tst_parametereditor.moc"
