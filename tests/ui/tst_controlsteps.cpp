// A stream of values to one control from outside (a fader sending OSC, a
// MIDI controller) is one undo step, and an undo or redo that follows an
// edit from outside at once steps over exactly that edit. The real main
// window gets its input as it arrives in the running program: OSC datagrams
// through its UDP port, MIDI bytes through a device's parser, keys through
// its window; the project is a file, saved with Ctrl+S and read back after
// each undo and redo. Quietly and with every processor busy.
//
// A change from another hand is a step of its own: a file dropped on the
// canvas after a fader's stream, a value from OSC or MIDI while an arrow
// key is held down (repeated by the X server itself), during a drag on the
// canvas or between the two clicks of a warp line, the values that waited
// for a question answered with Return. Such a value marks the project
// changed and reaches its backup at once, whatever gesture is open; and a
// question asked in the middle of an edit takes no state while it is open.
#include "app/EditQuestion.h"
#include "control/OSCPort.h"
#include "control/midi/MidiAssignment.h"
#include "control/midi/MidiController.h"
#include "control/midi/MidiDevice.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/PointWarpOperation.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpProcessor.h"
#include "model/AreaSource.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/InputArrival.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/RealMessageBoxes.h"
#include "tests/support/SavedProject.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"
#include "tests/support/x11/XDesktop.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <thread>

namespace {

using OscDatagram::oscMessage;

constexpr int Columns = 2;
constexpr int Rows = 2;
// The controller numbers of the MIDI faders of the first two slices, on
// channel 1, and the notes of undo and redo.
constexpr uchar FaderCc[2] = {7, 8};
constexpr uchar UndoNote = 60;
constexpr uchar RedoNote = 62;

bool near(double a, double b)
{
    return qAbs(a - b) < 1e-4;
}

bool samePolygon(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (qAbs(a[i].x() - b[i].x()) > 1e-6 || qAbs(a[i].y() - b[i].y()) > 1e-6)
            return false;
    return true;
}

} // namespace

class TstControlSteps : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;
    QString m_image;
    QPolygonF m_firstCorners;
    QUdpSocket m_sender;
    quint16 m_port = 0;
    std::unique_ptr<MidiDevice> m_midi;
    // The X server the window lives on: keys held down and repeated by the
    // server itself, as a user's keyboard sends them.
    XDesktop m_desk;
    // The keys the window got from the X server.
    SeenKeys m_keys;

    HistoryStack *history() const { return ProjectHistory::stackOf(project); }
    QWindow *handle() const { return window()->windowHandle(); }
    // The i-th slice as the control addresses number them (from 0 here).
    static Area *sliceOf(Project *p, int i)
    {
        QList<Area *> slices;
        for (MapPrimitive *item : p->orderedPrimitives(false))
            if (auto *area = qobject_cast<Area *>(item); area && (item->flags() & Element::SliceFlag))
                slices.append(area);
        return slices.value(i);
    }
    Area *slice(int i) const { return sliceOf(project, i); }
    double opacity(int i) const { return slice(i)->opacityParameter()->normalizedValue(); }
    static QByteArray address(int i) { return "/korbo/project/slice" + QByteArray::number(i + 1) + "/opacity"; }

    bool anyNoticePending() const
    {
        for (int id : context().pendingElementIds())
            if (project->primitiveById(id))
                return true;
        return false;
    }
    // Every state asked for answered and stored.
    void settle()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!anyNoticePending() && !history()->hasPending(), 10000);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!anyNoticePending() && !history()->hasPending(), 10000);
    }
    // The steps up to the current one (a step undone before is none).
    int steps() const { return history()->currentPoint(); }
    // The project as it is now is the newest state; the steps up to it.
    int baseState()
    {
        settle();
        HistoryStack::demandState();
        settle();
        return steps();
    }
    // What follows is no longer close enough to the last stored state to
    // be folded into it by the clock: only the input may join or part it.
    void pause() { QTest::qWait(int(HistoryStack::FoldIntervalMs) + 100); }

    // --- the hand
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        qt_handleKeyEvent(handle(), type, k, mods, QString(), false);
        QCoreApplication::processEvents();
    }
    // Ctrl+Z, Ctrl+Shift+Z, Ctrl+S: each modifier goes down first, up last.
    void chord(int k, Qt::KeyboardModifiers mods)
    {
        QVERIFY(activateWindow(window()));
        Qt::KeyboardModifiers held;
        if (mods & Qt::ControlModifier) {
            key(QEvent::KeyPress, Qt::Key_Control, held);
            held |= Qt::ControlModifier;
        }
        if (mods & Qt::ShiftModifier) {
            key(QEvent::KeyPress, Qt::Key_Shift, held);
            held |= Qt::ShiftModifier;
        }
        key(QEvent::KeyPress, k, held);
        QTest::qWait(30);
        key(QEvent::KeyRelease, k, held);
        if (mods & Qt::ShiftModifier) {
            key(QEvent::KeyRelease, Qt::Key_Shift, held);
            held &= ~Qt::ShiftModifier;
        }
        if (mods & Qt::ControlModifier)
            key(QEvent::KeyRelease, Qt::Key_Control, held);
    }
    void undoKey() { chord(Qt::Key_Z, Qt::ControlModifier); }
    void redoKey() { chord(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    // --- the control surfaces
    void osc(const QByteArray &to, const QVariant &value = QVariant())
    {
        m_sender.writeDatagram(oscMessage(to, value), QHostAddress::LocalHost, m_port);
    }
    // The bytes of one message, delivered as a port's input thread does.
    void midiBytes(const QByteArray &bytes)
    {
        MidiDevice *device = m_midi.get();
        std::thread input([device, bytes] {
            device->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
        });
        input.join();
    }
    // The fader of slice i at a value 0..127 (7 bits), as its fader sends it.
    static double midiValue(int v) { return v / 127.0; }
    void fader(const QString &input, int i, int value)
    {
        if (input == QLatin1String("midi"))
            midiBytes(QByteArray("\xB0", 1) + char(FaderCc[i]) + char(value));
        else
            osc(address(i), midiValue(value));
    }
    void command(const QString &input, bool redo)
    {
        if (input == QLatin1String("midi"))
            midiBytes(QByteArray("\x90", 1) + char(redo ? RedoNote : UndoNote) + char(0x7F));
        else
            osc(redo ? "/korbo/project/redo" : "/korbo/project/undo");
    }
    // A fader moved through these values, one message every 50 ms.
    void stream(const QString &input, int i, const QVector<int> &values)
    {
        for (int k = 0; k < values.size(); ++k) {
            if (k)
                QTest::qWait(50);
            fader(input, i, values.at(k));
        }
        QTRY_VERIFY_WITH_TIMEOUT(near(opacity(i), midiValue(values.last())), 10000);
    }

    // A file dragged from another program and dropped on the canvas at a
    // map point, as the window system hands such a drag to the window: the
    // pointer enters at the window's right edge, moves to the point and
    // lets go there.
    bool dropOnCanvas(const QString &file, const QPointF &map) { return dropOnCanvas(QStringList{file}, map); }
    bool dropOnCanvas(const QStringList &files, const QPointF &map)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        mime.setUrls(urls);
        QWindow *onto = handle();
        const QPoint end = at(map);
        const QPoint start(onto->width() - 2, end.y());
        constexpr int Steps = 6;
        bool accepted = false;
        for (int step = 0; step <= Steps; ++step) {
            const QPoint p = start + (end - start) * step / Steps;
            accepted =
                QWindowSystemInterface::handleDrag(onto, &mime, p, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
                    .isAccepted();
            QTest::qWait(MoveGapMs);
        }
        return accepted
            && QWindowSystemInterface::handleDrop(onto, &mime, end, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
                   .isAccepted();
    }

    // --- the file
    // Ctrl+S, then the project as the file holds it.
    std::unique_ptr<SavedProject> savedProject()
    {
        // A file that is there is written over (a missing one would be asked for).
        {
            QFile mark(m_file);
            if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return {};
        }
        chord(Qt::Key_S, Qt::ControlModifier);
        if (!ProgressWait::waitFor([this] { return QFileInfo(m_file).size() > 0; }, 10000))
            return {};
        auto reader = SavedProject::read(m_file);
        if (!reader || !sliceOf(reader->project.get(), 1))
            return {};
        return reader;
    }
    // The opacities of the first two slices as the saved file holds them.
    QVector<double> saved()
    {
        const auto reader = savedProject();
        if (!reader)
            return {};
        return {sliceOf(reader->project.get(), 0)->opacityParameter()->normalizedValue(),
                sliceOf(reader->project.get(), 1)->opacityParameter()->normalizedValue()};
    }
    // The first slice's warp operations, output corners and source file, as
    // the saved file holds them.
    struct SavedFirst
    {
        bool read = false;
        int warps = 0;
        QPolygonF corners;
        QString source;
    };
    SavedFirst savedFirst()
    {
        SavedFirst out;
        const auto reader = savedProject();
        if (!reader)
            return out;
        Area *first = sliceOf(reader->project.get(), 0);
        out.read = true;
        out.corners = first->absoluteOutputPolygon();
        out.source = first->source() ? first->source()->path() : QString();
        if (auto *w = qobject_cast<WarpProcessor *>(first->processors().processor(QStringLiteral("WARPRROCESSOR"))))
            out.warps = w->matrix()->operations().size();
        return out;
    }
    void compareSaved(double first, double second, const char *after)
    {
        const QVector<double> file = saved();
        QVERIFY2(file.size() == 2, after);
        QVERIFY2(near(file.at(0), first) && near(file.at(1), second),
                 qPrintable(QStringLiteral("after %1: the file holds %2, %3; expected %4, %5")
                                .arg(QLatin1String(after))
                                .arg(file.at(0))
                                .arg(file.at(1))
                                .arg(first)
                                .arg(second)));
    }

    // The number of warp operations of the first slice.
    int warpsOfFirst() const
    {
        auto *warp = qobject_cast<WarpProcessor *>(slice(0)->processors().processor(QStringLiteral("WARPRROCESSOR")));
        return warp ? warp->matrix()->operations().size() : 0;
    }
    // The window has the X server's keyboard focus, the canvas Qt's.
    bool keysToCanvas() { return keysTo(m_desk, window(), canvas); }
    // Arrow nudges the corner has had since it stood at x (one is a pixel of the canvas).
    int nudgesFrom(double x) const
    {
        const double pixel = 1.0 / (canvas->mapToView(QPointF(1, 0)).x() - canvas->mapToView(QPointF(0, 0)).x());
        return qRound((slice(0)->absoluteOutputPolygon().at(0).x() - x) / pixel);
    }
    // The backup beside the project file, read from a copy (the reader would
    // take a hidden backup for its project's own); the second slice's
    // opacity in it, or -1.
    QString backupFile() const { return m_dir.filePath(QStringLiteral(".faders.kbo.autosave")); }
    double backupOpacity()
    {
        const QString copy = m_dir.filePath(QStringLiteral("backup-copy.kbo"));
        QFile::remove(copy);
        if (!QFile::copy(backupFile(), copy))
            return -1;
        const auto reader = SavedProject::read(copy);
        Area *second = reader ? sliceOf(reader->project.get(), 1) : nullptr;
        return second ? second->opacityParameter()->normalizedValue() : -1;
    }
    // The window is closed as the window system closes it: the question the
    // program asks then, answered with Cancel; empty when it asked nothing.
    QString closeQuestion()
    {
        const RealMessageBoxes real;
        QString asked;
        RealMessageBoxes::whenBoxShown([&](QMessageBox *box) {
            asked = box->text();
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(handle());
        QCoreApplication::processEvents();
        return asked;
    }
    // The two clicks of a warp line on the first slice, the first one now.
    QPointF lineEnd() const
    {
        const QRectF r = m_firstCorners.boundingRect();
        return r.center() + QPointF(r.width() * 0.15, r.height() * 0.12);
    }
    void beginWarpLine()
    {
        click(toolButton("WARP"));
        click(settingsButton("warp_line"));
        paint();
        const QRectF r = m_firstCorners.boundingRect();
        clickAt(r.center() - QPointF(r.width() * 0.15, r.height() * 0.1));
        QVERIFY(project->gestureInProgress());
    }
    void endWarpLine()
    {
        move(lineEnd());
        clickAt(lineEnd());
        QVERIFY(!project->gestureInProgress());
    }

    void midiSetUp()
    {
        MidiController *midi = MidiController::instance();
        midi->setLearnForTarget(QString());
        for (int i = 0; i < 2; ++i) {
            midi->removeAssignment(QString::fromUtf8(address(i)), 0xFFFFFFFF);
            midi->addAssignment(MidiAssignment(QString::fromUtf8(address(i)), 0, FaderCc[i], MidiAssignment::None,
                                               false, false, 0));
        }
        for (const char *to : {"/korbo/project/undo", "/korbo/project/redo"}) {
            midi->removeAssignment(QString::fromLatin1(to), 0xFFFFFFFF);
            midi->addAssignment(MidiAssignment(QString::fromLatin1(to), 0, MidiAssignment::None,
                                               qstrcmp(to, "/korbo/project/undo") == 0 ? UndoNote : RedoNote,
                                               false, false, 0));
        }
    }

    static void loadRows()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("quiet") << false;
        QTest::newRow("busy") << true;
    }
    static void inputRows()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("busy");
        QTest::newRow("osc, quiet") << QStringLiteral("osc") << false;
        QTest::newRow("osc, busy") << QStringLiteral("osc") << true;
        QTest::newRow("midi, quiet") << QStringLiteral("midi") << false;
        QTest::newRow("midi, busy") << QStringLiteral("midi") << true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startWindow());
        QVERIFY2(m_desk.isOpen(), "no X display with the XTEST extension");
        QVERIFY(context().oscInputPort());
        m_port = context().oscInputPort()->port();
        QVERIFY(m_port != 0);
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("faders.kbo"));
        QVERIFY(writeSliceGridProject(m_file, Columns, Rows));
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), Columns * Rows);
        // A MIDI input of the test's own, its messages handed to the
        // controller as a port's are; the project's MIDI map, set after its
        // load (a load brings the file's map).
        m_midi.reset(MidiDevice::detached(70, QStringLiteral("control steps input")));
        connect(m_midi.get(), &MidiDevice::messageReady, MidiController::instance(), &MidiController::messageReady,
                Qt::DirectConnection);
        midiSetUp();
        m_firstCorners = slice(0)->absoluteOutputPolygon();
        m_image = m_dir.filePath(QStringLiteral("dropped.png"));
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(m_image));
    }
    void init()
    {
        QVERIFY(activateWindow(window()));
        if (tools->currentTool() != tools->moveTool())
            click(toolButton("SELECT"));
        for (int i = 0; i < 2; ++i)
            slice(i)->opacityParameter()->setNormalizedValue(1.0);
        slice(0)->setOutputCorners(m_firstCorners);
        slice(0)->invalidateGeometry();
        slice(0)->updateGeometry();
        makeCurrent(slice(0));
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        canvas->clearSelection();
        baseState();
    }
    void cleanupTestCase()
    {
        m_midi.reset();
        closeWindow();
    }

    // Four messages 50 ms apart to one address: one step. One Ctrl+Z gives
    // back the value before the stream, Ctrl+Shift+Z the last one.
    void aStreamToOneControlIsOneStep_data() { inputRows(); }
    void aStreamToOneControlIsOneStep()
    {
        QFETCH(QString, input);
        QFETCH(bool, busy);
        const int states = baseState();
        pause();
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            stream(input, 0, {100, 80, 60, 40});
            settle();
        }
        QCOMPARE(steps(), states + 1);
        QCOMPARE(history()->count(), steps() + 1);
        undoKey();
        QTRY_VERIFY(near(opacity(0), 1.0));
        compareSaved(1.0, 1.0, "the undo");
        redoKey();
        QTRY_VERIFY(near(opacity(0), midiValue(40)));
        compareSaved(midiValue(40), 1.0, "the redo");
    }

    // Two faders one after the other: two steps, cut where the second began.
    void streamsToTwoControlsAreTwoSteps_data() { loadRows(); }
    void streamsToTwoControlsAreTwoSteps()
    {
        QFETCH(bool, busy);
        const int states = baseState();
        pause();
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            stream(QStringLiteral("osc"), 0, {100, 80, 60, 40});
            stream(QStringLiteral("osc"), 1, {90, 70, 50, 30});
            settle();
        }
        QCOMPARE(steps(), states + 2);
        QCOMPARE(history()->count(), steps() + 1);
        undoKey();
        QTRY_VERIFY(near(opacity(1), 1.0));
        QVERIFY(near(opacity(0), midiValue(40)));
        compareSaved(midiValue(40), 1.0, "the first undo");
        undoKey();
        QTRY_VERIFY(near(opacity(0), 1.0));
        compareSaved(1.0, 1.0, "the second undo");
    }

    // A key pressed between two runs of the same fader: two steps.
    void aKeyBetweenTwoRunsOfOneControlMakesTwoSteps_data() { loadRows(); }
    void aKeyBetweenTwoRunsOfOneControlMakesTwoSteps()
    {
        QFETCH(bool, busy);
        const int states = baseState();
        pause();
        QVERIFY(activateWindow(window()));
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            stream(QStringLiteral("osc"), 0, {100, 80, 60});
            key(QEvent::KeyPress, Qt::Key_F13);
            key(QEvent::KeyRelease, Qt::Key_F13);
            stream(QStringLiteral("osc"), 0, {50, 40, 30});
            settle();
        }
        QCOMPARE(steps(), states + 2);
        QCOMPARE(history()->count(), steps() + 1);
        undoKey();
        QTRY_VERIFY(near(opacity(0), midiValue(60)));
        compareSaved(midiValue(60), 1.0, "the first undo");
        undoKey();
        QTRY_VERIFY(near(opacity(0), 1.0));
        compareSaved(1.0, 1.0, "the second undo");
    }

    // Two faders moved one right after the other, then an undo sent right
    // after the second one's message (well within the 100 ms the editor
    // waits before it announces an edit): the undo takes back exactly that
    // message's change, the first fader's stays; the redo sent after it
    // gives the change back.
    void anUndoRightAfterAnEditUndoesThatEdit_data() { inputRows(); }
    void anUndoRightAfterAnEditUndoesThatEdit()
    {
        QFETCH(QString, input);
        QFETCH(bool, busy);
        const int states = baseState();
        pause();
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            fader(input, 1, 50);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), midiValue(50)), 10000);
            fader(input, 0, 20);
            command(input, false);
            // Done once there is a step to redo.
            QTRY_VERIFY_WITH_TIMEOUT(steps() < history()->count() - 1, 10000);
            settle();
        }
        QVERIFY(near(opacity(0), 1.0));
        QVERIFY(near(opacity(1), midiValue(50)));
        QCOMPARE(steps(), states + 1);
        QCOMPARE(history()->count(), steps() + 2);
        compareSaved(1.0, midiValue(50), "the undo");
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            command(input, true);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(0), midiValue(20)), 10000);
            settle();
        }
        QVERIFY(near(opacity(1), midiValue(50)));
        compareSaved(midiValue(20), midiValue(50), "the redo");
    }

    // Something to redo (the second slice's fader at 90, undone), then the
    // two faders moved one right after the other and a redo sent right
    // after the second one's message: both edits are stored first, each a
    // step of its own, which ends the redo branch, so the redo finds
    // nothing to redo. Ctrl+Z then takes back the second edit alone.
    void aRedoRightAfterAnEditKeepsThatEdit_data() { inputRows(); }
    void aRedoRightAfterAnEditKeepsThatEdit()
    {
        QFETCH(QString, input);
        QFETCH(bool, busy);
        fader(input, 1, 90);
        QTRY_VERIFY(near(opacity(1), midiValue(90)));
        settle();
        undoKey();
        QTRY_VERIFY(near(opacity(1), 1.0));
        settle();
        pause();
        window()->statusBar()->clearMessage();
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            fader(input, 1, 50);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), midiValue(50)), 10000);
            fader(input, 0, 20);
            command(input, true);
            QTRY_COMPARE_WITH_TIMEOUT(window()->statusBar()->currentMessage(), QStringLiteral("Nothing to redo."),
                                      10000);
            settle();
        }
        QVERIFY(near(opacity(0), midiValue(20)));
        QVERIFY(near(opacity(1), midiValue(50)));
        compareSaved(midiValue(20), midiValue(50), "the redo");
        undoKey();
        QTRY_VERIFY(near(opacity(0), 1.0));
        QVERIFY(near(opacity(1), midiValue(50)));
        compareSaved(1.0, midiValue(50), "the undo after it");
    }

    // Two values from the desk, Ctrl+S, and the desk's undo while the S is
    // still down (a busy program handles the key's release only after the
    // undo's message): the undo takes back the newest value and is no
    // edit of another hand's. The history holds exactly the two steps
    // made, the second one to redo, and the redo brings it back.
    void aDeskUndoWhileCtrlSIsDownKeepsTheRedo_data() { inputRows(); }
    void aDeskUndoWhileCtrlSIsDownKeepsTheRedo()
    {
        QFETCH(QString, input);
        QFETCH(bool, busy);
        const int states = baseState();
        pause();
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            fader(input, 0, 40);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(0), midiValue(40)), 10000);
            fader(input, 1, 70);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), midiValue(70)), 10000);
            // The file is there: Ctrl+S writes it over without a question.
            {
                QFile mark(m_file);
                QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
            }
            QVERIFY(activateWindow(window()));
            key(QEvent::KeyPress, Qt::Key_Control);
            key(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_file).size() > 0, 10000);
            command(input, false);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), 1.0), 10000);
            key(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier);
            key(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
            settle();
        }
        QVERIFY(near(opacity(0), midiValue(40)));
        QCOMPARE(steps(), states + 1);
        QCOMPARE(history()->count(), states + 3);
        window()->statusBar()->clearMessage();
        command(input, true);
        QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), midiValue(70)), 10000);
        settle();
        QVERIFY2(window()->statusBar()->currentMessage() != QStringLiteral("Nothing to redo."), "the redo was lost");
        QCOMPARE(steps(), states + 2);
        QCOMPARE(history()->count(), states + 3);
        compareSaved(midiValue(40), midiValue(70), "the redo");
        undoKey();
        undoKey();
        QTRY_VERIFY(near(opacity(0), 1.0));
        compareSaved(1.0, 1.0, "two undos after it");
    }

    // A fader's stream, and a while later a picture dropped on the canvas
    // from another program: two steps. Ctrl+Z takes the picture away and
    // leaves the fader's value; the next one gives back the value before.
    void aDropAfterAStreamIsAStepOfItsOwn_data() { loadRows(); }
    void aDropAfterAStreamIsAStepOfItsOwn()
    {
        QFETCH(bool, busy);
        const int states = baseState();
        pause();
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            stream(QStringLiteral("osc"), 0, {100, 80, 60});
            settle();
            pause();
            QVERIFY(dropOnCanvas(m_image, slice(0)->absoluteOutputPolygon().boundingRect().center()));
            QTRY_VERIFY_WITH_TIMEOUT(slice(0)->source() && slice(0)->source()->path() == m_image, 10000);
            settle();
        }
        QCOMPARE(steps(), states + 2);
        QCOMPARE(history()->count(), steps() + 1);
        undoKey();
        QTRY_VERIFY(!slice(0)->source() || slice(0)->source()->path() != m_image);
        QVERIFY(near(opacity(0), midiValue(60)));
        const SavedFirst file = savedFirst();
        QVERIFY(file.read);
        QVERIFY2(file.source != m_image, "the first undo left the dropped picture");
        compareSaved(midiValue(60), 1.0, "the first undo");
        undoKey();
        QTRY_VERIFY(near(opacity(0), 1.0));
        compareSaved(1.0, 1.0, "the second undo");
    }

    // An arrow key held down on a corner of the first slice, repeated by
    // the X server itself, and while it is down a value for the second
    // slice: the key's nudges, before the value and after it, are one
    // step, the value another, undone first; undoing the value leaves the
    // corner where the key left it.
    void aValueWhileAKeyIsHeldIsAStepOfItsOwn_data() { inputRows(); }
    void aValueWhileAKeyIsHeldIsAStepOfItsOwn()
    {
        QFETCH(QString, input);
        QFETCH(bool, busy);
        // The corner becomes the canvas's current point.
        clickAt(m_firstCorners.at(0));
        const int states = baseState();
        pause();
        QVERIFY(keysToCanvas());
        QVERIFY(m_desk.setAutoRepeat(true));
        const double x0 = m_firstCorners.at(0).x();
        int beforeValue = 0;
        int afterValue = 0;
        QPolygonF held;
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            m_desk.watchKeyPresses();
            const int seenBefore = m_keys.presses(Qt::Key_Right);
            m_desk.holdKey("Right", true);
            // The press and two of the server's repeats.
            const bool repeated = ProgressWait::waitFor([&] { return nudgesFrom(x0) >= 3; }, 10000);
            fader(input, 1, 50);
            const bool valued = ProgressWait::waitFor([&] { return near(opacity(1), midiValue(50)); }, 10000);
            beforeValue = nudgesFrom(x0);
            // Three more repeats after the value.
            const bool more = ProgressWait::waitFor([&] { return nudgesFrom(x0) >= beforeValue + 3; }, 10000);
            m_desk.holdKey("Right", false);
            m_desk.setAutoRepeat(false);
            // Every press the server sent went out before the key came up.
            const int presses = m_desk.keyPressesSeen("Right");
            m_desk.stopWatchingKeyPresses();
            QVERIFY2(repeated && valued && more, qPrintable(QStringLiteral("%1 nudges, %2 after the value")
                                                                 .arg(nudgesFrom(x0))
                                                                 .arg(nudgesFrom(x0) - beforeValue)));
            // The step stays open while the key is down: the window has had
            // every press, and then the release that ends the step.
            QTRY_VERIFY_ARRIVED_THEN(m_keys.presses(Qt::Key_Right) - seenBefore >= presses, !history()->stepOpen(),
                                     10000);
            settle();
            held = slice(0)->absoluteOutputPolygon();
            afterValue = nudgesFrom(x0) - beforeValue;
        }
        QCOMPARE(steps(), states + 2);
        QCOMPARE(history()->count(), steps() + 1);
        undoKey();
        QTRY_VERIFY(near(opacity(1), 1.0));
        QVERIFY2(samePolygon(slice(0)->absoluteOutputPolygon(), held),
                 qPrintable(QStringLiteral("undoing the value moved the corner by %1 of the %2 nudges after it")
                                .arg(-nudgesFrom(held.at(0).x()))
                                .arg(afterValue)));
        QVERIFY2(samePolygon(savedFirst().corners, held), "the file lost the nudges");
        compareSaved(1.0, 1.0, "the first undo");
        undoKey();
        QTRY_VERIFY(samePolygon(slice(0)->absoluteOutputPolygon(), m_firstCorners));
        QVERIFY2(samePolygon(savedFirst().corners, m_firstCorners), "the file kept the nudges");
    }

    // A value for the second slice while a gesture on the first is open: a
    // drag of its corner (the value halfway, the hand resting longer than
    // the history folds edits together) or a warp line between its two
    // clicks. The gesture is one step, the value another, undone first:
    // undoing it leaves the corner where the drag let it go, the line placed.
    void aValueDuringAGestureIsAStepOfItsOwn_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("input");
        QTest::newRow("drag, osc") << QStringLiteral("drag") << QStringLiteral("osc");
        QTest::newRow("drag, midi") << QStringLiteral("drag") << QStringLiteral("midi");
        QTest::newRow("warp line, osc") << QStringLiteral("line") << QStringLiteral("osc");
        QTest::newRow("warp line, midi") << QStringLiteral("line") << QStringLiteral("midi");
    }
    void aValueDuringAGestureIsAStepOfItsOwn()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, input);
        const bool drag = gesture == QLatin1String("drag");
        const int warps = warpsOfFirst();
        const int states = baseState();
        pause();
        const QPointF from = m_firstCorners.at(0);
        const QPointF to = from + QPointF(0.05, 0.04);
        constexpr int Moves = 6;
        if (drag) {
            press(from);
            for (int i = 1; i <= Moves / 2; ++i)
                move(from + (to - from) * i / Moves, Qt::LeftButton);
        } else {
            beginWarpLine();
        }
        QTest::qWait(int(HistoryStack::FoldIntervalMs) + 100);
        fader(input, 1, 50);
        QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), midiValue(50)), 10000);
        QTest::qWait(int(HistoryStack::FoldIntervalMs) + 100);
        if (drag) {
            for (int i = Moves / 2 + 1; i <= Moves; ++i)
                move(from + (to - from) * i / Moves, Qt::LeftButton);
            release(to);
        } else {
            endWarpLine();
        }
        settle();
        const QPolygonF moved = slice(0)->absoluteOutputPolygon();
        if (drag)
            QVERIFY(!samePolygon(moved, m_firstCorners));
        else
            QCOMPARE(warpsOfFirst(), warps + 1);
        QCOMPARE(steps(), states + 2);
        QCOMPARE(history()->count(), steps() + 1);

        undoKey();
        QTRY_VERIFY(near(opacity(1), 1.0));
        const SavedFirst first = savedFirst();
        QVERIFY(first.read);
        if (drag) {
            QVERIFY2(samePolygon(slice(0)->absoluteOutputPolygon(), moved), "undoing the value moved the corner");
            QVERIFY2(samePolygon(first.corners, moved), "the file lost the drag");
        } else {
            QCOMPARE(warpsOfFirst(), warps + 1);
            QCOMPARE(first.warps, warps + 1);
        }
        compareSaved(1.0, 1.0, "the first undo");
        undoKey();
        QTRY_VERIFY(samePolygon(slice(0)->absoluteOutputPolygon(), m_firstCorners) && warpsOfFirst() == warps);
        QCOMPARE(savedFirst().warps, warps);
        compareSaved(1.0, 1.0, "the second undo");
    }

    // A saved project, the Vector mask tool's add button on (no point yet)
    // or a warp line half placed, and a value for the second slice over
    // OSC: the project is changed at once, its backup beside the file holds
    // the value, and closing the window asks whether to save it. Once the
    // gesture is over, Ctrl+Z takes back the value alone.
    void aValueDuringAToolsGestureChangesTheProject_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("mask add mode") << QStringLiteral("mask");
        QTest::newRow("warp line half placed") << QStringLiteral("line");
    }
    void aValueDuringAToolsGestureChangesTheProject()
    {
        QFETCH(QString, gesture);
        const bool mask = gesture == QLatin1String("mask");
        const int warps = warpsOfFirst();
        compareSaved(1.0, 1.0, "the save before");
        QVERIFY(project->saved());
        QVERIFY(!QFile::exists(backupFile()));
        const int states = baseState();
        pause();
        ButtonWidget *add = nullptr;
        if (mask) {
            tools->toolBar()->modeToggle(false);
            click(toolButton("MASKNEW"));
            add = settingsButton("addMaskFigure");
            click(add);
            QVERIFY(add && add->isChecked());
        } else {
            beginWarpLine();
        }
        osc(address(1), 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(near(opacity(1), 0.3), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!project->saved(), "the value left the project marked saved", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(near(backupOpacity(), 0.3), 10000);
        QCOMPARE(closeQuestion(), QStringLiteral("Do you want to save the project?"));
        QVERIFY(window()->isVisible());
        QVERIFY(activateWindow(window()));
        if (mask) {
            click(add);
            QVERIFY(!add->isChecked());
            tools->toolBar()->modeToggle(true);
        } else {
            endWarpLine();
        }
        settle();
        QCOMPARE(steps(), states + (mask ? 1 : 2));
        undoKey();
        QTRY_VERIFY(near(opacity(1), 1.0));
        QCOMPARE(warpsOfFirst(), mask ? warps : warps + 1);
        compareSaved(1.0, 1.0, "the undo");
        QCOMPARE(savedFirst().warps, mask ? warps : warps + 1);
    }

    // The Vector mask tool's add button clicked on as a hand clicks it (or
    // through the X server), a value over OSC for the slice the tool works
    // on or another one, the add button clicked off: the value is one step,
    // and the first Ctrl+Z takes it back.
    void aValueWhileMaskAddIsOnIsOneStep_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("shift");
        QTest::newRow("current slice, at once") << 0 << false << false << false;
        QTest::newRow("current slice, through the X server") << 0 << true << true << false;
        QTest::newRow("other slice, through the X server") << 1 << true << true << false;
        QTest::newRow("other slice, Shift held") << 1 << true << true << true;
    }
    void aValueWhileMaskAddIsOnIsOneStep()
    {
        QFETCH(int, target);
        QFETCH(bool, wait);
        QFETCH(bool, server);
        QFETCH(bool, shift);
        const int states = baseState();
        pause();
        tools->toolBar()->modeToggle(false);
        click(toolButton("MASKNEW"));
        ButtonWidget *add = settingsButton("addMaskFigure");
        QVERIFY(add);
        auto clickAdd = [&] {
            if (shift) {
                const bool down = !add->isChecked();
                if (down)
                    QVERIFY(keysToCanvas());
                m_desk.hold(QStringLiteral("shift"), down);
                return;
            }
            if (!server) {
                HandMouse::click(add);
                return;
            }
            XDesktop::Window main;
            main.id = window()->winId();
            m_desk.focus(main);
            m_desk.click(add->mapToGlobal(add->rect().center()));
        };
        clickAdd();
        QTRY_VERIFY(add->isChecked());
        osc(address(target), 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(near(opacity(target), 0.3), 10000);
        if (wait)
            settle();
        clickAdd();
        QTRY_VERIFY(!add->isChecked());
        if (wait)
            settle();
        const int after = steps();
        if (server)
            m_desk.key("z", {QStringLiteral("ctrl")});
        else
            undoKey();
        const bool undone = ProgressWait::waitFor([&] { return near(opacity(target), 1.0); }, 5000);
        settle();
        const int undoneTo = steps();
        tools->toolBar()->modeToggle(true);
        QVERIFY2(undone, qPrintable(QStringLiteral("the first Ctrl+Z left the value (%1 steps, %2 before the value, "
                                                   "%3 after the undo)")
                                        .arg(after)
                                        .arg(states)
                                        .arg(undoneTo)));
        QCOMPARE(undoneTo, states);
    }

    // Two pictures dropped on the first slice with a sound between them:
    // the program warns that sounds go into decks, and while its warning is
    // open the drop is half done (the first picture on the slice, the
    // second still to come). No state is taken while it is open; after the
    // answer the whole drop is one step, and Ctrl+Z takes both pictures away.
    void aQuestionInTheMiddleOfADropTakesNoState()
    {
        const QString first = m_dir.filePath(QStringLiteral("first.png"));
        const QString second = m_dir.filePath(QStringLiteral("second.png"));
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(first));
        picture.fill(Qt::blue);
        QVERIFY(picture.save(second));
        const QString sound = m_dir.filePath(QStringLiteral("sound.wav"));
        {
            QFile out(sound);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(64, '\0'));
        }
        const QString shownBefore = slice(0)->source() ? slice(0)->source()->path() : QString();
        const int states = baseState();
        const int items = history()->count();
        pause();
        int itemsWhileOpen = -1;
        bool firstShown = false;
        {
            const RealMessageBoxes real;
            RealMessageBoxes::whenBoxShown([&](QMessageBox *box) {
                // The first picture's change announced and asked for.
                firstShown = ProgressWait::waitFor(
                    [&] {
                        return slice(0)->source() && slice(0)->source()->path() == first && !anyNoticePending();
                    },
                    10000);
                QCoreApplication::processEvents();
                itemsWhileOpen = history()->count();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            QVERIFY(dropOnCanvas(QStringList{first, sound, second},
                                 slice(0)->absoluteOutputPolygon().boundingRect().center()));
        }
        QVERIFY(firstShown);
        QTRY_VERIFY_WITH_TIMEOUT(slice(0)->source() && slice(0)->source()->path() == second, 10000);
        settle();
        QCOMPARE(itemsWhileOpen, items);
        QCOMPARE(steps(), states + 1);
        undoKey();
        QTRY_VERIFY(!slice(0)->source() || slice(0)->source()->path() != second);
        const QString shown = slice(0)->source() ? slice(0)->source()->path() : QString();
        QVERIFY2(shown == shownBefore, qPrintable(QStringLiteral("after the undo the slice shows %1").arg(shown)));
        QCOMPARE(savedFirst().source, shownBefore);
    }

    // The Warp tool's "Remove all" on the first slice, and while its
    // question is open three values arrive over OSC (the first slice's
    // opacity, the second's, the first's again): the newest of each address
    // waits, in the order the addresses first came. Answered with a click
    // on OK or with Return (let go once the values have run), the removal
    // and each address's value are a step of their own: three Ctrl+Z walk
    // them back one by one, the file saved after each.
    void valuesWaitingForRemoveAllAreStepsOfTheirOwn_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("busy");
        QTest::newRow("click") << false << false;
        QTest::newRow("return key, quiet") << true << false;
        QTest::newRow("return key, busy") << true << true;
    }
    void valuesWaitingForRemoveAllAreStepsOfTheirOwn()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, busy);
        Area *first = slice(0);
        auto *warp = qobject_cast<WarpProcessor *>(first->processors().processor(QStringLiteral("WARPRROCESSOR")));
        if (!warp) {
            warp = new WarpProcessor;
            first->processors().addProcessor(warp);
        }
        while (!warp->matrix()->operations().isEmpty())
            warp->matrix()->removeOperation(0);
        warp->matrix()->operations().append(new PointWarpOperation);
        warp->matrix()->operations().append(new PointWarpOperation);
        first->changed(false);
        click(toolButton("WARP"));
        ButtonWidget *removeAll = settingsButton("warp_reset");
        QVERIFY(removeAll);
        const int states = baseState();
        QCOMPARE(savedFirst().warps, 2);
        pause();

        window()->statusBar()->clearMessage();
        bool asked = false;
        bool held = false;
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            const RealMessageBoxes real;
            RealMessageBoxes::whenBoxShown([&](QMessageBox *box) {
                asked = box->windowTitle() == QLatin1String("Warning!");
                osc(address(0), 0.8);
                osc(address(1), 0.6);
                osc(address(0), 0.25);
                // An undo last: its refusal says that every value before it
                // has come in.
                osc("/korbo/project/undo");
                held = ProgressWait::waitFor(
                           [this] {
                               return window()->statusBar()->currentMessage().contains(
                                   QLatin1String("/korbo/project/undo"));
                           },
                           10000)
                    && EditQuestion::heldCount() == 2;
                if (byKey)
                    qt_handleKeyEvent(box->windowHandle(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                      QStringLiteral("\r"));
                else
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            // The button, pressed through the window.
            const QPoint at = removeAll->mapTo(window(), removeAll->rect().center());
            QTest::mouseEvent(QTest::MousePress, handle(), Qt::LeftButton, Qt::NoModifier, at, MoveGapMs);
            QTest::mouseEvent(QTest::MouseRelease, handle(), Qt::LeftButton, Qt::NoModifier, at, MoveGapMs);
            QVERIFY(asked);
            QVERIFY(held);
            QTRY_COMPARE_WITH_TIMEOUT(EditQuestion::heldCount(), 0, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(near(opacity(0), 0.25) && near(opacity(1), 0.6), 10000);
            if (byKey)
                key(QEvent::KeyRelease, Qt::Key_Return);
            settle();
        }
        QCOMPARE(warp->matrix()->operations().size(), 0);
        QCOMPARE(steps(), states + 3);
        QCOMPARE(history()->count(), steps() + 1);
        struct Expected
        {
            int warps;
            double first;
            double second;
        };
        const Expected afterEachUndo[] = {{0, 0.25, 1.0}, {0, 1.0, 1.0}, {2, 1.0, 1.0}};
        int undos = 0;
        for (const Expected &expected : afterEachUndo) {
            undoKey();
            const QByteArray after = "undo " + QByteArray::number(++undos);
            QTRY_VERIFY2(near(opacity(0), expected.first) && near(opacity(1), expected.second), after.constData());
            QCOMPARE(savedFirst().warps, expected.warps);
            compareSaved(expected.first, expected.second, after.constData());
        }
    }
};

KORBO_TEST_GUI_MAIN(TstControlSteps)
#include "tst_controlsteps.moc"
