// Undo and redo across snapshot switches, in the real main window: snapshots
// made and chosen with the selector above the canvas, a slice's corner
// dragged on the canvas, Ctrl+Z and Ctrl+Shift+Z. After every action the
// project is saved and the file read back: which snapshot is current, which
// snapshots exist, and where the slice's corner is in each of them (the
// current one in the file's items, the others in their stored states) must
// be what a plain model of the history says: every change of the snapshots
// or of the items is one step, and an undo or redo brings back the whole
// step, never one snapshot's items into another. An undo that brings back
// what a slice showed brings back its media too, even when the step it
// undoes let that media go. On a master (the network in a network namespace
// of this process), what the network does to the snapshots is no step of
// the operator's.
#include "ui/SnapshotSelector.h"

#include "app/FileDialogs.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkStartup.h"
#include "network/ProjectSync.h"
#include "ui/SnapshotUIItem.h"
#include "widgets/LineEditWidget.h"
#include "widgets/PopupWindow.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/SavedProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"

#include <QDataStream>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>

#include <sched.h>

#include <optional>

namespace {

QPolygonF mapSquare(double x0, double y0, double w)
{
    return QPolygonF({QPointF(x0, y0 + w), QPointF(x0 + w, y0 + w), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

// What the project holds at one point of its history, as the operator sees
// it: the current snapshot, and where the slice's first corner is in each
// snapshot (the current one's is the live corner; a snapshot never stored
// holds nothing).
struct Point
{
    QString current;
    QMap<QString, std::optional<QPointF>> stored;
    QPointF live;
};

// The history as the operator expects it: each action a step; an undo or
// redo moves between whole steps.
struct Model
{
    QList<Point> steps;
    int at = 0;

    Point now() const { return steps.at(at); }
    void step(const Point &p)
    {
        steps = steps.mid(0, at + 1);
        steps.append(p);
        at = steps.size() - 1;
    }
    void create(const QString &name)
    {
        Point p = now();
        p.stored[p.current] = p.live;
        p.stored[name] = std::nullopt;
        p.current = name;
        step(p);
    }
    void select(const QString &name)
    {
        Point p = now();
        p.stored[p.current] = p.live;
        p.current = name;
        if (p.stored.value(name))
            p.live = *p.stored.value(name);
        step(p);
    }
    void remove(const QString &name)
    {
        Point p = now();
        if (p.current == name) {
            p.current = QStringLiteral("Base");
            if (p.stored.value(p.current))
                p.live = *p.stored.value(p.current);
        }
        p.stored.remove(name);
        step(p);
    }
    void drag(const QPointF &live)
    {
        Point p = now();
        p.live = live;
        step(p);
    }
    void undo() { at = qMax(0, at - 1); }
    void redo() { at = qMin(int(steps.size()) - 1, at + 1); }
};

QString describe(const Point &p)
{
    QStringList parts{QStringLiteral("current ") + p.current,
                      QStringLiteral("live %1,%2").arg(p.live.x(), 0, 'f', 4).arg(p.live.y(), 0, 'f', 4)};
    for (auto it = p.stored.cbegin(); it != p.stored.cend(); ++it) {
        if (it.key() == p.current)
            parts << it.key() + QStringLiteral(" (current)");
        else if (!it.value())
            parts << it.key() + QStringLiteral(" empty");
        else
            parts << it.key() + QStringLiteral(" %1,%2").arg(it.value()->x(), 0, 'f', 4).arg(it.value()->y(), 0, 'f', 4);
    }
    return parts.join(QStringLiteral("; "));
}

bool near(const QPointF &a, const QPointF &b)
{
    return QLineF(a, b).length() < 1e-6;
}

} // namespace

class TstSnapshotUndo : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_saves = 0;
    FileDialogExecHook m_previousDialogs;
    bool m_ownNetwork = false;
    QString m_fileToChoose; // what the next file dialog is answered with

    HistoryStack *history() const { return ProjectHistory::stackOf(project); }
    SnapshotSelector *selector() const { return window()->findChild<SnapshotSelector *>(); }
    Area *slice() const { return project->areas().value(0); }
    QPointF corner() const { return slice() ? slice()->outputPolygon().value(0) : QPointF(); }

    // Every notice of the last action given and every state it asked for stored.
    void settle()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(context().pendingElementIds().isEmpty() && !history()->hasPending(), 10000);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history()->hasPending(), 10000);
    }
    SnapshotUIItem *entryNamed(const QString &name) const
    {
        for (SnapshotUIItem *e : selector()->entries())
            if (e->text() == name)
                return e;
        return nullptr;
    }
    bool openPanel()
    {
        if (!selector()->popup()->isVisible())
            QTest::mouseClick(selector(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 23));
        return selector()->popup()->isVisible();
    }

    // --- the operator's actions
    // "+" and Return: a snapshot of the name the field proposes, which is returned.
    QString makeSnapshot()
    {
        if (!activateWindow(window()))
            return QString();
        QTest::mouseClick(selector()->addButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        LineEditWidget *field = selector()->nameEdit();
        if (!ProgressWait::waitFor([field] { return field->isVisible() && field->hasFocus(); }, 10000))
            return QString();
        const QString name = field->text();
        QTest::keyClick(field, Qt::Key_Return);
        if (!ProgressWait::waitFor([&] { return entryNamed(name) != nullptr; }, 10000))
            return QString();
        return name;
    }
    void choose(const QString &name)
    {
        QVERIFY(openPanel());
        SnapshotUIItem *entry = entryNamed(name);
        QVERIFY2(entry && entry->isVisible(), qPrintable(name));
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
        QTRY_VERIFY(!selector()->popup()->isVisible());
    }
    void deleteSnapshot(const QString &name)
    {
        QVERIFY(openPanel());
        SnapshotUIItem *entry = entryNamed(name);
        QVERIFY2(entry && entry->deleteButton(), qPrintable(name));
        QTest::mouseClick(entry->deleteButton(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        QTRY_VERIFY(!entryNamed(name));
        if (selector()->popup()->isVisible())
            QTest::keyClick(selector()->popup(), Qt::Key_Escape);
    }
    // The slice's first corner, dragged on the canvas.
    void dragCorner(const QPointF &by)
    {
        const QPointF from = corner();
        drag(from, from + by);
    }
    void keys(Qt::KeyboardModifiers mods)
    {
        QVERIFY(activateWindow(window()));
        QTest::keyClick(window(), Qt::Key_Z, mods);
    }

    // F2 or F3 with the file dialog answered: the slice shows that file.
    void giveMedia(Qt::Key key, const QString &file)
    {
        QVERIFY(activateWindow(window()));
        m_fileToChoose = file;
        QTest::keyClick(window(), key);
        QTRY_VERIFY_WITH_TIMEOUT(shows(file), 10000);
        m_fileToChoose.clear();
    }
    // The slice shows the file, loaded (not the default pattern).
    bool shows(const QString &file) const
    {
        AreaSource *source = slice() ? slice()->source() : nullptr;
        return source && !slice()->showsDefaultSource() && source->path() == file && source->isLoaded();
    }
    bool registered(const QString &file) const
    {
        for (AreaSource *s : context().sourcesFactory()->sources())
            if (s->path() == file)
                return true;
        return false;
    }

    // --- the saved file
    // What the file holds, in the model's terms.
    std::optional<Point> saved()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved-%1.kbo").arg(++m_saves));
        QFile out(path);
        if (!project->saveToDevice(&out, false))
            return std::nullopt;
        auto reader = SavedProject::read(path);
        if (!reader)
            return std::nullopt;
        Project &p = *reader->project;
        ProjectSnapshots *snapshots = ProjectSnapshots::of(&p);
        if (!snapshots || p.areas().isEmpty())
            return std::nullopt;
        Point point;
        point.live = p.areas().first()->outputPolygon().value(0);
        point.current = snapshots->snapshots().value(p.currentSnapshotId()).name;
        for (const ProjectSnapshot &s : snapshots->snapshots()) {
            if (s.state.isEmpty()) {
                point.stored[s.name] = std::nullopt;
                continue;
            }
            // The state's records, read into throw-away items.
            QDataStream in(s.state);
            in.setVersion(QDataStream::Qt_5_9);
            qint32 version = 0, count = 0;
            in >> version >> count;
            std::optional<QPointF> first;
            for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                qint16 type = 0;
                qint32 id = 0;
                in >> type >> id;
                std::unique_ptr<MapPrimitive> item(p.restorePrimitiveByObjectType(type, in, quint32(version)));
                if (item && !first)
                    first = item->outputPolygon().value(0);
            }
            point.stored[s.name] = first;
        }
        return point;
    }
    // The file against the model's point: the current snapshot, the same
    // snapshots, the live corner, and each other snapshot's stored corner.
    void compareSaved(const Point &expected, const QString &after)
    {
        const std::optional<Point> file = saved();
        QVERIFY2(file, "the project was not saved or not read back");
        const QString text = "after " + after + "\n  the file: " + describe(*file) + "\n  expected: " + describe(expected);
        bool same = file->current == expected.current && near(file->live, expected.live)
            && file->stored.keys() == expected.stored.keys();
        for (auto it = expected.stored.cbegin(); same && it != expected.stored.cend(); ++it) {
            if (it.key() == expected.current)
                continue; // its stored state is stale; the items are the truth
            const std::optional<QPointF> got = file->stored.value(it.key());
            same = bool(got) == bool(it.value()) && (!got || near(*got, *it.value()));
        }
        QVERIFY2(same, qPrintable(text));
    }

    // A new project: one slice, "Base" alone, the state it starts with stored.
    void reset()
    {
        window()->newEmpty();
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), 1);
        slice()->setOutputCorners(mapSquare(0.2, 0.2, 0.5));
        slice()->invalidateGeometry();
        slice()->updateGeometry();
        project->setCurrentPrimitive(slice());
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        canvas->clearSelection();
        QCOMPARE(ProjectSnapshots::of(project)->snapshots().size(), 1);
        settleState();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The network runs in a network namespace of this process alone, so
        // that its announces reach nobody.
        m_ownNetwork = unshare(CLONE_NEWNET) == 0
            && QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}) == 0;
        ProjectSnapshots::install();
        NetworkStartup::install(nullptr);
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            if (m_fileToChoose.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileToChoose);
            return int(QDialog::Accepted);
        });
        QVERIFY(startWindow());
        QVERIFY(selector());
    }
    void cleanupTestCase()
    {
        closeWindow();
        setFileDialogExecHook(m_previousDialogs);
    }

    void eachSnapshotKeepsItsOwnItems_data()
    {
        QTest::addColumn<QStringList>("actions");
        auto row = [](const char *name, const char *actions) {
            QTest::newRow(name) << QString::fromLatin1(actions).split(QLatin1Char(' '));
        };
        // The case as reported: the undo after the switch used to show
        // Snapshot 1's corner in Base, and the switches after it stored it
        // over Base's own.
        row("switch, then undo", "new:S1 drag choose:Base undo");
        row("undo, then switch back and forth", "new:S1 drag choose:Base undo choose:Base choose:S1 choose:Base");
        row("edits in both, undone and redone", "new:S1 drag choose:Base drag choose:S1 undo undo undo redo redo redo");
        row("an edit after undoing a switch", "new:S1 drag choose:Base undo drag choose:Base choose:S1");
        row("undo back to before the snapshot", "new:S1 drag undo undo redo redo choose:Base");
        row("a deleted snapshot comes back", "new:S1 drag choose:Base deleted:S1 undo choose:S1 choose:Base");
        row("two snapshots", "new:S1 drag new:S2 drag choose:S1 undo undo choose:Base redo redo redo");
    }
    void eachSnapshotKeepsItsOwnItems()
    {
        QFETCH(QStringList, actions);
        reset();
        Model model;
        model.steps.append({QStringLiteral("Base"), {{QStringLiteral("Base"), std::nullopt}}, corner()});
        compareSaved(model.now(), QStringLiteral("the start"));
        QPointF by(0.05, -0.04);
        // The rows' names for the snapshots, and the names the selector gave them.
        QMap<QString, QString> names{{QStringLiteral("Base"), QStringLiteral("Base")}};
        for (const QString &action : actions) {
            const QString label = action.section(QLatin1Char(':'), 1);
            const QString name = names.value(label);
            if (action.startsWith(QLatin1String("new:"))) {
                const QString made = makeSnapshot();
                QVERIFY2(!made.isEmpty(), "no snapshot was made");
                names.insert(label, made);
                model.create(made);
            } else if (action.startsWith(QLatin1String("choose:"))) {
                choose(name);
                model.select(name);
            } else if (action.startsWith(QLatin1String("deleted:"))) {
                deleteSnapshot(name);
                model.remove(name);
            } else if (action == QLatin1String("drag")) {
                const QPointF was = corner();
                dragCorner(by);
                by = QPointF(-by.y(), by.x()); // the next drag goes another way
                settle();
                QVERIFY2(QLineF(was, corner()).length() > 0.01, "the drag did not move the corner");
                model.drag(corner());
            } else if (action == QLatin1String("undo")) {
                keys(Qt::ControlModifier);
                model.undo();
            } else if (action == QLatin1String("redo")) {
                keys(Qt::ControlModifier | Qt::ShiftModifier);
                model.redo();
            } else {
                QFAIL(qPrintable("unknown action " + action));
            }
            if (QTest::currentTestFailed())
                return;
            settle();
            compareSaved(model.now(), action);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The slice shows an image, then a movie; a step lets the movie go (the
    // last holder releases it and it is destroyed); the undo of that step
    // shows the movie again, in the window and in the saved file, and a
    // redo and another undo go back and forth between the two.
    void anUndoBringsBackTheMedia_data()
    {
        QTest::addColumn<bool>("inSnapshot");
        // The case as reported: the movie was shown in a snapshot deleted
        // since; the undo used to bring back the snapshot with its geometry
        // and the default pattern.
        QTest::newRow("snapshot deleted") << true;
        QTest::newRow("movie replaced") << false;
    }
    void anUndoBringsBackTheMedia()
    {
        QFETCH(bool, inSnapshot);
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString image = m_dir.filePath(QStringLiteral("red.png"));
        QVERIFY(picture.save(image));
        const QString movie = m_dir.filePath(QStringLiteral("clip.mkv"));
        MediaGenerator::Options options;
        options.frames = 10;
        options.audio = false;
        QString error;
        QVERIFY2(MediaGenerator::write(movie, options, &error), qPrintable(error));

        reset();
        giveMedia(Qt::Key_F2, image);
        settle();
        QString name;
        if (inSnapshot) {
            name = makeSnapshot();
            QVERIFY2(!name.isEmpty(), "no snapshot was made");
            settle();
        }
        giveMedia(Qt::Key_F3, movie);
        settle();
        if (inSnapshot)
            deleteSnapshot(name);
        else
            giveMedia(Qt::Key_F2, image);
        settle();
        QVERIFY(shows(image));
        QVERIFY2(!registered(movie), "the step did not let the movie go");

        // What the window shows after the undo, and what the file holds.
        auto showsTheMovie = [&](const QString &after) {
            QTRY_VERIFY2_WITH_TIMEOUT(shows(movie), qPrintable(after), 10000);
            if (inSnapshot)
                QCOMPARE(ProjectSnapshots::of(project)->currentSnapshotName(), name);
            const QString path = m_dir.filePath(QStringLiteral("media-%1.kbo").arg(++m_saves));
            QFile out(path);
            QVERIFY(project->saveToDevice(&out, false));
            auto reader = SavedProject::read(path);
            QVERIFY2(reader, qPrintable(after));
            Area *saved = reader->project->areas().value(0);
            QVERIFY(saved);
            QVERIFY2(saved->sourceReference() != 0 && saved->source() && saved->source()->path() == movie,
                     qPrintable(after + ": the file's slice shows " + (saved->source() ? saved->source()->path() : "nothing")));
            if (inSnapshot) {
                ProjectSnapshots *snapshots = ProjectSnapshots::of(reader->project.get());
                QVERIFY(snapshots);
                QCOMPARE(snapshots->snapshots().value(reader->project->currentSnapshotId()).name, name);
            }
        };
        keys(Qt::ControlModifier);
        settle();
        showsTheMovie(QStringLiteral("the undo"));
        if (QTest::currentTestFailed())
            return;
        keys(Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(shows(image), 10000);
        keys(Qt::ControlModifier);
        settle();
        showsTheMovie(QStringLiteral("the second undo"));
    }

    // A master whose slave attaches and later leaves: the network adds the
    // slave's snapshot and hides it again, which is no step of the
    // operator's. Each undo takes back the operator's own last edit (a
    // corner dragged, a snapshot chosen); none removes the slave's snapshot
    // while the slave is there, nor brings it back once it has left.
    void theNetworksSnapshotChangesAreNoSteps()
    {
        if (!m_ownNetwork)
            QSKIP("cannot make a network namespace here (needs root and ip)");
        reset();
        KorboNetworkController *network = KorboNetworkController::instance();
        QVERIFY(network && context().projectSync());
        project->setNetworkMaster(true);
        project->setNetworkEnabled(true);
        QTRY_VERIFY(network->isEnabled() && network->isMaster() && context().projectSync()->isActive());
        const auto off = qScopeGuard([&] {
            network->setSlaves({});
            project->setNetworkEnabled(false);
            QTRY_VERIFY(!context().projectSync()->isActive());
        });
        settle();
        NetworkSlave slave;
        slave.name = QStringLiteral("Stage left");
        slave.id = QUuid(QStringLiteral("{5a000000-0000-4000-8000-0000000000a1}"));
        slave.connected = true;
        const QString base = QStringLiteral("Base");

        // The file: the current snapshot, the live corner and the snapshots
        // it holds (the shown ones); what differs, or nothing.
        auto differs = [&](const QString &current, const QPointF &live, const QStringList &shown, const QString &after) {
            settle();
            const std::optional<Point> file = saved();
            if (!file)
                return after + ": the project was not saved or not read back";
            if (file->current == current && near(file->live, live) && file->stored.keys() == shown)
                return QString();
            return after + ": the file has " + describe(*file);
        };
        QString d; // what the file shows that differs, after each action
        const QPointF c0 = corner();
        dragCorner(QPointF(0.05, -0.04));
        settle();
        const QPointF c1 = corner();
        QVERIFY(!near(c0, c1));

        // The slave attaches: its snapshot comes with it.
        network->setSlaves({slave});
        emit network->networkChanged();
        QTRY_VERIFY(ProjectSnapshots::of(project)->visibleSnapshots().contains(slave.id));
        const QString stage = ProjectSnapshots::of(project)->snapshots().value(slave.id).name;
        QStringList both{base, stage};
        std::sort(both.begin(), both.end());
        // (Which of the two is current then is the network's choice.)
        const QString made = ProjectSnapshots::of(project)->snapshots().value(project->currentSnapshotId()).name;
        QVERIFY2((d = differs(made, c1, both, QStringLiteral("the attach"))).isEmpty(), qPrintable(d));
        keys(Qt::ControlModifier);
        QVERIFY2((d = differs(base, c0, both, QStringLiteral("the undo of the drag"))).isEmpty(), qPrintable(d));
        keys(Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2((d = differs(base, c1, both, QStringLiteral("the redo of the drag"))).isEmpty(), qPrintable(d));

        // The operator edits the slave's mapping; then the slave leaves.
        choose(stage);
        QVERIFY2((d = differs(stage, c1, both, QStringLiteral("the choice of the slave's snapshot"))).isEmpty(), qPrintable(d));
        dragCorner(QPointF(-0.04, 0.05));
        settle();
        const QPointF c2 = corner();
        QVERIFY(!near(c1, c2));
        network->detachSlave(slave.id);
        QTRY_VERIFY(!ProjectSnapshots::of(project)->visibleSnapshots().contains(slave.id));
        QVERIFY2((d = differs(base, c1, QStringList{base}, QStringLiteral("the slave leaving"))).isEmpty(), qPrintable(d));
        // The undo of the drag in the slave's snapshot, which is hidden now:
        // "Base" stays current with its own corner.
        keys(Qt::ControlModifier);
        QVERIFY2((d = differs(base, c1, QStringList{base}, QStringLiteral("the undo of the drag in the slave's snapshot"))).isEmpty(), qPrintable(d));
        keys(Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2((d = differs(base, c1, QStringList{base}, QStringLiteral("its redo"))).isEmpty(), qPrintable(d));
        // The slave comes back to what it showed when it left.
        network->setSlaves({slave});
        emit network->networkChanged();
        QTRY_VERIFY(ProjectSnapshots::of(project)->visibleSnapshots().contains(slave.id));
        choose(stage);
        QVERIFY2((d = differs(stage, c2, both, QStringLiteral("the slave back and chosen"))).isEmpty(), qPrintable(d));
    }
};

KORBO_TEST_GUI_MAIN(TstSnapshotUndo)
#include "tst_snapshotundo.moc"
