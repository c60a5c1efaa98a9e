// A show of 64 slices, as operators run them, opened by the real program on
// an X display of the test's own: an 8 x 8 grid over the output, every slice
// with a source of its own (generated colours, two movies, two images and a
// QML sketch), a bezier mask on every slice, the rows in groups, and two
// snapshots besides "Base". The program opens it, the output opens (F5)
// and shows the slices while they play, a snapshot is chosen over OSC, the
// show saved (Ctrl+S) and the program ended by the system; the file on disk
// then holds the show as the program saved it. Read from the screen's
// pixels, the program's log and the file.
//
// KORBO_HEAVY_SECONDS plays the show that long before the snapshot, with
// the program's memory and log sampled every second (for long runs by hand).

#include "model/GroupPrimitives.h"
#include "model/VectorMask.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/SketchSourceKind.h"
#include "sources/ColorGenSource.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

const QSize WindowSize(1280, 800);
const QString OutputTitle = QStringLiteral("Double-click to turn a full screen mode");
constexpr int Columns = 8;
constexpr int Rows = 8;

const QByteArray SketchText = "import QtQuick 2.0\n"
                              "Rectangle { color: \"blue\"\n"
                              "  Rectangle { width: parent.width / 4; height: parent.height / 4; color: \"white\"\n"
                              "    NumberAnimation on x { from: 0; to: 700; duration: 1500;"
                              " loops: Animation.Infinite } } }\n";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The cell of slice (column, row) in unit output coordinates, y up.
QRectF cellOf(int column, int row)
{
    const double w = 1.0 / Columns, h = 1.0 / Rows, gap = 0.1;
    return QRectF(QPointF(column * w + gap * w, row * h + gap * h), QPointF((column + 1) * w - gap * w, (row + 1) * h - gap * h));
}

} // namespace

class TstProgramHeavyShow : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_show;
    QString m_media;
    QList<QUuid> m_looks; // the snapshots besides "Base"

public:
    TstProgramHeavyShow() : ProgramDesktop(WindowSize, QStringLiteral("programheavyshow")) {}

private:
    // The show: every slice masked, each row a group, two snapshots.
    bool writeShow(const QString &path)
    {
        SavedProject writer;
        Project *project = writer.project.get();
        const QList<Area *> first = project->areas(false);
        QList<Area *> slices;
        for (int row = 0; row < Rows; ++row)
            for (int column = 0; column < Columns; ++column) {
                Area *slice = row == 0 && column == 0 && !first.isEmpty() ? first.first() : project->newQuadArea();
                if (slice != first.value(0))
                    project->addPrimitive(slice);
                const QRectF cell = cellOf(column, row);
                slice->setOutputCornerPoints(cell.topLeft(), cell.topRight(), cell.bottomRight(), cell.bottomLeft());
                slices << slice;
            }
        // Sources: two movies, two images, one sketch, colours for the rest.
        const QStringList files{m_media + "/a.mkv", m_media + "/b.mkv", m_media + "/c.png", m_media + "/d.png",
                                m_media + "/Show.qml"};
        const QList<int> kinds{SourceKinds::FFmpegMovie, SourceKinds::FFmpegMovie, SourceKinds::Image,
                               SourceKinds::Image, SourceKinds::QmlSketch};
        for (int i = 0; i < slices.size(); ++i) {
            // Spread over the grid: slices 9, 18, 27, 36, 45 (the diagonal).
            const int special = i % 9 == 0 && i > 0 ? i / 9 - 1 : -1;
            AreaSource *source = nullptr;
            if (special >= 0 && special < files.size()) {
                source = writer.factory->createSource(kinds[special], files[special], QString());
            } else {
                source = writer.factory->createSource(SourceKinds::Color, QStringLiteral("COLORGEN"), QString());
                // A colour of its own (a new generator is black).
                auto *colour = qobject_cast<ColorGenSource *>(source);
                if (!colour)
                    return false;
                colour->parameter(QStringLiteral("Hue"))->setDoubleValue(double(i) / slices.size());
                colour->parameter(QStringLiteral("Saturation"))->setDoubleValue(0.8);
                colour->parameter(QStringLiteral("Brightness"))->setDoubleValue(0.9);
            }
            if (!source)
                return false;
            slices[i]->setSource(source);
        }
        for (Area *slice : slices) {
            // A round cut of smooth bezier nodes over one corner, away from
            // the slice's middle.
            auto *mask = new VectorMask(slice, VectorMask::OutputSide);
            const QVector<QPointF> points{{0.0, 0.0}, {0.3, 0.0}, {0.3, 0.3}, {0.0, 0.3}};
            for (const QPointF &p : points) {
                VectorFigureNode node;
                node.point = node.handleIn = node.handleOut = p;
                mask->appendNode(node);
            }
            for (int n = 0; n < points.size(); ++n)
                mask->setNodeType(n, VectorFigureNode::Smooth);
            slice->addMask(mask);
            slice->invalidateGeometry();
        }
        // Each row a group, as "Group" makes it.
        for (int row = 0; row < Rows; ++row) {
            auto *group = new GroupPrimitives(&writer.context);
            project->addPrimitive(group);
            group->setOrder(slices[row * Columns]->order() + 1);
            QList<int> members;
            for (int column = Columns - 1; column >= 0; --column) {
                Area *slice = slices[row * Columns + column];
                members << slice->id();
                slice->setParentId(group->id());
                slice->setOrder(members.size() * 100);
                slice->invalidateGeometry();
            }
            group->setLinkedIds(members);
            group->renumberLinked();
            group->invalidateGeometry();
        }
        project->reorder();
        ProjectSnapshots *shots = ProjectSnapshots::of(project);
        if (!shots)
            return false;
        for (int s = 1; s <= 2; ++s) {
            m_looks << QUuid::createUuid();
            shots->addSnapshot(QStringLiteral("Look %1").arg(s), m_looks.last(), QUuid());
            // Each look dims a different half of the slices.
            for (int i = 0; i < slices.size(); ++i)
                if ((i + s) % 2 == 0)
                    slices[i]->opacityParameter()->setDoubleValue(0.5);
        }
        shots->selectSnapshot(QUuid());
        project->updateAllPrimitives();
        QSaveFile out(path);
        return project->saveToDevice(&out, false);
    }

    XDesktop::Window m_outputWindow;

    // The colours at the middle of the 64 cells in the output window.
    QVector<QRgb> cellCentres()
    {
        const QImage shot = m_desk.grab(m_outputWindow.geometry);
        QVector<QRgb> centres;
        if (shot.isNull())
            return centres;
        for (int row = 0; row < Rows; ++row)
            for (int column = 0; column < Columns; ++column) {
                const QPointF c = cellOf(column, row).center();
                centres << shot.pixel(qRound(c.x() * (shot.width() - 1)), qRound((1.0 - c.y()) * (shot.height() - 1)));
            }
        return centres;
    }
    // Slices whose middle shows something other than the output's black.
    int drawnCells()
    {
        int drawn = 0;
        for (QRgb px : cellCentres())
            drawn += qRed(px) + qGreen(px) + qBlue(px) > 30;
        return drawn;
    }
    // The sum of the cells' middle brightness.
    int cellBrightness()
    {
        int sum = 0;
        for (QRgb px : cellCentres())
            sum += qRed(px) + qGreen(px) + qBlue(px);
        return sum;
    }

    void sendOsc(const QString &address, int value)
    {
        ProgramRun::sendOsc({address, QStringLiteral("i"), QString::number(value)});
    }

    // The output window opened with F5, put beside the main window (where
    // the screen shows it whole), drawing the slices.
    void openOutput()
    {
        focusMain();
        m_desk.key("F5");
        QVERIFY2(waitForWindow(OutputTitle, &m_outputWindow), qPrintable(windowTitles() + screenshot()));
        const QRect outputArea(QPoint(WindowSize.width(), 0), QSize(640, 480));
        QVERIFY(waitForProgram([&] {
            m_desk.place(m_outputWindow, outputArea);
            QTest::qWait(200);
            waitForWindow(OutputTitle, &m_outputWindow, 0);
            return m_outputWindow.geometry == outputArea;
        }));
        QVERIFY2(waitForProgram([&] { return drawnCells() >= 60; }),
                 qPrintable(QStringLiteral("drawn cells: %1").arg(drawnCells()) + screenshot()));
    }

    // The OSC number of a snapshot: its place among the snapshots by key,
    // "Base" (the null key) first.
    int snapshotPosition(const QUuid &id) const
    {
        QList<QUuid> keys = m_looks;
        std::sort(keys.begin(), keys.end());
        return keys.indexOf(id) + 1;
    }
    int logWarnings() const
    {
        const QString text = log();
        return text.count(QStringLiteral("   ERROR")) + text.count(QStringLiteral("CRITICAL")) + text.count(QStringLiteral(" SYS-WRN"));
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
        installSketchSourceKind();
        QVERIFY(useOwnDocumentsFolder());
        m_media = m_dir.filePath(QStringLiteral("media"));
        QVERIFY(QDir().mkpath(m_media));
        MediaGenerator::Options clip;
        clip.audio = false;
        QString error;
        QVERIFY2(MediaGenerator::write(m_media + "/a.mkv", clip, &error), qPrintable(error));
        clip.frames = 60;
        QVERIFY2(MediaGenerator::write(m_media + "/b.mkv", clip, &error), qPrintable(error));
        QImage image(128, 96, QImage::Format_RGB32);
        image.fill(qRgb(230, 120, 20));
        QVERIFY(image.save(m_media + "/c.png"));
        image.fill(qRgb(20, 200, 90));
        QVERIFY(image.save(m_media + "/d.png"));
        QVERIFY(writeFile(m_media + "/Show.qml", SketchText));
        m_show = m_dir.filePath(QStringLiteral("show.kbo"));
        QVERIFY(writeShow(m_show));
        QMLRenderThread::shutdown();
    }
    void cleanupTestCase()
    {
        if (m_program)
            m_program->stop();
    }

    void heavyShowPlaysAndSaves()
    {
        startProgram({m_show}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        // 64 slices and their 8 groups.
        QVERIFY2(waitForLog(QStringLiteral("Project loaded: 72 items")), qPrintable(log().right(3000)));
        openOutput();
        if (QTest::currentTestFailed())
            return;
        const QRect outputArea = m_outputWindow.geometry;
        focusMain();
        m_desk.key("Return", {QStringLiteral("alt")}); // "Play all media"
        // The output loop keeps drawing: the movies and the sketch move on.
        QImage shown = m_desk.grab(outputArea);
        QVERIFY2(waitForProgram([&] { return m_desk.grab(outputArea) != shown; }),
                 qPrintable("the output stands still" + screenshot()));

        // Played for a while when asked, with the program's memory and log
        // sampled every second.
        const qint64 pid = m_program->process.processId();
        const int seconds = qEnvironmentVariableIntValue("KORBO_HEAVY_SECONDS");
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < seconds * 1000LL) {
            QTest::qWait(1000);
            std::printf("t=%llds rss=%lldkB log warnings=%d drawn=%d\n", played.elapsed() / 1000, residentKb(pid),
                        logWarnings(), drawnCells());
            std::fflush(stdout);
            QCOMPARE(m_program->process.state(), QProcess::Running);
        }

        // "Look 1" over OSC: half the slices at half opacity.
        const int base = cellBrightness();
        const int before = log().count(QStringLiteral("Select snapshot: "));
        sendOsc(QStringLiteral("/korbo/project/snapshot"), snapshotPosition(m_looks.value(0)));
        QVERIFY2(waitForLog(QStringLiteral("Select snapshot: "), before + 1), qPrintable(log().right(3000)));
        QVERIFY2(waitForProgram([&] { return cellBrightness() < base * 0.85; }),
                 qPrintable(QStringLiteral("brightness %1 of %2").arg(cellBrightness()).arg(base) + screenshot()));
        QVERIFY(drawnCells() >= 60);

        // Saved with Ctrl+S and ended by the system: the file holds the show.
        focusMain();
        QVERIFY2(saveWithKeys(m_show), qPrintable(screenshot()));
        QVERIFY(m_program->stop());
        const auto reader = readSaved(m_show);
        QVERIFY(reader);
        const QList<Area *> slices = reader->project->areas(false);
        QCOMPARE(slices.size(), Columns * Rows);
        int grouped = 0;
        int masked = 0;
        for (Area *slice : slices) {
            grouped += slice->parentGroup() != nullptr;
            masked += slice->outputMasks().size() == 1;
        }
        QCOMPARE(grouped, Columns * Rows);
        QCOMPARE(masked, Columns * Rows);
        QCOMPARE(reader->project->primitiveCount(), Columns * Rows + Rows);
        ProjectSnapshots *snapshots = ProjectSnapshots::of(reader->project.get());
        QVERIFY(snapshots);
        QCOMPARE(snapshots->visibleSnapshots().size(), 1 + m_looks.size());
        QCOMPARE(reader->project->currentSnapshotId(), m_looks.value(0));
    }
};

KORBO_TEST_GUI_MAIN(TstProgramHeavyShow)
#include "tst_programheavyshow.moc"
