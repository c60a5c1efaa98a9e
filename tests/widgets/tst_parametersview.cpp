// The parameters view on real editors under Xvfb: reuse of editors across
// fills, groups and their remembered state, read-only fills, and the
// editors and boxes of destroyed parameters, and a value being typed
// through a fill.
#include "widgets/ParametersView.h"

#include "model/IParameterWidget.h"
#include "model/Parameter.h"
#include "widgets/LineEditWidget.h"
#include "widgets/MyDoubleSpinBox.h"
#include "widgets/ParameterEditors.h"
#include "widgets/SlideBox.h"
#include "widgets/Slider.h"
#include "widgets/TextEditWidget.h"

#include "tests/support/HandMouse.h"
#include "tests/support/TestMain.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

namespace {

void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A list of named number parameters; "!" before a name opens a group.
struct Parameters
{
    explicit Parameters(const QStringList &names)
    {
        for (QString name : names) {
            const bool opens = name.startsWith(QLatin1Char('!'));
            if (opens)
                name.remove(0, 1);
            auto p = std::make_unique<Parameter>(name, [](const QVariant &) {});
            if (opens) {
                p->setStartsGroup(true);
                p->setGroupCaption(name + QStringLiteral(" group"));
            }
            owned.push_back(std::move(p));
        }
    }
    QList<Parameter *> list() const
    {
        QList<Parameter *> l;
        for (const auto &p : owned)
            if (p)
                l << p.get();
        return l;
    }
    Parameter *at(int i) const { return owned.at(size_t(i)).get(); }
    std::vector<std::unique_ptr<Parameter>> owned;
};

QWidget *editorOf(Parameter *p, ParametersView *view)
{
    IParameterWidget *e = p->widgets().value(view);
    return e ? e->widget() : nullptr;
}

} // namespace

class TstParametersView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installParameterEditors(); }

    void anEmptyListLeavesTheQuickSetViewAndTheStretch()
    {
        ParametersView view;
        auto *quick = new QWidget(&view);
        view.setQuickSetView(quick);
        view.setParameters({}, false);
        QCOMPARE(view.contentLayout()->count(), 1);
        QVERIFY(view.contentLayout()->itemAt(0)->spacerItem());
        QCOMPARE(view.layout()->itemAt(0)->widget(), quick);
    }

    void refillingShowsTheSameEditorsInOrder()
    {
        Parameters ps({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        ps.at(1)->setVisible(false);
        ParametersView view;
        view.setParameters(ps.list(), false);
        view.show();
        QWidget *a = editorOf(ps.at(0), &view);
        QWidget *b = editorOf(ps.at(1), &view);
        QWidget *c = editorOf(ps.at(2), &view);
        QVERIFY(a && b && c);
        QCOMPARE(view.contentLayout()->itemAt(0)->widget(), a);
        QCOMPARE(view.contentLayout()->itemAt(1)->widget(), b);
        QCOMPARE(view.contentLayout()->itemAt(2)->widget(), c);
        QVERIFY(b->isHidden());
        QVERIFY(!a->isHidden());
        QCOMPARE(a->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

        // A fill without B hides it and keeps it; the next one shows it again.
        view.setParameters({ps.at(0), ps.at(2)}, false);
        QVERIFY(b->isHidden());
        ps.at(1)->setVisible(true);
        view.setParameters(ps.list(), false);
        deliverDeferredDeletes();
        QCOMPARE(editorOf(ps.at(0), &view), a);
        QCOMPARE(editorOf(ps.at(1), &view), b);
        QVERIFY(!b->isHidden());
        QCOMPARE(view.parameters(), ps.list());
    }

    void groupsOpenAsTheirParameterSays()
    {
        Parameters ps({QStringLiteral("Top"), QStringLiteral("!First"), QStringLiteral("Inside"),
                       QStringLiteral("!Second"), QStringLiteral("Last")});
        ps.at(3)->setGroupCollapsed(true);
        ParametersView view;
        view.setParameters(ps.list(), false);
        view.show();
        const QList<QWidget *> boxes = view.groupBoxes();
        QCOMPARE(boxes.size(), 2);
        // Top sits directly in the view, then the 2 px gap and the first box.
        QCOMPARE(view.contentLayout()->itemAt(0)->widget(), editorOf(ps.at(0), &view));
        QVERIFY(view.contentLayout()->itemAt(1)->spacerItem());
        QCOMPARE(view.contentLayout()->itemAt(1)->spacerItem()->sizeHint().height(), 2);
        QCOMPARE(view.contentLayout()->itemAt(2)->widget(), boxes.at(0));
        // The opening parameter's editor is the first inside its box.
        QVERIFY(boxes.at(0)->isAncestorOf(editorOf(ps.at(1), &view)));
        QVERIFY(boxes.at(0)->isAncestorOf(editorOf(ps.at(2), &view)));
        QVERIFY(boxes.at(1)->isAncestorOf(editorOf(ps.at(4), &view)));
        QVERIFY(editorOf(ps.at(2), &view)->isVisible());
        QVERIFY(!editorOf(ps.at(4), &view)->isVisible());

        // Closing the first box is remembered by its parameter.
        static_cast<SlideBox *>(boxes.at(0))->toggle();
        QVERIFY(ps.at(1)->groupCollapsed());
        view.setParameters(ps.list(), false);
        QVERIFY(!editorOf(ps.at(2), &view)->isVisible());
        deliverDeferredDeletes();
        QVERIFY(editorOf(ps.at(2), &view));
    }

    void aGroupFirstInThePanelHasNoGap()
    {
        Parameters ps({QStringLiteral("!Only"), QStringLiteral("Inside")});
        ParametersView view;
        view.setParameters(ps.list(), false);
        QCOMPARE(view.contentLayout()->itemAt(0)->widget(), view.groupBoxes().first());
    }

    void readOnlyFills()
    {
        Parameters ps({QStringLiteral("A"), QStringLiteral("B")});
        ps.at(1)->setReadOnly(true);
        ParametersView view;
        auto *quick = new QWidget(&view);
        view.setQuickSetView(quick);
        view.setParameters(ps.list(), true);
        QVERIFY(!quick->isEnabled());
        QVERIFY(!editorOf(ps.at(0), &view)->isEnabled());
        QVERIFY(!editorOf(ps.at(1), &view)->isEnabled());
        view.setParameters(ps.list(), false);
        QVERIFY(quick->isEnabled());
        QVERIFY(editorOf(ps.at(0), &view)->isEnabled());
        QVERIFY(!editorOf(ps.at(1), &view)->isEnabled());
    }

    void destroyedParametersLoseTheirEditorsAndBoxes()
    {
        Parameters ps({QStringLiteral("!Head"), QStringLiteral("Member"), QStringLiteral("Other")});
        ParametersView view;
        view.setParameters(ps.list(), false);
        view.show();
        QPointer<QWidget> headEditor = editorOf(ps.at(0), &view);
        QPointer<QWidget> box = view.groupBoxes().first();
        QPointer<QWidget> member = editorOf(ps.at(1), &view);

        // The head goes while its editor and box are on screen: both stay,
        // inert, and a toggle of the box touches nothing.
        ps.owned[0].reset();
        QVERIFY(headEditor && box);
        static_cast<SlideBox *>(box.data())->toggle();

        // The next fill deletes them, even without the parameter in its list,
        // and keeps the member's editor for its next appearance.
        view.setParameters({ps.at(2)}, false);
        deliverDeferredDeletes();
        QVERIFY(!headEditor);
        QVERIFY(!box);
        QVERIFY(member);
        QVERIFY(member->isHidden());
        view.setParameters({ps.at(1), ps.at(2)}, false);
        QCOMPARE(editorOf(ps.at(1), &view), member.data());
        QVERIFY(!member->isHidden());

        // An editor that its parameter outlived is made anew and the old
        // entry is not kept dangling.
        delete member.data();
        view.setParameters({ps.at(1), ps.at(2)}, false);
        QVERIFY(editorOf(ps.at(1), &view));
        QCOMPARE(view.keptWidgetCount(), 2);
    }

    // A value being typed into an editor of the view when the view is
    // filled again: with the same parameter, with a new one that the
    // window's finder finds at the place of the edited one (an undo made it
    // anew), or with the place gone. The keys typed after the fill go on
    // into the edit; Return sets the whole value on the parameter found;
    // when the place is gone the edit ends and nothing is set.
    void aValueTypedThroughAFill_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("typedBefore");
        QTest::addColumn<QString>("typedAfter");
        QTest::addColumn<QVariant>("expected");
        const QVariant number(0.25);
        const QVariant text(QStringLiteral("abcdef"));
        const int numberType = Parameter::TYPE_DOUBLE;
        const int textType = Parameter::TYPE_STRING;
        QTest::newRow("number, same parameter") << numberType << QStringLiteral("same") << QStringLiteral("0.2")
                                                << QStringLiteral("5") << number;
        QTest::newRow("number, made anew") << numberType << QStringLiteral("anew") << QStringLiteral("0.2")
                                           << QStringLiteral("5") << number;
        QTest::newRow("number, gone") << numberType << QStringLiteral("gone") << QStringLiteral("0.2") << QString()
                                      << QVariant();
        QTest::newRow("text, same parameter") << textType << QStringLiteral("same") << QStringLiteral("abc")
                                              << QStringLiteral("def") << text;
        QTest::newRow("text, made anew") << textType << QStringLiteral("anew") << QStringLiteral("abc")
                                         << QStringLiteral("def") << text;
        QTest::newRow("text, gone") << textType << QStringLiteral("gone") << QStringLiteral("abc") << QString()
                                    << QVariant();
    }
    void aValueTypedThroughAFill()
    {
        QFETCH(int, type);
        QFETCH(QString, event);
        QFETCH(QString, typedBefore);
        QFETCH(QString, typedAfter);
        QFETCH(QVariant, expected);
        const bool isText = type == Parameter::TYPE_STRING;
        auto make = [&] {
            auto p = std::make_unique<Parameter>(QStringLiteral("Edited"), type, true,
                                                 isText ? QVariant(QStringLiteral("start")) : QVariant(1.0),
                                                 [](const QVariant &) {});
            if (isText)
                p->setMaximum(100);
            return p;
        };
        Parameters head({QStringLiteral("!Head")});
        std::unique_ptr<Parameter> edited = make();
        std::unique_ptr<Parameter> rebuilt;
        Parameter *atPlace = edited.get();
        const IParameterWidget::FinderHook previous =
            IParameterWidget::setFinderHook([&](Parameter *) -> IParameterWidget::ParameterFinder {
                return [&](QString *gone) {
                    if (!atPlace && gone)
                        *gone = QStringLiteral("the slice is gone");
                    return atPlace;
                };
            });

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new ParametersView(&window);
        layout->addWidget(view);
        window.resize(400, 300);
        view->setParameters({head.at(0), edited.get()}, false);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QWidget *editor = editorOf(edited.get(), view);
        QVERIFY(editor);
        QTRY_VERIFY(editor->isVisible());
        auto entryOf = [&](QWidget *w) -> QWidget * {
            if (auto *textEditor = qobject_cast<TextEditWidget *>(w))
                return textEditor->lineEdit();
            auto *slider = qobject_cast<Slider *>(w);
            return slider ? slider->editor() : nullptr;
        };
        // The slider's spin box may keep the focus once hidden, when
        // nothing else of the window takes it.
        auto entryOpen = [&](QWidget *w) {
            QWidget *entry = entryOf(w);
            return entry && entry->hasFocus() && entry->isVisible();
        };
        if (isText) {
            HandMouse::click(entryOf(editor));
        } else {
            HandMouse::at(editor, QTest::MouseMove, editor->rect().center() + QPoint(3, 0));
            HandMouse::at(editor, QTest::MouseDClick, editor->rect().center(), Qt::LeftButton);
        }
        QTRY_VERIFY(entryOpen(editor));
        QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : typedBefore)
            QTest::keyClick(window.windowHandle(), c.toLatin1());

        QList<Parameter *> refill{head.at(0)};
        if (event == QLatin1String("same")) {
            refill << edited.get();
        } else if (event == QLatin1String("anew")) {
            rebuilt = make();
            atPlace = rebuilt.get();
            edited.reset();
            refill << rebuilt.get();
        } else {
            // The place is gone; the old parameter may still live a moment
            // (its item goes later): it gets nothing either.
            atPlace = nullptr;
        }
        view->setParameters(refill, false);
        if (event == QLatin1String("gone")) {
            QTRY_VERIFY(!entryOpen(editor));
            QCOMPARE(edited->value(), isText ? QVariant(QStringLiteral("start")) : QVariant(1.0));
            QCOMPARE(head.at(0)->toDouble(), 0.0);
            IParameterWidget::setFinderHook(previous);
            return;
        }
        Parameter *target = refill.last();
        QWidget *taken = editorOf(target, view);
        QVERIFY(taken);
        QVERIFY(entryOpen(taken));
        for (const QChar c : typedAfter)
            QTest::keyClick(window.windowHandle(), c.toLatin1());
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!entryOpen(taken));
        QCOMPARE(target->value(), expected);
        QCOMPARE(head.at(0)->toDouble(), 0.0);
        IParameterWidget::setFinderHook(previous);
    }
};

KORBO_TEST_GUI_MAIN(TstParametersView)
#include "tst_parametersview.moc"
