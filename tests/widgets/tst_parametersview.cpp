// The parameters view on real editors under Xvfb: reuse of editors across
// fills, groups and their remembered state, read-only fills, and the
// editors and boxes of destroyed parameters.
#include "widgets/ParametersView.h"

#include "model/Parameter.h"
#include "widgets/ParameterEditors.h"
#include "widgets/SlideBox.h"
#include "widgets/Slider.h"

#include "tests/support/TestMain.h"

#include <QPointer>
#include <QVBoxLayout>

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
};

KORBO_TEST_GUI_MAIN(TstParametersView)
#include "tst_parametersview.moc"
