// Answers given in the real main window while the control desk acts behind
// them over UDP: names typed, the explorer's removal confirmed, entries
// chosen in the Source and Edit menus of the menu bar, and values typed
// into the panel.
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
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/ProjectSnapshots.h"
#include "ui/ProjectExplorer.h"
#include "ui/MainWindowForm.h"
#include "ui/ProjectExplorerItem.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/SnapshotSelector.h"
#include "widgets/LineEditWidget.h"
#include "widgets/MyDoubleSpinBox.h"
#include "widgets/ParametersView.h"
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"
#include "widgets/Slider.h"

#include "tests/support/DeskOverUdp.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QUdpSocket>

#include <functional>

namespace {

QPolygonF square(double x0, double y0, double side)
{
    return QPolygonF(QVector<QPointF>{QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0),
                                      QPointF(x0, y0)});
}

// Generous against a machine busy with other tests; only a failure waits it out.
constexpr int ActPatienceMs = 10000;

// The entry of a menu whose shown text (without the keys after a tab) is text.
QAction *entryOf(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator()
            && action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == text)
            return action;
    }
    return nullptr;
}

bool isOpen(QMenu *menu)
{
    return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
}

// A hand on an open menu's entry: the pointer comes to it, rests, clicks.
void clickEntry(QMenu *menu, QAction *action)
{
    const QPoint at = menu->actionGeometry(action).center();
    QTest::mouseMove(menu, at + QPoint(0, 2));
    QTest::qWait(40);
    QTest::mouseMove(menu, at);
    QTest::qWait(40);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
}

QString sourceKey(const Area *slice)
{
    const AreaSource *source = slice ? slice->source() : nullptr;
    return source ? source->path() + QLatin1Char('|') + source->id() : QString();
}

} // namespace

class TstAnswersBehindTheDesk : public QObject, public ToolWindow
{
    Q_OBJECT
    DeskOverUdp m_sender;
    QTemporaryDir m_dir;

    void send(const QByteArray &address, const QVariant &value = QVariant()) { m_sender.send(context(), address, value); }
    Area *sliceById(int id) const { return DeskOverUdp::sliceById(project, id); }
    QByteArray opacityAddress(int id) const { return DeskOverUdp::opacityAddress(project, id); }
    SourcesFactory *factory() const { return context().sourcesFactory(); }
    // A menu of the menu bar opened by a click on its title, as a hand opens
    // it (clicked again when a bar that counted it as just closed did not).
    bool openMenu(QMenu *menu)
    {
        QMenuBar *bar = window()->form()->menuBar;
        const QPoint title = bar->actionGeometry(menu->menuAction()).center();
        QTest::mouseMove(bar, title);
        QTest::qWait(40);
        for (int attempt = 0; attempt < 5 && !isOpen(menu); ++attempt) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, title);
            if (ProgressWait::waitFor([menu] { return isOpen(menu); }, 2000))
                break;
        }
        return isOpen(menu);
    }
    // Three slices: the first, the one the menu is opened for (current,
    // alone selected) and one above it, which the desk's select next makes
    // current. dress gives them what the test needs before the state is
    // taken. The newest edit, which the desk's undo takes back, is the
    // opacity of the first slice ("undo") or the add of the asked slice
    // ("undo away": a slice added anew after the state of the three).
    struct Three
    {
        int firstId = -1;
        int askedId = -1;
        int otherId = -1;
    };
    Three threeSlices(const QString &event, const std::function<void(Area *, Area *, Area *)> &dress)
    {
        Three three;
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        Area *first = project->areas().value(0);
        // What an earlier row left on it is undone.
        if (first)
            first->setLockedWithLinked(false);
        makeCurrent(first);
        settleState();
        Area *asked = addSlice(square(0.6, 0.6, 0.3));
        Area *other = addSlice(square(0.1, 0.6, 0.3));
        if (!first || !asked || !other)
            return three;
        dress(first, asked, other);
        three.firstId = first->id();
        three.otherId = other->id();
        settleState();
        if (event == QLatin1String("undo away")) {
            asked = addSlice(square(0.6, 0.6, 0.3));
        } else if (event == QLatin1String("undo")) {
            send(opacityAddress(three.firstId), 0.4);
            if (!ProgressWait::waitFor(
                    [&] { return qAbs(sliceById(three.firstId)->opacityParameter()->normalizedValue() - 0.4) < 1e-4; },
                    ActPatienceMs))
                return three;
        }
        three.askedId = asked->id();
        makeCurrent(asked);
        settleState();
        window()->statusBar()->clearMessage();
        window()->activateWindow();
        if (!ProgressWait::waitFor([this] { return window()->isActiveWindow(); }, ActPatienceMs))
            three.askedId = -1;
        return three;
    }
    // The desk behind the open menu: select next, or the undo, which
    // rebuilds every slice (and takes the asked one away for "undo away").
    void deskActsBehind(const QString &event, int askedId)
    {
        const QPointer<Area> askedBefore(sliceById(askedId));
        if (event == QLatin1String("select next")) {
            send("/korbo/project/selectnext");
            QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() && project->currentPrimitive()->id() != askedId,
                                     ActPatienceMs);
        } else {
            send("/korbo/project/undo");
            QTRY_VERIFY_WITH_TIMEOUT(!askedBefore, ActPatienceMs);
            QCOMPARE(sliceById(askedId) != nullptr, event == QLatin1String("undo"));
        }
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

    // An entry of the Source menu is for the slices selected when the menu
    // opened: the desk's select next behind the open menu, or its undo of
    // another edit that rebuilds every slice, leaves them the ones that take
    // the source, never the slice selected meanwhile. When the desk's undo
    // takes the slice away, nothing takes the source and the status bar
    // says why.
    void aSourceMenuEntryBehindTheDesk_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("event");
        for (const char *entry : {"None", "Color", "existing", "Image"}) {
            for (const char *event : {"select next", "undo", "undo away"})
                QTest::addRow("%s, %s", entry, event) << QString::fromLatin1(entry) << QString::fromLatin1(event);
        }
    }
    void aSourceMenuEntryBehindTheDesk()
    {
        QFETCH(QString, entry);
        QFETCH(QString, event);
        // The source every slice shows before the menu opens, and the one
        // the menu offers among the existing sources (the first slice shows
        // it, so that it stays in the project).
        const QString id = QUuid::createUuid().toString();
        AreaSource *before =
            factory()->createAndLoadSource(SourceKinds::Color, QStringLiteral("COLORGEN"), id, {});
        QVERIFY(before);
        const QString picture = m_dir.filePath(QStringLiteral("offered-%1.png").arg(QTest::currentDataTag())
                                                   .replace(QLatin1Char(' '), QLatin1Char('-'))
                                                   .remove(QLatin1Char(',')));
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        AreaSource *offered = factory()->createAndLoadSource(SourceKinds::Image, picture, QString(), {});
        QVERIFY(offered);
        const Three three = threeSlices(event, [&](Area *first, Area *asked, Area *other) {
            first->setSource(offered);
            asked->setSource(before);
            other->setSource(before);
        });
        const int firstId = three.firstId;
        const int askedId = three.askedId;
        const int otherId = three.otherId;
        QVERIFY(askedId >= 0);
        const QString offeredKey = sourceKey(sliceById(firstId));
        const QString beforeKey = sourceKey(sliceById(otherId));

        QMenu *menu = window()->form()->menuSources;
        QVERIFY(openMenu(menu));
        deskActsBehind(event, askedId);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(isOpen(menu));

        // "Image" asks for the file: the picker is answered with this one.
        const QString chosen = m_dir.filePath(QStringLiteral("chosen-%1.png").arg(QTest::currentDataTag())
                                                  .replace(QLatin1Char(' '), QLatin1Char('-'))
                                                  .remove(QLatin1Char(',')));
        QVERIFY(image.save(chosen));
        const ModalWatch watch([&](QWidget *shown) {
            if (auto *dialog = qobject_cast<QFileDialog *>(shown))
                answerFileDialog(dialog, chosen);
            else if (auto *other = qobject_cast<QDialog *>(shown))
                other->reject();
        });
        if (entry == QLatin1String("existing")) {
            QMenu *existing = window()->existingSourcesMenu();
            clickEntry(menu, existing->menuAction());
            QTRY_VERIFY(isOpen(existing));
            QAction *offeredEntry = entryOf(existing, offered->caption());
            QVERIFY2(offeredEntry, qPrintable(offered->caption()));
            clickEntry(existing, offeredEntry);
        } else {
            QAction *action = entryOf(menu, entry);
            QVERIFY2(action, qPrintable(entry));
            clickEntry(menu, action);
        }
        QTRY_VERIFY(!isOpen(menu));
        if (entry == QLatin1String("Image") && event != QLatin1String("undo away"))
            QTRY_VERIFY_WITH_TIMEOUT(sourceKey(sliceById(askedId)).startsWith(chosen + QLatin1Char('|')),
                                     ActPatienceMs);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        waitForHistory();

        QCOMPARE(sourceKey(sliceById(otherId)), beforeKey);
        QCOMPARE(sourceKey(sliceById(firstId)), offeredKey);
        if (event == QLatin1String("undo away")) {
            QVERIFY(!sliceById(askedId));
            const QString status = window()->statusBar()->currentMessage();
            QVERIFY2(status.contains(QLatin1String("no longer in the project")), qPrintable(status));
            return;
        }
        const QString now = sourceKey(sliceById(askedId));
        if (entry == QLatin1String("None"))
            QVERIFY2(now != beforeKey && !now.startsWith(QLatin1String("COLORGEN")), qPrintable(now));
        else if (entry == QLatin1String("Image"))
            QVERIFY2(now.startsWith(chosen + QLatin1Char('|')), qPrintable(now));
        else if (entry == QLatin1String("Color"))
            QVERIFY2(now != beforeKey && now.startsWith(QLatin1String("COLORGEN|")), qPrintable(now));
        else
            QCOMPARE(now, offeredKey);
    }

    // The same for the Edit menu's commands on the selection: the item the
    // menu was opened for is locked or grouped, never the one selected
    // meanwhile; when it is gone nothing is done and the status bar says why.
    void anEditMenuEntryBehindTheDesk_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("event");
        for (const char *entry : {"Lock/Unlock", "Group"}) {
            for (const char *event : {"select next", "undo", "undo away"})
                QTest::addRow("%s, %s", entry, event) << QString::fromLatin1(entry) << QString::fromLatin1(event);
        }
    }
    void anEditMenuEntryBehindTheDesk()
    {
        QFETCH(QString, entry);
        QFETCH(QString, event);
        // Groups of earlier rows go first.
        for (MapPrimitive *item : project->orderedPrimitives(false)) {
            if (!(item->flags() & Element::SliceFlag))
                project->deletePrimitive(item);
        }
        const Three three = threeSlices(event, [](Area *, Area *, Area *) {});
        QVERIFY(three.askedId >= 0);

        QMenu *menu = window()->form()->menuEdit;
        QVERIFY(openMenu(menu));
        deskActsBehind(event, three.askedId);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(isOpen(menu));
        const int countBefore = project->primitiveCount();
        QAction *action = entryOf(menu, entry);
        QVERIFY2(action, qPrintable(entry));
        clickEntry(menu, action);
        QTRY_VERIFY(!isOpen(menu));
        waitForHistory();

        for (int id : {three.otherId, three.firstId}) {
            QVERIFY(!sliceById(id)->isLocked());
            QVERIFY(!sliceById(id)->parentGroup());
        }
        if (event == QLatin1String("undo away")) {
            QVERIFY(!sliceById(three.askedId));
            QCOMPARE(project->primitiveCount(), countBefore);
            const QString status = window()->statusBar()->currentMessage();
            QVERIFY2(status.contains(QLatin1String("no longer in the project")), qPrintable(status));
            return;
        }
        Area *asked = sliceById(three.askedId);
        if (entry == QLatin1String("Group")) {
            QVERIFY(asked->parentGroup());
            QCOMPARE(project->primitiveCount(), countBefore + 1);
        } else {
            QVERIFY(asked->isLocked());
            // Unlocked again for the next row.
            asked->setLockedWithLinked(false);
        }
    }
};

KORBO_TEST_GUI_MAIN(TstAnswersBehindTheDesk)
#include "tst_answersbehindthedesk.moc"
