/*
 * Qt Test cases for files dropped on the editor canvas: how paths are sorted into kinds, which
 * drags are let in, and what a drop does to the selected slice or the open project. The static
 * classification functions are checked from data tables, while the other tests build a fresh
 * Editor and call its drop directly or through Qt events. Message boxes are answered and recorded
 * by a MessageBoxAnswerer, and the file dialog is driven by a hook, so nothing waits for a user.
 * The tests share one temporary directory and the image that initTestCase writes there; the movie
 * and audio paths they drop are never created.
 */
#include "app/FileDialogs.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/CanvasMediaDrop.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/Project.h"
#include "sources/ImageParameter.h"
#include "sources/ImageSource.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourcesFactory.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Movie kinds as the drop sees them: a source of the type asked for.
class MovieStandIn : public AreaSource
{
public:
    // The type is handed in at construction so one class can serve both movie types, 4 and 13, and
    // a test can tell from sourceType which one the drop asked for.
    MovieStandIn(SourceHost *host, const QString &path, const QString &id, int type)
        : AreaSource(host, path, id)
        , m_type(type)
    {
    }
    int sourceType() const override { return m_type; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Movie"); }
    bool isPlaying() const override { return false; }

private:
    int m_type;
};

// An editor without its window: hub, factory (with the real image kind and
// stand-ins for the movie kinds) and a new default project whose one slice
// is current.
struct Editor
{
    // Members are built in this order and destroyed in reverse: the factory takes the address of
    // the context, and the drop those of the context and the canvas, so each must come after what
    // it points to.
    TempXdg xdg;
    WorkContext context;
    SourcesFactory factory{&context};
    std::unique_ptr<Project> project;
    QWidget canvas;
    CanvasMediaDrop drop{&context, &canvas};

    Editor()
    {
        for (int type : {4, 13}) {
            // The type is captured by value because the factory calls this lambda long after the
            // loop variable is gone.
            factory.registerKind(type, [type](SourceHost *h, const QString &p, const QString &i,
                                              const SourcesFactory::Options &) -> AreaSource * {
                return new MovieStandIn(h, p, i, type);
            });
        }
        context.setSourcesFactory(&factory);
        project = std::make_unique<Project>(&context);
        ProjectFileSources::attach(project.get(), &factory);
        project->newDefault();
        // The drop works on the selection, so without a current slice it would create no source,
        // as nothingWithoutSelection shows.
        project->setCurrentPrimitive(slice());
    }
    // Resetting here destroys the project while every other member still exists; left to member
    // order, it would go after the drop and the canvas.
    ~Editor() { project.reset(); }
    Area *slice() const { return project->areas().value(0); }
    // -1 stands for a slice with no source, so a comparison with 3, 4 or 13 fails with a readable
    // value instead of dereferencing null. The slice itself must exist.
    int sliceSourceType() const { return slice()->source() ? slice()->source()->sourceType() : -1; }
};

// Builds the URLs from the path text alone, so the files need not exist.
QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &p : paths)
        out << QUrl::fromLocalFile(p);
    return out;
}

} // namespace

class TestCanvasMediaDrop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileKinds_data();
    void fileKinds();
    void dragEntry_data();
    void dragEntry();
    void dropGivesSelectedSlicesASource();
    void audioIsRefusedWithWarning();
    void nothingWithoutSelection();
    void projectFileOpens();
    void editedProjectAsksFirst();
    void eventsReachTheDrop();
    void canvasForwardsItsDragAndDrop();

private:
    QTemporaryDir m_dir;
    QString m_image;
};

// Runs once before the other tests. The image has to be a real file because
// dropGivesSelectedSlicesASource checks that its source has loaded; the format follows from the
// .png suffix.
void TestCanvasMediaDrop::initTestCase()
{
    m_image = m_dir.filePath("still.png");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(m_image));
}

// Each row gives the expected kind, then the source type without a modifier and with Ctrl. Ctrl
// matters only for movies, which go from 4 to 13; images stay at 3, and audio and project files
// give 0, as neither becomes a source.
void TestCanvasMediaDrop::fileKinds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("ctrlType");
    using K = CanvasMediaDrop::FileKind;
    QTest::newRow("png") << "a.png" << int(K::Image) << 3 << 3;
    QTest::newRow("JPG in capitals") << "a.JPG" << int(K::Image) << 3 << 3;
    QTest::newRow("MOV in capitals") << "clip.MOV" << int(K::Movie) << 4 << 13;
    QTest::newRow("mkv") << "clip.mkv" << int(K::Movie) << 4 << 13;
    QTest::newRow("txt is taken for a movie") << "notes.txt" << int(K::Movie) << 4 << 13;
    QTest::newRow("mp3") << "song.mp3" << int(K::Audio) << 0 << 0;
    QTest::newRow("m4a") << "song.m4a" << int(K::Audio) << 0 << 0;
    QTest::newRow("project") << "show.kbo" << int(K::Project) << 0 << 0;
}

void TestCanvasMediaDrop::fileKinds()
{
    QFETCH(QString, file);
    const CanvasMediaDrop::FileKind kind = CanvasMediaDrop::kindOf("/media/" + file);
    QTEST(int(kind), "kind");
    QTEST(CanvasMediaDrop::sourceTypeFor(kind, Qt::NoModifier), "type");
    QTEST(CanvasMediaDrop::sourceTypeFor(kind, Qt::ControlModifier), "ctrlType");
}

void TestCanvasMediaDrop::dragEntry_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("image") << QStringList{"/m/a.webp"} << true;
    // Letting audio in at this stage is what allows the drop itself to answer with a warning, see
    // audioIsRefusedWithWarning.
    QTest::newRow("audio is still dragged in") << QStringList{"/m/a.mp3"} << true;
    QTest::newRow("project") << QStringList{"/m/show.KBO"} << true;
    // This row and the next hold the same two kinds in opposite order: text before the image is
    // refused, the image before text is accepted.
    QTest::newRow("text first") << QStringList{"/m/a.txt", "/m/b.png"} << false;
    QTest::newRow("text after an image") << QStringList{"/m/b.png", "/m/a.txt"} << true;
    QTest::newRow("no suffix") << QStringList{"/m/README"} << false;
    QTest::newRow("nothing") << QStringList{} << false;
}

void TestCanvasMediaDrop::dragEntry()
{
    QFETCH(QStringList, files);
    QTEST(CanvasMediaDrop::acceptsUrls(urls(files)), "accepted");
}

void TestCanvasMediaDrop::dropGivesSelectedSlicesASource()
{
    Editor e;
    e.drop.drop(urls({m_image}), Qt::NoModifier);
    // The cast gives null both for an empty slice and for a source of another class, so the next
    // check covers both.
    auto *image = qobject_cast<ImageSource *>(e.slice()->source());
    QVERIFY(image);
    QVERIFY(image->isLoaded());
    QCOMPARE(image->imageParameter()->filePath(), m_image);

    // The same file again is a source of its own.
    e.drop.drop(urls({m_image}), Qt::NoModifier);
    QVERIFY(e.slice()->source() != image);
    QCOMPARE(e.slice()->source()->sourceType(), 3);

    e.drop.drop(urls({m_dir.filePath("clip.MOV")}), Qt::NoModifier);
    QCOMPARE(e.sliceSourceType(), 4);
    // Same path as before, so the change from 4 to 13 can come only from the modifier.
    e.drop.drop(urls({m_dir.filePath("clip.MOV")}), Qt::ControlModifier);
    QCOMPARE(e.sliceSourceType(), 13);

    // Several files: the last image or movie wins.
    e.drop.drop(urls({m_dir.filePath("a.mp4"), m_image}), Qt::NoModifier);
    // The movie alone would give 4, so 3 shows that the image after it took effect.
    QCOMPARE(e.sliceSourceType(), 3);
}

void TestCanvasMediaDrop::audioIsRefusedWithWarning()
{
    Editor e;
    MessageBoxAnswerer answers;
    const int sourcesBefore = e.factory.sources().size();
    AreaSource *before = e.slice()->source();
    e.drop.drop(urls({m_dir.filePath("a.mp3"), m_dir.filePath("b.wav")}), Qt::NoModifier);
    // One warning for each of the two files, not one for the whole drop.
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers.last().title, QString("Warning"));
    QCOMPARE(answers.last().text, QString("You can add audio files into decks only"));
    QCOMPARE(answers.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(answers.last().parent, &e.canvas);
    // Compared by pointer, so the check also holds if the slice had no source to begin with.
    QCOMPARE(e.slice()->source(), before);
    QCOMPARE(e.factory.sources().size(), sourcesBefore);
}

void TestCanvasMediaDrop::nothingWithoutSelection()
{
    Editor e;
    e.project->setCurrentPrimitive(nullptr);
    e.slice()->setSelected(false);
    // Guards the precondition: the slice must be neither current nor selected, or the drop would
    // have a target.
    QVERIFY(!e.context.hasSelection());
    e.drop.drop(urls({m_image, m_dir.filePath("clip.mov")}), Qt::NoModifier);
    QVERIFY(e.factory.sources().isEmpty());
}

void TestCanvasMediaDrop::projectFileOpens()
{
    const QString show = m_dir.filePath("opens.kbo");
    {
        Editor other;
        // With the default slice this makes two primitives, so the count tells the opened file
        // from the single-slice project of the second editor.
        other.project->addPrimitive(other.project->newQuadArea());
        QSaveFile out(show);
        // The file is handed over unopened, and a QSaveFile shows up under its final name only
        // once committed; both steps are left to saveToDevice.
        QVERIFY(other.project->saveToDevice(&out, false));
    }
    Editor e;
    QVERIFY(e.project->saved());
    MessageBoxAnswerer answers;
    // Nothing edited: opened without a question.
    e.drop.drop(urls({show}), Qt::NoModifier);
    QCOMPARE(answers.count(), 0);
    QCOMPARE(e.project->loadedFileName(), show);
    QCOMPARE(e.project->primitiveCount(), 2);
}

void TestCanvasMediaDrop::editedProjectAsksFirst()
{
    const QString show = m_dir.filePath("asks.kbo");
    {
        Editor other;
        other.project->addPrimitive(other.project->newQuadArea());
        other.project->addPrimitive(other.project->newQuadArea());
        QSaveFile out(show);
        QVERIFY(other.project->saveToDevice(&out, false));
    }
    Editor e;
    // Marks the project as edited without changing it, so it still holds one primitive against
    // three in the file.
    e.project->setSaved(false);
    MessageBoxAnswerer answers;

    // Cancel: the edited project stays.
    answers.answerNext(QMessageBox::Cancel);
    e.drop.drop(urls({show}), Qt::NoModifier);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.last().text, QString("Do you want to save the project?"));
    QCOMPARE(answers.last().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(answers.last().escapeButton, QMessageBox::Cancel);
    QCOMPARE(e.project->primitiveCount(), 1);

    // Save: the edits are written under the chosen name, then the file opens.
    const QString savedAs = m_dir.filePath("edited");
    // Stands in for running the save dialog: it picks the name and reports acceptance. The name
    // has no suffix, so the check for edited.kbo also covers the suffix being added. The previous
    // hook is put back right after the drop.
    FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &dialog) {
        dialog.selectFile(savedAs);
        return int(QDialog::Accepted);
    });
    answers.answerNext(QMessageBox::Save);
    e.drop.drop(urls({show}), Qt::NoModifier);
    setFileDialogExecHook(previous);
    QVERIFY(QFile::exists(savedAs + ".kbo"));
    QCOMPARE(e.project->loadedFileName(), show);
    QCOMPARE(e.project->primitiveCount(), 3);

    // Discard: opened without saving.
    e.project->setSaved(false);
    answers.answerNext(QMessageBox::Discard);
    e.drop.drop(urls({savedAs + ".kbo"}), Qt::NoModifier);
    QCOMPARE(answers.count(), 3);
    // The file written by the Save step held only the default slice, so the count falls from 3 to
    // 1, which also confirms what was saved.
    QCOMPARE(e.project->primitiveCount(), 1);
}

void TestCanvasMediaDrop::eventsReachTheDrop()
{
    Editor e;
    QMimeData mime;
    mime.setUrls(urls({m_image}));
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first so that an accepted event afterwards is the handler's doing.
    enter.setAccepted(false);
    e.drop.dragEnterEvent(&enter);
    QVERIFY(enter.isAccepted());

    QMimeData text;
    text.setUrls(urls({m_dir.filePath("notes.txt")}));
    QDragEnterEvent refused(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    e.drop.dragEnterEvent(&refused);
    QVERIFY(!refused.isAccepted());

    // The event keeps only a pointer to the mime data, which therefore has to outlive it.
    QDropEvent dropped(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    dropped.setAccepted(false);
    e.drop.dropEvent(&dropped);
    QVERIFY(dropped.isAccepted());
    QCOMPARE(e.sliceSourceType(), 3);
}

// The editor canvas hands its own drag and drop events to the drop.
void TestCanvasMediaDrop::canvasForwardsItsDragAndDrop()
{
    Editor e;
    // A real Canvas on the same context, separate from the plain widget in Editor; e.drop is not
    // called here, so the new source has to come through the canvas. Declared after the editor, it
    // is destroyed while the context still exists.
    Canvas canvas(&e.context);
    // Qt offers drags only to widgets that accept drops, so the events below depend on this.
    QVERIFY(canvas.acceptDrops());
    QMimeData mime;
    mime.setUrls(urls({m_image}));
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    // sendEvent delivers at once, so the result can be read on the next line and the event can
    // live on the stack.
    QApplication::sendEvent(&canvas, &enter);
    QVERIFY(enter.isAccepted());

    QDropEvent dropped(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    dropped.setAccepted(false);
    QApplication::sendEvent(&canvas, &dropped);
    QVERIFY(dropped.isAccepted());
    QCOMPARE(e.sliceSourceType(), 3);
}

KORBO_TEST_GUI_MAIN(TestCanvasMediaDrop)
#include "tst_canvasmediadrop.moc"
