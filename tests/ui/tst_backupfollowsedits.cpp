// Whatever the operator changes, the backup beside the project's file holds
// it a moment later, byte for byte as a save of the project would write it
// then, and the project counts as unsaved while it differs from the file.
// The real main window, one slice for each source kind that needs no device
// (a colour, an image, a movie, a deck, a mixer, a sketch, an NDI and a
// Spout receiver, a sound), processors of every kind on the first slices;
// then a run of changes drawn from a fixed seed: a value set in a source's
// panel (the setter its editor calls), a processor's value, a corner
// dragged on the canvas with the selection tool, a value and a snapshot
// switch from the desk over the program's UDP port, one of the desk's view
// switches (which only the file's header holds), Undo, Redo, a save. After
// each the backup is read back with the project's own reader.
#include "control/OSCPort.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/Processor.h"
#include "model/ProcessorRegistry.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "model/SelectorParameter.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"

#include "tests/support/DeskOverUdp.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/SavedProject.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUuid>

#include <iterator>

namespace {

// The run: its seed and its length. A failure names the seed and the step.
constexpr quint32 Seed = 118;
constexpr int Steps = 60;
// How long a backup may take on a machine that is very busy; the backup is
// due within Project::BackupDueMs of each change.
constexpr int BackupWaitMs = 15000;

constexpr int Columns = 3;
constexpr int Rows = 3;

// The desk's view switches and the header switch each one turns.
const struct
{
    const char *address;
    Project::Option option;
} ViewSwitches[] = {
    {"/korbo/view/showgrid", Project::ShowGrid},
    {"/korbo/canvas/showlabel", Project::ShowLabels},
    {"/korbo/view/showvertices", Project::ShowVertices},
    {"/korbo/view/highlight", Project::HighlightSlices},
    {"/korbo/canvas/showslicecontent", Project::ShowSliceContent},
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a save of the project writes now: the file's tag and version, then
// the full body.
QByteArray saveNow(Project *project)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << QStringLiteral("SKRB2") << qint32(Project::FormatVersion);
    project->store(out, Project::StoreFull);
    return bytes;
}

// Where two files part: the offset and the bytes around it there.
QString firstDifference(const QByteArray &a, const QByteArray &b)
{
    int at = 0;
    while (at < a.size() && at < b.size() && a.at(at) == b.at(at))
        ++at;
    return QStringLiteral(" (sizes %1 and %2, first difference at %3: %4 / %5)")
        .arg(a.size())
        .arg(b.size())
        .arg(at)
        .arg(QString::fromLatin1(a.mid(qMax(0, at - 16), 48).toHex()),
             QString::fromLatin1(b.mid(qMax(0, at - 16), 48).toHex()));
}

// The parameters an operator sets in a panel: shown, not read-only, of a
// kind with a value (no buttons, files or texts).
QList<Parameter *> settable(const QList<Parameter *> &parameters)
{
    QList<Parameter *> out;
    for (Parameter *p : parameters) {
        if (!p || !p->isVisible() || p->isReadOnly())
            continue;
        switch (p->type()) {
        case Parameter::TYPE_DOUBLE:
        case Parameter::TYPE_INT:
        case Parameter::TYPE_BOOL:
        case Parameter::TYPE_COLOR:
            out.append(p);
            break;
        case Parameter::TYPE_SELECTOR:
            if (auto *s = qobject_cast<SelectorParameter *>(p); s && s->cases().size() > 1)
                out.append(p);
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

class TstBackupFollowsEdits : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;
    QString m_backup;
    QByteArray m_saved; // the file as last saved
    QUdpSocket m_sender;
    quint16 m_port = 0;
    std::unique_ptr<OscArrivals> m_arrivals;
    QList<QPointer<AreaSource>> m_sources;
    QRandomGenerator m_random{Seed};

    Area *slice(int i) const { return project->areas().value(i); }
    QString where(int step, const QString &what) const
    {
        return QStringLiteral("seed %1, step %2 (%3)").arg(Seed).arg(step).arg(what);
    }

    // A value in the parameter's range, as typed (three decimals).
    void setRandomValue(Parameter *p)
    {
        switch (p->type()) {
        case Parameter::TYPE_DOUBLE: {
            const double fraction = m_random.bounded(1000) / 1000.0;
            if (p->isNormalized())
                p->setNormalizedValue(fraction);
            else
                p->setDoubleValue(Parameter::realOf(fraction, p->minimum().toDouble(), p->maximum().toDouble()));
            break;
        }
        case Parameter::TYPE_INT: {
            const int low = p->minimum().toInt();
            const int span = qBound(1, p->maximum().toInt() - low + 1, 1000);
            p->setIntValue(low + int(m_random.bounded(span)));
            break;
        }
        case Parameter::TYPE_BOOL:
            p->setBoolValue(!p->toBool());
            break;
        case Parameter::TYPE_COLOR:
            p->setUIntValue(0xff000000u | (m_random.generate() & 0xffffffu));
            break;
        case Parameter::TYPE_SELECTOR:
            p->setIntValue(int(m_random.bounded(qobject_cast<SelectorParameter *>(p)->cases().size())));
            break;
        default:
            break;
        }
    }
    void sendOsc(const QByteArray &datagram)
    {
        QCOMPARE(m_sender.writeDatagram(datagram, QHostAddress::LocalHost, m_port), qint64(datagram.size()));
    }
    // Waits for the desk's message sent after `arrived` messages to land:
    // it has arrived and run, and the value the address names is there (a
    // snapshot switch to the one that is on, or a value the slice has,
    // holds before the message comes).
    bool lands(int arrived, const std::function<bool()> &done)
    {
        return ProgressWait::waitFor([&] { return m_arrivals->ranAfter(arrived); }, BackupWaitMs)
            && ProgressWait::waitFor(done, BackupWaitMs);
    }

    // One change drawn from the generator; what it was.
    QString change()
    {
        const int kind = int(m_random.bounded(9));
        switch (kind) {
        case 0: { // a source's value in its panel
            QList<QPointer<AreaSource>> alive;
            for (const QPointer<AreaSource> &s : std::as_const(m_sources))
                if (s && !settable(s->parameters()).isEmpty())
                    alive.append(s);
            if (alive.isEmpty())
                return QStringLiteral("no source");
            AreaSource *source = alive.at(int(m_random.bounded(alive.size())));
            const QList<Parameter *> values = settable(source->parameters());
            Parameter *p = values.at(int(m_random.bounded(values.size())));
            setRandomValue(p);
            return QStringLiteral("%1: %2 = %3").arg(source->typeName(), p->name(), p->value().toString());
        }
        case 1: { // a processor's value
            QList<Processor *> processors;
            for (Area *s : project->areas())
                processors += s->processors().ordered();
            if (processors.isEmpty())
                return QStringLiteral("no processor");
            Processor *processor = processors.at(int(m_random.bounded(processors.size())));
            QList<Parameter *> values = settable(processor->parameters());
            if (processor->byPass())
                values.append(processor->byPass());
            if (values.isEmpty())
                return QStringLiteral("no processor value");
            Parameter *p = values.at(int(m_random.bounded(values.size())));
            setRandomValue(p);
            return QStringLiteral("processor %1: %2 = %3").arg(processor->name(), p->name(), p->value().toString());
        }
        case 2: { // a corner dragged with the selection tool
            Area *s = slice(int(m_random.bounded(project->areas().size())));
            const int corner = int(m_random.bounded(4));
            const QPointF from = s->outputPolygon().value(corner);
            const QPointF by((int(m_random.bounded(41)) - 20) / 1000.0, (int(m_random.bounded(41)) - 20) / 1000.0);
            project->markHistoryBoundary();
            drag(from, from + by);
            return QStringLiteral("drag of %1's corner %2").arg(s->name()).arg(corner);
        }
        case 3: { // a slice's opacity from the desk
            const int i = int(m_random.bounded(project->areas().size()));
            const double value = m_random.bounded(1000) / 1000.0;
            const int arrived = m_arrivals->count();
            sendOsc(OscDatagram::oscMessage("/korbo/project/slice" + QByteArray::number(i + 1) + "/opacity",
                                            float(value)));
            if (!lands(arrived, [&] {
                    return slice(i) && qAbs(slice(i)->opacityParameter()->normalizedValue() - value) < 1e-3;
                }))
                QTest::qFail("the desk's value did not land", __FILE__, __LINE__);
            return QStringLiteral("desk: slice%1 opacity %2").arg(i + 1).arg(value);
        }
        case 4: { // a snapshot switch from the desk
            ProjectSnapshots *snapshots = ProjectSnapshots::of(project);
            const int count = snapshots->visibleSnapshots().size();
            const int n = int(m_random.bounded(count));
            const int arrived = m_arrivals->count();
            sendOsc(OscDatagram::oscIntMessage("/korbo/project/snapshot", n));
            const QUuid wanted = snapshots->visibleSnapshots().keys().value(n);
            if (!lands(arrived, [&] { return project->currentSnapshotId() == wanted; }))
                QTest::qFail("the desk's snapshot switch did not land", __FILE__, __LINE__);
            return QStringLiteral("desk: snapshot %1").arg(n);
        }
        case 5:
            window()->form()->actionUndo->trigger();
            return QStringLiteral("undo");
        case 6:
            window()->form()->actionRedo->trigger();
            return QStringLiteral("redo");
        case 7: { // a view switch from the desk
            const auto &view = ViewSwitches[m_random.bounded(int(std::size(ViewSwitches)))];
            const bool before = project->option(view.option);
            const int arrived = m_arrivals->count();
            sendOsc(OscDatagram::oscMessage(view.address, QVariant()));
            if (!lands(arrived, [&] { return project->option(view.option) != before; }))
                QTest::qFail("the desk's view switch did not land", __FILE__, __LINE__);
            return QStringLiteral("desk: %1").arg(QLatin1String(view.address));
        }
        default: // the operator's save
            window()->form()->actionSave->trigger();
            m_saved = readAll(m_file);
            return QStringLiteral("save");
        }
    }

    // Each source kind on a slice of its own, processors on the first four.
    void giveSourcesAndProcessors()
    {
        SourcesFactory *factory = context().sourcesFactory();
        QVERIFY(factory);
        const QString image = m_dir.filePath(QStringLiteral("picture.png"));
        QImage picture(32, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(image));
        const QString movie = m_dir.filePath(QStringLiteral("clip.mkv"));
        MediaGenerator::Options clip;
        clip.frames = 25;
        QString error;
        QVERIFY2(MediaGenerator::write(movie, clip, &error), qPrintable(error));
        const QString sound = m_dir.filePath(QStringLiteral("tone.mkv"));
        MediaGenerator::Options tone;
        tone.video = false;
        tone.frames = 25;
        QVERIFY2(MediaGenerator::write(sound, tone, &error), qPrintable(error));
        const QString sketch = m_dir.filePath(QStringLiteral("Still.qml"));
        QFile qml(sketch);
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick 2.0\nRectangle { color: \"green\" }\n");
        qml.close();

        struct Kind
        {
            int type;
            QString path;
            QString id;
        };
        const QList<Kind> kinds{
            {SourceKinds::Color, QStringLiteral("COLORGEN"), QUuid::createUuid().toString()},
            {SourceKinds::Image, image, QString()},
            {SourceKinds::FFmpegMovie, movie, QString()},
            {SourceKinds::Deck, QStringLiteral("DECK"), QStringLiteral("deck")},
            {SourceKinds::Mixer, QString(), QStringLiteral("mix")},
            {SourceKinds::QmlSketch, sketch, QString()},
            {SourceKinds::Ndi, QStringLiteral("NDISOURCE"), QStringLiteral("korbo backup test")},
            {SourceKinds::Spout, QStringLiteral("korbo backup test"), QString()},
            {SourceKinds::Audio, sound, QString()},
        };
        QCOMPARE(project->areas().size(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i) {
            const Kind &k = kinds.at(i);
            AreaSource *source = factory->createAndLoadSource(k.type, k.path, k.id, {});
            QVERIFY2(source, qPrintable(QStringLiteral("no source of kind %1").arg(k.type)));
            slice(i)->setSource(source);
            m_sources.append(source);
        }
        const QStringList processorKinds = processorRegistry().keys();
        QVERIFY(!processorKinds.isEmpty());
        for (int i = 0; i < processorKinds.size(); ++i) {
            Processor *processor = createProcessorByName(processorKinds.at(i));
            QVERIFY(processor);
            slice(i % project->areas().size())->processors().addProcessor(processor);
        }
        HistoryStack::demandState();
        waitForHistory();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startWindow());
        QVERIFY(context().oscInputPort());
        m_port = context().oscInputPort()->port();
        QVERIFY(m_port != 0);
        m_arrivals = std::make_unique<OscArrivals>(context().oscInputPort());
        m_file = m_dir.filePath(QStringLiteral("show.kbo"));
        m_backup = m_dir.filePath(QStringLiteral(".show.kbo.autosave"));
        QVERIFY(writeSliceGridProject(m_file, Columns, Rows));
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY(!project->busy());
        giveSourcesAndProcessors();
        if (QTest::currentTestFailed())
            return;
        // A second look, as the snapshot selector's "+" makes it.
        ProjectSnapshots *snapshots = ProjectSnapshots::of(project);
        QVERIFY(snapshots);
        snapshots->addSnapshot(QStringLiteral("Second"), QUuid::createUuid(), QUuid());
        waitForHistory();
        // The show as the operator saved it, opened anew: its history begins
        // here, so no undo takes the sources away.
        QFile out(m_file);
        QVERIFY(project->saveToDevice(&out, false));
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY(!project->busy());
        for (const QPointer<AreaSource> &s : std::as_const(m_sources))
            QVERIFY(s);
        QVERIFY(waitForOutputFrames(3));
        waitForHistory();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        if (tools->currentTool() != tools->moveTool())
            click(toolButton("SELECT"));
    }
    void cleanupTestCase()
    {
        m_arrivals.reset();
        closeWindow();
    }

    void theBackupHoldsWhatASaveWrites()
    {
        m_saved = readAll(m_file);
        QVERIFY(!m_saved.isEmpty());
        QVERIFY(project->saved());
        for (int step = 0; step < Steps; ++step) {
            const QString what = change();
            qDebug().noquote() << where(step, what);
            if (QTest::currentTestFailed())
                return;
            const QByteArray &saved = m_saved;
            QByteArray expected;
            const bool followed = ProgressWait::waitFor(
                [&] {
                    expected = saveNow(project);
                    return readAll(m_backup) == expected || (expected == saved && !QFile::exists(m_backup));
                },
                BackupWaitMs);
            QVERIFY2(followed, qPrintable(where(step, what) + QStringLiteral(": the backup differs from the save")
                                          + firstDifference(readAll(m_backup), expected)
                                          + QStringLiteral("; the file") + firstDifference(saved, expected)));
            // Unsaved while the project differs from its file.
            if (expected != saved)
                QVERIFY2(!project->saved(), qPrintable(where(step, what) + QStringLiteral(": counts as saved")));
            // What a restore would open, read from a copy: a project that
            // opens a backup beside its file takes that backup for its own
            // and removes it at its end.
            if (QFile::exists(m_backup)) {
                const QString copy = m_dir.filePath(QStringLiteral("backup-copy.kbo"));
                QFile::remove(copy);
                QVERIFY(QFile::copy(m_backup, copy));
                const auto reader = SavedProject::read(copy);
                QVERIFY2(reader, qPrintable(where(step, what) + QStringLiteral(": the backup does not load")));
                QCOMPARE(reader->project->areas().size(), project->areas().size());
            }
        }
    }
};

KORBO_TEST_GUI_MAIN(TstBackupFollowsEdits)
#include "tst_backupfollowsedits.moc"
