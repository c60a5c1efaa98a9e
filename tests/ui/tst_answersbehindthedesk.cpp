// Answers given in the real main window while the control desk acts behind
// them over UDP: names typed, and the explorer's removal confirmed.
//
// The name of an item typed into its row of the project explorer: the
// desk's undo rebuilds every item as a new object under its id; the edit
// stays open through it, the keys typed after it go on into the same edit,
// and the name goes to the item of the row's id as it is now. An undo that
// takes the item itself away ends the edit: nothing is renamed, and the
// status bar says why. The name of a new snapshot: an undo that changes the
// snapshot list leaves the name being typed alone; a project loaded
// meanwhile gets no snapshot, and the status bar says why. A value typed
// into a parameter's entry in the panel: the desk's undo or redo behind it
// leaves the entry open with what was typed, and the value confirmed goes
// to the slice of the same id as it is now, as one undo step; an undo that
// takes the slice away sets nothing, and the status bar says why.
#include "control/OSCPort.h"
#include "model/Parameter.h"
#include "model/ProjectSnapshots.h"
#include "ui/ProjectExplorer.h"
#include "ui/ProjectExplorerItem.h"
#include "ui/SnapshotSelector.h"
#include "widgets/LineEditWidget.h"
#include "widgets/MyDoubleSpinBox.h"
#include "widgets/ParametersView.h"
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"
#include "widgets/Slider.h"

#include "tests/support/OscDatagram.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QScrollArea>
#include <QStatusBar>
#include <QUdpSocket>

namespace {

QPolygonF square(double x0, double y0, double side)
{
    return QPolygonF(QVector<QPointF>{QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0),
                                      QPointF(x0, y0)});
}

// Generous against a machine busy with other tests; only a failure waits it out.
constexpr int ActPatienceMs = 10000;

} // namespace

class TstAnswersBehindTheDesk : public QObject, public ToolWindow
{
    Q_OBJECT
    QUdpSocket m_sender;
    QTemporaryDir m_dir;

    void send(const QByteArray &address, const QVariant &value = QVariant())
    {
        m_sender.writeDatagram(OscDatagram::oscMessage(address, value), QHostAddress::LocalHost,
                               context().oscInputPort()->port());
    }
    Area *sliceById(int id) const { return qobject_cast<Area *>(project->primitiveById(id)); }
    // The address of a slice's opacity, as the control addresses number the slices.
    QByteArray opacityAddress(int id) const
    {
        int number = 0;
        for (MapPrimitive *item : project->orderedPrimitives(false)) {
            if (item->flags() & Element::SliceFlag) {
                ++number;
                if (item->id() == id)
                    break;
            }
        }
        return "/korbo/project/slice" + QByteArray::number(number) + "/opacity";
    }
    ProjectExplorerItem *rowOf(int id) const { return window()->explorer()->items().value(id); }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window()->windowHandle(), c.toLatin1());
    }
    static Parameter *colourValue(Area *slice, const QString &name)
    {
        for (Parameter *p : slice->colourParameters()) {
            if (p->name() == name)
                return p;
        }
        return nullptr;
    }
    // Every slice's colour values by its id.
    QMap<int, QVector<double>> colourValues() const
    {
        QMap<int, QVector<double>> values;
        for (Area *slice : project->areas()) {
            for (Parameter *p : slice->colourParameters())
                values[slice->id()] << p->realValue();
        }
        return values;
    }
    // The parameter's slider in the tool's settings tab, shown and in sight
    // (the tab is filled again a moment after the current item changes).
    Slider *shownSliderOf(Parameter *parameter)
    {
        QTabWidget *tabs = window()->settingsTabs();
        tabs->setCurrentIndex(2);
        auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(2));
        Slider *found = nullptr;
        (void)ProgressWait::waitFor(
            [&] {
                IParameterWidget *editor = parameter->widgets().value(tools->toolParametersView());
                found = editor ? qobject_cast<Slider *>(editor->widget()) : nullptr;
                return found && found->isVisible();
            },
            ActPatienceMs);
        if (found && scroll) {
            scroll->ensureWidgetVisible(found);
            QCoreApplication::processEvents();
        }
        return found;
    }

private slots:
    void initTestCase() { QVERIFY(startWindow()); }
    void cleanupTestCase() { closeWindow(); }

    void anUndoBehindTheNameEditor_data()
    {
        QTest::addColumn<bool>("itemGoes");
        QTest::newRow("undo of another slice's opacity") << false;
        QTest::newRow("undo of the slice's own add") << true;
    }
    void anUndoBehindTheNameEditor()
    {
        QFETCH(bool, itemGoes);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        Area *first = project->areas().value(0);
        QVERIFY(first);
        first->setName(QStringLiteral("First"));
        makeCurrent(first);
        settleState();
        const int firstId = first->id();
        // The newest edit, which the desk's undo takes back: the opacity of
        // the first slice, or the add of the slice being renamed.
        Area *renamed = nullptr;
        if (itemGoes) {
            renamed = addSlice(square(0.6, 0.6, 0.3));
        } else {
            renamed = addSlice(square(0.6, 0.6, 0.3));
            settleState();
            send(opacityAddress(firstId), 0.4);
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 0.4) < 1e-4,
                                     ActPatienceMs);
        }
        QVERIFY(renamed);
        const int renamedId = renamed->id();
        const QString oldName = renamed->name();
        makeCurrent(renamed);
        settleState();
        window()->statusBar()->clearMessage();

        QTRY_VERIFY(rowOf(renamedId));
        ProjectExplorerItem *row = rowOf(renamedId);
        window()->activateWindow();
        QTRY_VERIFY(window()->isActiveWindow());
        // The pointer's own enter depends on which window lies on top of the
        // display other tests share: the row is handed its enter directly.
        QEnterEvent enter(QPointF(100, 20), QPointF(row->mapTo(row->window(), QPoint(100, 20))),
                          QPointF(row->mapToGlobal(QPoint(100, 20))));
        QApplication::sendEvent(row, &enter);
        QTRY_VERIFY(row->editNameButton()->isVisible());
        QTest::mouseClick(row->editNameButton(), Qt::LeftButton);
        LineEditWidget *editor = row->nameEditor();
        QTRY_VERIFY(editor->isVisible() && editor->hasFocus());
        type(QStringLiteral("Ren"));
        QTRY_COMPARE(editor->text(), QStringLiteral("Ren"));

        const QPointer<Area> before(renamed);
        send("/korbo/project/undo");
        if (itemGoes) {
            QTRY_VERIFY_WITH_TIMEOUT(!before && !sliceById(renamedId), ActPatienceMs);
            QTRY_VERIFY(!rowOf(renamedId));
            for (Area *slice : project->areas())
                QVERIFY2(!slice->name().startsWith(QLatin1String("Ren")), qPrintable(slice->name()));
            const QString status = window()->statusBar()->currentMessage();
            QVERIFY2(status.contains(oldName) && status.contains(QLatin1String("nothing was renamed")),
                     qPrintable(status));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!before && sliceById(firstId)
                                     && qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 1.0) < 1e-4,
                                 ActPatienceMs);
        // The rows have followed the rebuilt project.
        QTRY_VERIFY(rowOf(renamedId) && rowOf(renamedId)->element() == sliceById(renamedId));
        QCOMPARE(rowOf(renamedId), row);

        type(QStringLiteral("amed"));
        QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!editor->isVisible());
        QCOMPARE(sliceById(renamedId)->name(), QStringLiteral("Renamed"));
        QCOMPARE(sliceById(firstId)->name(), QStringLiteral("First"));
        QCOMPARE(row->shownName(), QStringLiteral("Renamed"));
    }

    void aNewSnapshotNameBehindTheDesk_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("undo of another snapshot's add") << QStringLiteral("undo");
        QTest::newRow("another project loaded") << QStringLiteral("load");
    }
    void aNewSnapshotNameBehindTheDesk()
    {
        QFETCH(QString, event);
        const bool load = event == QLatin1String("load");
        auto *selector = window()->findChild<SnapshotSelector *>();
        QVERIFY(selector);
        LineEditWidget *field = selector->nameEdit();
        makeCurrent(project->areas().value(0));
        settleState();
        // The file loaded behind the field: this project as it is now, under
        // an identity of its own once the project is made anew below.
        const QString file = load ? saveProject(m_dir) : QString();
        if (load) {
            QVERIFY(!file.isEmpty());
            project->newDefault();
            QTRY_VERIFY(!project->areas().isEmpty());
            makeCurrent(project->areas().value(0));
            settleState();
        }
        const QUuid opened = project->projectId();
        window()->activateWindow();
        QTRY_VERIFY(window()->isActiveWindow());

        // The snapshot whose add the desk's undo takes back.
        const QString earlier = QStringLiteral("Earlier %1").arg(event);
        project->markHistoryBoundary();
        QTest::mouseClick(selector->addButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        QTRY_VERIFY(field->isVisible() && field->hasFocus());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        type(earlier);
        QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
        ProjectSnapshots *snapshots = ProjectSnapshots::of(project);
        QTRY_VERIFY(snapshots->hasSnapshotNamed(earlier));
        settleState();
        window()->statusBar()->clearMessage();

        const QString name = QStringLiteral("Stage %1").arg(event);
        project->markHistoryBoundary();
        QTest::mouseClick(selector->addButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        QTRY_VERIFY(field->isVisible() && field->hasFocus());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        type(name.left(3));
        if (load) {
            // As a remote command loads it, whatever the keys do.
            QVERIFY(project->loadFromFile(file, false));
            QVERIFY(project->projectId() != opened);
        } else {
            send("/korbo/project/undo");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!snapshots->hasSnapshotNamed(earlier), ActPatienceMs);
        // What a rebuild of the list may do to the field is done.
        QTRY_COMPARE(selector->text(), snapshots->currentSnapshotName());
        QCOMPARE(field->text(), name.left(3));
        type(name.mid(3));
        QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!field->isVisible());

        QCOMPARE(snapshots->hasSnapshotNamed(name), !load);
        const QString status = window()->statusBar()->currentMessage();
        if (load)
            QVERIFY2(status.contains(name) && status.contains(QLatin1String("no snapshot was made")),
                     qPrintable(status));
        else
            QVERIFY2(status.isEmpty(), qPrintable(status));
    }

    // The operator types a value into the entry of a slider of the current
    // slice in the panel, the desk's undo or redo rebuilds every slice
    // behind it, the operator types on and presses Return.
    void aValueTypedBehindTheDesk_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typedBefore");
        QTest::addColumn<QString>("typedAfter");
        QTest::addColumn<double>("expected");
        QTest::newRow("undo of another slice's opacity, into the opacity")
            << QStringLiteral("undo") << QStringLiteral("Opacity") << QStringLiteral("0.2") << QStringLiteral("5") << 0.25;
        QTest::newRow("redo of another slice's opacity, into the gamma")
            << QStringLiteral("redo") << QStringLiteral("Gamma") << QStringLiteral("1.") << QStringLiteral("75")
            << 1.75;
        QTest::newRow("undo of the slice's own add, into the opacity")
            << QStringLiteral("undo away") << QStringLiteral("Opacity") << QStringLiteral("0.2") << QString()
            << 0.0;
    }
    void aValueTypedBehindTheDesk()
    {
        QFETCH(QString, event);
        QFETCH(QString, name);
        QFETCH(QString, typedBefore);
        QFETCH(QString, typedAfter);
        QFETCH(double, expected);
        const bool away = event == QLatin1String("undo away");
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        Area *first = project->areas().value(0);
        QVERIFY(first);
        first->opacityParameter()->setDoubleValue(1.0);
        makeCurrent(first);
        settleState();
        const int firstId = first->id();
        // The newest edit, which the desk's undo takes back or its redo
        // makes again: the opacity of the first slice, or the add of the
        // slice typed into.
        Area *typedInto = addSlice(square(0.6, 0.6, 0.3));
        QVERIFY(typedInto);
        const int typedId = typedInto->id();
        makeCurrent(typedInto);
        settleState();
        double firstOpacity = 1.0;
        if (!away) {
            send(opacityAddress(firstId), 0.4);
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 0.4) < 1e-4,
                                     ActPatienceMs);
            settleState();
            if (event == QLatin1String("redo")) {
                const QPointer<Area> undone(sliceById(firstId));
                window()->form()->actionUndo->trigger();
                QTRY_VERIFY_WITH_TIMEOUT(!undone && sliceById(firstId), ActPatienceMs);
                QCOMPARE(sliceById(firstId)->opacityParameter()->normalizedValue(), 1.0);
                firstOpacity = 0.4;
            }
        }
        typedInto = sliceById(typedId);
        QVERIFY(typedInto);
        QCOMPARE(project->currentPrimitive(), typedInto);
        click(toolButton("COLOR"));
        QTRY_COMPARE(tools->currentTool(), tools->toolById(QStringLiteral("COLOR")));
        Parameter *parameter = colourValue(typedInto, name);
        QVERIFY(parameter);
        const double start = parameter->realValue();
        const QMap<int, QVector<double>> valuesBefore = colourValues();
        window()->statusBar()->clearMessage();

        window()->activateWindow();
        QTRY_VERIFY(window()->isActiveWindow());
        const QPointer<Slider> slider(shownSliderOf(parameter));
        QVERIFY(slider);
        mouseAt(QTest::MouseMove, slider->mapTo(window(), slider->rect().center() + QPoint(3, 0)), Qt::NoButton);
        mouseAt(QTest::MouseDClick, slider->mapTo(window(), slider->rect().center()), Qt::LeftButton);
        QTRY_VERIFY(slider->editor()->isVisible() && slider->editor()->hasFocus());
        QTest::keyClick(window()->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        type(typedBefore);
        QTRY_COMPARE(slider->editor()->text(), typedBefore);

        const QPointer<Area> before(typedInto);
        send(event == QLatin1String("redo") ? "/korbo/project/redo" : "/korbo/project/undo");
        if (away) {
            QTRY_VERIFY_WITH_TIMEOUT(!before && !sliceById(typedId), ActPatienceMs);
            // The panel has followed: the slice's editor has gone with it.
            QTRY_VERIFY(!slider);
            QMap<int, QVector<double>> expectedValues = valuesBefore;
            expectedValues.remove(typedId);
            QCOMPARE(colourValues(), expectedValues);
            const QString status = window()->statusBar()->currentMessage();
            QVERIFY2(status.contains(name) && status.contains(typedBefore)
                         && status.contains(QLatin1String("no longer in the project")),
                     qPrintable(status));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!before && sliceById(typedId) && sliceById(firstId)
                                     && qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - firstOpacity)
                                         < 1e-4,
                                 ActPatienceMs);
        type(typedAfter);
        QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
        QTRY_COMPARE(colourValue(sliceById(typedId), name)->realValue(), expected);
        QVERIFY(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - firstOpacity) < 1e-4);
        QVERIFY2(window()->statusBar()->currentMessage().isEmpty(),
                 qPrintable(window()->statusBar()->currentMessage()));

        // One step takes the typed value back, and nothing else.
        const QPointer<Area> typed(sliceById(typedId));
        QTest::keyClick(window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!typed && sliceById(typedId), ActPatienceMs);
        QCOMPARE(colourValue(sliceById(typedId), name)->realValue(), start);
        QVERIFY(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - firstOpacity) < 1e-4);
    }

    // The removal confirmed in the explorer's "OK?" is for the items selected
    // when it was asked: the desk's select next behind it, or its undo
    // that rebuilds every item, leaves them the ones removed. Items gone
    // meanwhile are not replaced by others: nothing is removed, and the
    // status bar says why.
    void aRemovalConfirmedBehindTheDesk_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("select next") << QStringLiteral("select next");
        QTest::newRow("undo of another slice's opacity") << QStringLiteral("undo");
        QTest::newRow("undo of the slice's own add") << QStringLiteral("undo away");
    }
    void aRemovalConfirmedBehindTheDesk()
    {
        QFETCH(QString, event);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        Area *first = project->areas().value(0);
        QVERIFY(first);
        makeCurrent(first);
        settleState();
        const int firstId = first->id();
        Area *asked = addSlice(square(0.6, 0.6, 0.3));
        QVERIFY(asked);
        // A third slice, above the one asked about: select next makes it current.
        Area *other = addSlice(square(0.1, 0.6, 0.3));
        QVERIFY(other);
        const int otherId = other->id();
        if (event == QLatin1String("undo away")) {
            project->deletePrimitives({otherId});
            settleState();
            makeCurrent(first);
            settleState();
            asked = addSlice(square(0.6, 0.6, 0.3));
            QVERIFY(asked);
        } else if (event == QLatin1String("undo")) {
            settleState();
            send(opacityAddress(firstId), 0.4);
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 0.4) < 1e-4,
                                     ActPatienceMs);
        }
        const int removedId = asked->id();
        makeCurrent(asked);
        settleState();
        window()->statusBar()->clearMessage();
        const int countBefore = project->primitiveCount();

        ProjectExplorer *explorer = window()->explorer();
        window()->activateWindow();
        QTRY_VERIFY(window()->isActiveWindow());
        QTest::keyClick(window()->windowHandle(), Qt::Key_Backspace, Qt::ControlModifier);
        QTRY_VERIFY(explorer->removeButton()->popup()->isVisible());

        const QPointer<Area> before(asked);
        if (event == QLatin1String("select next")) {
            send("/korbo/project/selectnext");
            QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() && project->currentPrimitive()->id() != removedId,
                                     ActPatienceMs);
        } else {
            send("/korbo/project/undo");
            QTRY_VERIFY_WITH_TIMEOUT(!before, ActPatienceMs);
        }
        QVERIFY(explorer->removeButton()->popup()->isVisible());
        QTest::mouseClick(explorer->confirmRemoveButton(), Qt::LeftButton);

        if (event == QLatin1String("undo away")) {
            QTRY_VERIFY(!explorer->removeButton()->popup()->isVisible());
            QCOMPARE(project->primitiveCount(), countBefore - 1);
            QVERIFY(sliceById(firstId));
            const QString status = window()->statusBar()->currentMessage();
            QVERIFY2(status.contains(QLatin1String("nothing was removed")), qPrintable(status));
            return;
        }
        QTRY_COMPARE(project->primitiveCount(), countBefore - 1);
        QVERIFY(!sliceById(removedId));
        QVERIFY(sliceById(firstId));
        QVERIFY(sliceById(otherId));
    }
};

KORBO_TEST_GUI_MAIN(TstAnswersBehindTheDesk)
#include "tst_answersbehindthedesk.moc"
