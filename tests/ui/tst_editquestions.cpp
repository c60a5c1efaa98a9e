// The questions the editor asks in the middle of an edit or a tool gesture,
// in the real main window: while one is open the operator presses
// Ctrl+Shift+N (a new project) and Ctrl+S, and an OSC /korbo/project/undo
// arrives over UDP. None of them may replace, change or save the project
// behind the question; each says so in the status bar; the answer then acts
// on the project the question was asked about. The project's own windows
// (Save As, Load, the close question) hold it against a new project, a load
// or a save the same way; a notice that asks nothing leaves the control
// desk working.
#include "editor/Canvas.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/SplitTool.h"
#include "editor/tools/WarpTool.h"

#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "control/OSCPacket.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "model/MaskBase.h"
#include "model/PointWarpOperation.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpProcessor.h"
#include "render/AreaDestination.h"
#include "ui/MainWindowForm.h"
#include "widgets/ToolsPanelWidget.h"

#include "model/AreaSource.h"
#include "model/AutosaveFiles.h"
#include "model/MissingMedia.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "widgets/LostMediaResolverDialog.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/SavedProject.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QImage>
#include <QScopeGuard>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUdpSocket>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <memory>

namespace {

QPolygonF square(double x0, double y0, double side)
{
    return QPolygonF(QVector<QPointF>{QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0),
                                      QPointF(x0, y0)});
}

// An OSC message without arguments: the address and the type tag ",", each
// a zero-ended string padded with zeros to a multiple of four bytes.
QByteArray oscTrigger(const QByteArray &address)
{
    QByteArray out;
    for (const QByteArray &text : {address, QByteArray(",")}) {
        QByteArray padded = text;
        padded.append('\0');
        while (padded.size() % 4)
            padded.append('\0');
        out += padded;
    }
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstEditQuestions : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;    // the project's own file: Ctrl+S writes it
    QString m_picture; // an image for the image-mask dialog
    QUdpSocket m_sender;
    Area *slice = nullptr;

    // What the operator did while the question was open, and what it left.
    struct Seen
    {
        int questions = 0;
        QString title;
        QList<int> idsBefore;
        QList<int> idsAfter;
        QByteArray fileBefore;
        QByteArray fileAfter;
        QString notice;
    };
    Seen m_seen;

    QList<int> ids() const
    {
        QList<int> list;
        for (MapPrimitive *item : project->orderedPrimitives(false))
            list << item->id();
        return list;
    }
    void intrude(const QString &title)
    {
        ++m_seen.questions;
        m_seen.title = title;
        m_seen.idsBefore = ids();
        m_seen.fileBefore = fileBytes(m_file);
        window()->statusBar()->clearMessage();
        QTest::keyClick(window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        // The keys' refusal; OSC is not read while a load reads its sources.
        m_seen.notice = window()->statusBar()->currentMessage();
        m_sender.writeDatagram(oscTrigger("/korbo/project/undo"), QHostAddress::LocalHost,
                               context().oscInputPort()->port());
        // The undo is refused (its own notice), or it replaces the items.
        const bool answered = ProgressWait::waitFor(
            [&] {
                return ids() != m_seen.idsBefore
                    || window()->statusBar()->currentMessage().contains(QLatin1String("Undo"))
                    || window()->statusBar()->currentMessage().contains(QLatin1String("/korbo/project/undo"));
            },
            10000);
        Q_UNUSED(answered)
        m_seen.idsAfter = ids();
        m_seen.fileAfter = fileBytes(m_file);
        const QString later = window()->statusBar()->currentMessage();
        if (!later.isEmpty())
            m_seen.notice = later;
    }

    // Files dragged from another program and dropped on the canvas at a map
    // point, as the window system hands such a drag to the window (the
    // calls its drag-and-drop messages become): the pointer enters at the
    // window's right edge, moves MoveGapMs apart to the point over the
    // canvas and lets go there. Delivered to the window itself, so that no
    // other test's window on the shared display comes in between.
    Qt::DropAction dropOnCanvas(const QStringList &files, const QPointF &map)
    {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        QMimeData mime;
        mime.setUrls(urls);
        QWindow *onto = window()->windowHandle();
        const QPoint end = at(map);
        const QPoint start(onto->width() - 2, end.y());
        constexpr int Steps = 6;
        bool accepted = false;
        for (int step = 0; step <= Steps; ++step) {
            const QPoint p = start + (end - start) * step / Steps;
            accepted = QWindowSystemInterface::handleDrag(onto, &mime, p, Qt::CopyAction, Qt::LeftButton,
                                                          Qt::NoModifier)
                           .isAccepted();
            QTest::qWait(MoveGapMs);
        }
        if (!accepted)
            return Qt::IgnoreAction;
        const QPlatformDropQtResponse dropped =
            QWindowSystemInterface::handleDrop(onto, &mime, end, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier);
        return dropped.isAccepted() ? dropped.acceptedAction() : Qt::IgnoreAction;
    }

    // One slice (0.3, 0.3)-(0.7, 0.7) on both maps, current, slice mode on
    // the output map, the project saved in its file.
    void reset()
    {
        // A row that failed may have left another project behind.
        if (project->loadedFileName() != m_file) {
            QVERIFY(project->loadFromFile(m_file, false));
            QTRY_VERIFY(!project->busy());
        }
        click(toolButton("SELECT"));
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        slice = project->areas().value(0);
        QVERIFY(slice);
        slice->setLocked(false);
        slice->rectangleInputParameter()->setBoolValue(false);
        slice->setOutputCorners(square(0.3, 0.3, 0.4));
        slice->setInputCorners(square(0.3, 0.3, 0.4));
        slice->invalidateGeometry();
        slice->updateGeometry();
        makeCurrent(slice);
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        settleState();
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(project->saved());
        m_seen = Seen();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("show.kbo"));
        m_picture = m_dir.filePath(QStringLiteral("mask.png"));
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(m_picture));
        QVERIFY(startWindow());
        // The project gets a file of its own: Ctrl+S writes it without asking.
        QFile out(m_file);
        QVERIFY(project->saveToDevice(&out, false));
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY(!project->busy());
    }
    void cleanupTestCase() { closeWindow(); }

    void nothingChangesBehindTheQuestion_data()
    {
        QTest::addColumn<QString>("site");
        QTest::newRow("split, rectangle input") << QStringLiteral("split");
        QTest::newRow("warp, remove all") << QStringLiteral("warp");
        QTest::newRow("image mask, open file") << QStringLiteral("imagemask");
    }
    void nothingChangesBehindTheQuestion()
    {
        QFETCH(QString, site);
        reset();
        const AskUser::Handler boxes = AskUser::setHandler([this](const AskUser::Request &request) {
            intrude(request.title);
            return request.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
        });
        const FileDialogExecHook dialogs = setFileDialogExecHook([this, site](QFileDialog &dialog) {
            intrude(dialog.windowTitle());
            if (site != QLatin1String("imagemask"))
                return int(QDialog::Rejected);
            dialog.selectFile(m_picture);
            return int(QDialog::Accepted);
        });
        const int sliceId = slice->id();

        if (site == QLatin1String("split")) {
            slice->rectangleInputParameter()->setBoolValue(true);
            click(toolButton("SPLIT"));
            QCOMPARE(tools->currentTool()->id, QStringLiteral("SPLIT"));
            drag(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
        } else if (site == QLatin1String("warp")) {
            click(toolButton("WARP"));
            auto *warp = qobject_cast<WarpTool *>(tools->currentTool());
            QVERIFY(warp && warp->matrixForNewOperation());
            warp->matrixForNewOperation()->operations().append(new PointWarpOperation);
            slice->changed(false);
            settleState();
            click(settingsButton("warp_reset"));
        } else {
            tools->toolBar()->modeToggle(false);
            click(toolButton("IMAGEMASK"));
            QCOMPARE(tools->currentTool()->id, QStringLiteral("IMAGEMASK"));
            click(settingsButton("addImage"));
        }
        QCoreApplication::processEvents();
        AskUser::setHandler(boxes);
        setFileDialogExecHook(dialogs);

        QCOMPARE(m_seen.questions, 1);
        QCOMPARE(m_seen.idsAfter, m_seen.idsBefore);
        QVERIFY(m_seen.fileAfter == m_seen.fileBefore);
        QVERIFY2(m_seen.notice.contains(m_seen.title), qPrintable(m_seen.notice + " / " + m_seen.title));
        QVERIFY(!project->historySuspended());

        // The answer acted on the slice it was asked about.
        Area *same = nullptr;
        for (Area *a : project->areas()) {
            if (a->id() == sliceId)
                same = a;
        }
        QVERIFY(same);
        if (site == QLatin1String("split")) {
            QCOMPARE(project->areas().size(), 1);
        } else if (site == QLatin1String("warp")) {
            auto *warp = qobject_cast<WarpProcessor *>(same->processors().processor(QStringLiteral("WARPRROCESSOR")));
            QVERIFY(warp);
            QVERIFY(warp->matrix()->operations().isEmpty());
        } else if (site == QLatin1String("imagemask")) {
            QCOMPARE(same->imageMaskCount(), 1);
            click(toolButton("SELECT"));
            while (same->imageMaskCount() > 0)
                delete same->removeImageMask(0);
        }
    }
    // Files dropped on the canvas from another window. A project file
    // dropped on an edited project asks whether to save it first; audio
    // among other files is refused with a warning before the rest are
    // taken. While either question is open nothing replaces, changes or
    // saves the project; the answer then acts on the project it was asked
    // about.
    void aDropAsksWithTheProjectHeld_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<int>("answer");
        QTest::newRow("project, cancel") << QStringLiteral("project") << int(QMessageBox::Cancel);
        QTest::newRow("project, discard") << QStringLiteral("project") << int(QMessageBox::Discard);
        QTest::newRow("project, save") << QStringLiteral("project") << int(QMessageBox::Save);
        QTest::newRow("audio and a picture") << QStringLiteral("audio") << int(QMessageBox::Ok);
    }
    void aDropAsksWithTheProjectHeld()
    {
        QFETCH(QString, dropped);
        QFETCH(int, answer);
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString other = m_dir.filePath(QStringLiteral("other.kbo"));
        QVERIFY(writeSliceGridProject(other, 2, 1));
        const QString sound = m_dir.filePath(QStringLiteral("sound.wav"));
        {
            QFile out(sound);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(64, '\0'));
        }
        // An edit since the save: the project asks before it is replaced.
        slice->setOutputCorners(square(0.25, 0.3, 0.4));
        slice->changed(false);
        settleState();
        QVERIFY(!project->saved());
        const QByteArray saved = fileBytes(m_file);
        const int sliceId = slice->id();
        AreaSource *sourceBefore = slice->source();

        // A question or a dialog that the intrusions let through is counted,
        // and cancelled.
        const AskUser::Handler boxes = AskUser::setHandler([this, answer](const AskUser::Request &request) {
            if (m_seen.questions > 0) {
                ++m_seen.questions;
                return QMessageBox::Cancel;
            }
            intrude(request.title);
            return QMessageBox::StandardButton(answer);
        });
        // Save asks for the file to save the edited project in: a question
        // inside the question, held as well.
        const QString savedAs = m_dir.filePath(QStringLiteral("edited.kbo"));
        QFile::remove(savedAs);
        const FileDialogExecHook dialogs = setFileDialogExecHook([this, answer, savedAs](QFileDialog &dialog) {
            if (answer == QMessageBox::Save && m_seen.questions == 1) {
                intrude(dialog.windowTitle());
                dialog.selectFile(savedAs);
                return int(QDialog::Accepted);
            }
            ++m_seen.questions;
            return int(QDialog::Rejected);
        });
        const QStringList files = dropped == QLatin1String("project") ? QStringList{other}
                                                                      : QStringList{sound, m_picture};
        const Qt::DropAction action = dropOnCanvas(files, QPointF(0.5, 0.5));
        AskUser::setHandler(boxes);
        setFileDialogExecHook(dialogs);
        QCOMPARE(action, Qt::CopyAction);

        QCOMPARE(m_seen.questions, answer == QMessageBox::Save ? 2 : 1);
        QCOMPARE(m_seen.idsAfter, m_seen.idsBefore);
        QVERIFY(m_seen.fileAfter == saved);
        QVERIFY2(m_seen.notice.contains(m_seen.title), qPrintable(m_seen.notice + " / " + m_seen.title));
        QVERIFY(!project->historySuspended());
        QTRY_VERIFY(!project->busy());
        QVERIFY(fileBytes(m_file) == saved);

        if (dropped == QLatin1String("audio")) {
            // The picture after the warning became the slice's source.
            QCOMPARE(ids(), m_seen.idsBefore);
            QVERIFY(slice->source() && slice->source() != sourceBefore);
            QCOMPARE(QFileInfo(slice->source()->path()).fileName(), QFileInfo(m_picture).fileName());
        } else if (answer == QMessageBox::Cancel) {
            QCOMPARE(ids(), m_seen.idsBefore);
            QCOMPARE(project->areas().value(0)->id(), sliceId);
            QCOMPARE(project->loadedFileName(), m_file);
        } else {
            // The dropped project replaced the edited one, saved in the
            // file asked for, or not.
            QCOMPARE(project->loadedFileName(), other);
            QCOMPARE(project->areas().size(), 2);
            QCOMPARE(QFile::exists(savedAs), answer == QMessageBox::Save);
            if (answer == QMessageBox::Save) {
                const auto edited = SavedProject::read(savedAs);
                QVERIFY(edited);
                QCOMPARE(edited->project->areas().size(), 1);
                const double left = edited->project->areas().value(0)->absoluteOutputPolygon().boundingRect().left();
                QVERIFY2(qAbs(left - 0.25) < 1e-6, qPrintable(QString::number(left)));
            }
        }
    }
    // The display output opened (F5), then a file whose backup is taken at
    // its open: the restored work is in no file yet, and the backup names no
    // output, so the output stays on and the project's properties name none
    // (a load records nothing, nor was there an edit whose autosave copy
    // would). The save the drop of another project asks for records the
    // output that is on, as a save from the Project menu does.
    void aDropsSaveRecordsTheOutput()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString other = m_dir.filePath(QStringLiteral("other.kbo"));
        QVERIFY(writeSliceGridProject(other, 2, 1));
        const QString restored = m_dir.filePath(QStringLiteral("restored.kbo"));
        QVERIFY(writeSliceGridProject(restored, 1, 1));
        QVERIFY(writeSliceGridProject(m_dir.filePath(QStringLiteral(".restored.kbo.autosave")), 3, 1));
        const QString savedAs = m_dir.filePath(QStringLiteral("kept-output.kbo"));
        QFile::remove(savedAs);
        QTest::keyClick(window(), Qt::Key_F5);
        QTRY_VERIFY(context().currentDestination() && context().currentDestination()->isActive());
        const auto closeOutput = qScopeGuard([this] { QTest::keyClick(window(), Qt::Key_F5, Qt::ShiftModifier); });

        const AskUser::Handler boxes = AskUser::setHandler([](const AskUser::Request &request) {
            if (request.text == QLatin1String("The selected file is not saved properly.\nLoad the backup?"))
                return QMessageBox::Yes;
            return request.text == QLatin1String("Do you want to save the project?") ? QMessageBox::Save
                                                                                     : QMessageBox::Cancel;
        });
        const auto answerer = qScopeGuard([boxes] { AskUser::setHandler(boxes); });
        // The window of these tests starts with --disablerestore.
        project->setRestoreDisabled(false);
        const bool loaded = project->loadFromFile(restored, false);
        project->setRestoreDisabled(true);
        QVERIFY(loaded);
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), 3);
        QVERIFY(!project->saved());
        QVERIFY(!project->properties().containsValue(QStringLiteral("CURDST")));
        QVERIFY(context().currentDestination() && context().currentDestination()->isActive());

        const FileDialogExecHook dialogs = setFileDialogExecHook([savedAs](QFileDialog &dialog) {
            dialog.selectFile(savedAs);
            return int(QDialog::Accepted);
        });
        const Qt::DropAction action = dropOnCanvas({other}, QPointF(0.5, 0.5));
        setFileDialogExecHook(dialogs);
        QCOMPARE(action, Qt::CopyAction);
        QTRY_COMPARE(project->loadedFileName(), other);
        const auto edited = SavedProject::read(savedAs);
        QVERIFY(edited);
        QCOMPARE(edited->project->areas().size(), 3);
        const ProjectProperties &properties = edited->project->properties();
        QVERIFY2(properties.containsValue(QStringLiteral("CURDST")), "the saved project names no output");
        QCOMPARE(properties.intValue(QStringLiteral("CURDST"), -1), 3);
    }
    // A project whose picture is gone: its source asks where the file went
    // while the sources of the load are read. While that question is open
    // nothing replaces, changes or saves the project (the source asking
    // would be deleted under its own question); after Cancel the picture is
    // still missing and the project is the one loaded.
    void aMissingFileQuestionHoldsTheProject()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        clearRecordedMediaFolders();
        // The show, saved where its picture was, by another editor.
        const QString picture = m_dir.filePath(QStringLiteral("gone.png"));
        const QString show = m_dir.filePath(QStringLiteral("lost.kbo"));
        {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::green);
            QVERIFY(image.save(picture));
            SavedProject other;
            AreaSource *source = other.factory->createAndLoadSource(SourceKinds::Image, picture, QString(), {});
            QVERIFY(source);
            other.project->areas().value(0)->setSource(source);
            QFile out(show);
            QVERIFY(other.project->saveToDevice(&out, false));
        }
        QVERIFY(QFile::remove(picture));
        const QByteArray saved = fileBytes(show);

        int asked = 0;
        auto *poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll, show, &asked] {
            auto *dialog = qobject_cast<LostMediaResolverDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            ++asked;
            m_file = show;
            intrude(dialog->windowTitle());
            dialog->pushButtonCancel->click();
        });
        poll->start();
        // A dialog that the intrusions let through is counted, and cancelled.
        const FileDialogExecHook dialogs = setFileDialogExecHook([this](QFileDialog &) {
            ++m_seen.questions;
            return int(QDialog::Rejected);
        });
        const QString own = m_file;
        QVERIFY(project->loadFromFile(show, false));
        QTRY_COMPARE(asked, 1);
        m_file = own;
        setFileDialogExecHook(dialogs);
        QTRY_VERIFY(!project->busy());

        QCOMPARE(m_seen.questions, 1);
        QCOMPARE(m_seen.idsAfter, m_seen.idsBefore);
        QVERIFY(m_seen.fileAfter == saved);
        QVERIFY2(m_seen.notice.contains(m_seen.title), qPrintable(m_seen.notice + " / " + m_seen.title));
        QCOMPARE(project->loadedFileName(), show);
        Area *loaded = project->areas().value(0);
        QVERIFY(loaded && loaded->source());
        QCOMPARE(QFileInfo(loaded->source()->path()).fileName(), QFileInfo(picture).fileName());
        QVERIFY(fileBytes(show) == saved);
    }
    // Old warping data read with a project: the notice that it was dropped
    // opens in the middle of the read, which goes on after it. While it is
    // open nothing replaces, changes or saves the project.
    void theOldWarpingNoticeHoldsTheProject()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString title = QString::fromLatin1(WarpMatrixParameter::oldFormatTitle());
        const QByteArray saved = fileBytes(m_file);
        int asked = 0;
        auto *poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll, title, &asked] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->windowTitle() != title)
                return;
            poll->stop();
            poll->deleteLater();
            ++asked;
            intrude(box->windowTitle());
            box->button(QMessageBox::Ok)->click();
        });
        poll->start();
        const FileDialogExecHook dialogs = setFileDialogExecHook([this](QFileDialog &) {
            ++m_seen.questions;
            return int(QDialog::Rejected);
        });
        // The older matrix record: an ignored int, a side of one, one pair
        // of doubles.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            out << qint32(0) << qint32(1) << 0.5 << 0.25;
        }
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        WarpMatrixParameter matrix;
        matrix.load(in, 0x20201);
        setFileDialogExecHook(dialogs);
        QCOMPARE(asked, 1);
        QCOMPARE(m_seen.questions, 1);
        QCOMPARE(m_seen.idsAfter, m_seen.idsBefore);
        QVERIFY(m_seen.fileAfter == saved);
        QVERIFY2(m_seen.notice.contains(title), qPrintable(m_seen.notice));
        QCOMPARE(project->loadedFileName(), m_file);
    }
    // A project whose backup copy is newer asks, once its load has begun,
    // whether to load the backup. While the question is open no other load,
    // new project or save runs; the load then goes on with the answer.
    void theBackupQuestionHoldsTheLoad()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        const QByteArray saved = fileBytes(m_file);
        const QString backup = AutosaveFiles::fileNameFor(m_file, false);
        {
            QFile out(backup);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(saved), qint64(saved.size()));
        }
        const AskUser::Handler boxes = AskUser::setHandler([this](const AskUser::Request &request) {
            if (m_seen.questions > 0) {
                ++m_seen.questions;
                return QMessageBox::Cancel;
            }
            intrude(request.title);
            return QMessageBox::No;
        });
        const FileDialogExecHook dialogs = setFileDialogExecHook([this](QFileDialog &) {
            ++m_seen.questions;
            return int(QDialog::Rejected);
        });
        // The window of these tests starts with --disablerestore.
        project->setRestoreDisabled(false);
        const bool loaded = project->loadFromFile(m_file, false);
        project->setRestoreDisabled(true);
        AskUser::setHandler(boxes);
        setFileDialogExecHook(dialogs);
        QFile::remove(backup);
        QVERIFY(loaded);
        QTRY_VERIFY(!project->busy());
        QCOMPARE(m_seen.questions, 1);
        QCOMPARE(m_seen.title, QStringLiteral("KORBO 2 restore system"));
        QVERIFY(m_seen.fileAfter == saved);
        QVERIFY2(m_seen.notice.contains(m_seen.title), qPrintable(m_seen.notice));
        QCOMPARE(project->loadedFileName(), m_file);
        QCOMPARE(ids().size(), 1);
    }
    // The project's own windows (Save As, Load, the close question and its
    // file dialog) hold the project like the questions of an edit: keys
    // typed into them through the window system (Ctrl+Shift+N, Ctrl+S)
    // neither replace nor save the project behind them, and say why; the
    // backup copy of the edited show stays on disk; the window's own answer
    // then acts on the project it was opened over.
    void aProjectWindowHoldsTheProject_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::newRow("save as") << QStringLiteral("save as");
        QTest::newRow("load") << QStringLiteral("load");
        QTest::newRow("close question") << QStringLiteral("close");
    }
    void aProjectWindowHoldsTheProject()
    {
        QFETCH(QString, opened);
        reset();
        if (QTest::currentTestFailed())
            return;
        // One OSC edit: the show is edited and its backup copy lies beside it.
        const QString backup = AutosaveFiles::fileNameFor(m_file, false);
        QFile::remove(backup);
        const float opacity = slice->opacityParameter()->toDouble() > 0.6 ? 0.5f : 0.75f;
        m_sender.writeDatagram(OscDatagram::oscMessage("/korbo/project/slice1/opacity", opacity),
                               QHostAddress::LocalHost, context().oscInputPort()->port());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(backup) && !project->saved(), 20000);
        waitForHistory();
        const QByteArray backupBytes = fileBytes(backup);
        const QByteArray saved = fileBytes(m_file);
        const QList<int> idsBefore = ids();
        const QString savedAs = m_dir.filePath(QStringLiteral("renamed.kbo"));
        QFile::remove(savedAs);

        struct Inside
        {
            QString title;
            QString notice;
            bool sameProject = false;
            bool backupKept = false;
            bool fileKept = false;
        };
        QList<Inside> inside;
        int shownCount = 0;
        int strays = 0;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            const int index = shownCount++;
            const bool expected = index == 0 || (opened == QLatin1String("close") && index == 1);
            if (!expected) {
                // Opened by a key that should have been refused.
                ++strays;
                if (auto *dialog = qobject_cast<QDialog *>(shown))
                    dialog->reject();
                return;
            }
            Inside seen;
            seen.title = shown->windowTitle();
            window()->statusBar()->clearMessage();
            QTest::keyClick(shown->windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClick(shown->windowHandle(), Qt::Key_S, Qt::ControlModifier);
            seen.notice = window()->statusBar()->currentMessage();
            seen.sameProject = ids() == idsBefore && project->loadedFileName() == m_file;
            seen.backupKept = fileBytes(backup) == backupBytes;
            seen.fileKept = fileBytes(m_file) == saved;
            inside << seen;
            if (auto *box = qobject_cast<QMessageBox *>(shown)) {
                QTest::mouseClick(box->button(QMessageBox::Save), Qt::LeftButton);
            } else if (auto *dialog = qobject_cast<QFileDialog *>(shown)) {
                if (opened == QLatin1String("save as")) {
                    answerFileDialog(dialog, savedAs);
                } else {
                    dialog->reject();
                }
            }
        });
        if (opened == QLatin1String("save as"))
            QTest::keyClick(window()->windowHandle(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        else if (opened == QLatin1String("load"))
            window()->form()->actionLoad->trigger();
        else
            QVERIFY(!window()->close());

        QCOMPARE(inside.size(), opened == QLatin1String("close") ? 2 : 1);
        QCOMPARE(strays, 0);
        for (const Inside &seen : std::as_const(inside)) {
            QVERIFY2(seen.notice.contains(QLatin1String("not done")) && seen.notice.contains(seen.title),
                     qPrintable(seen.notice + " / " + seen.title));
            QVERIFY2(seen.sameProject, qPrintable(seen.title));
            QVERIFY2(seen.backupKept, qPrintable(seen.title));
            QVERIFY2(seen.fileKept, qPrintable(seen.title));
        }
        QVERIFY(window()->isVisible());
        if (opened == QLatin1String("save as")) {
            // The answer saved the edited show under the new name.
            QCOMPARE(project->loadedFileName(), savedAs);
            const auto written = SavedProject::read(savedAs);
            QVERIFY(written);
            QCOMPARE(written->project->areas().size(), 1);
            QCOMPARE(float(written->project->areas().value(0)->opacityParameter()->toDouble()), opacity);
            QVERIFY(fileBytes(m_file) == saved);
        } else {
            QCOMPARE(ids(), idsBefore);
            QCOMPARE(project->loadedFileName(), m_file);
            QVERIFY(!project->saved());
            QVERIFY(fileBytes(backup) == backupBytes);
        }
    }

    // A movie that cannot be decoded says so in a notice, which asks
    // nothing: while it is open the control desk goes on (an OSC undo that
    // takes the movie away again, the next item, Show mode), while the
    // project is still neither replaced nor saved behind it. Once the notice
    // is closed, the source that failed looks whether it is still there.
    void aMovieFailureNoticeLeavesTheControlDeskWorking()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString movie = m_dir.filePath(QStringLiteral("broken.mkv"));
        {
            QFile out(movie);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(4096, 'x'));
        }
        Area *other = addSlice(square(0.75, 0.75, 0.2));
        QVERIFY(other);
        makeCurrent(slice);
        settleState();
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(project->saved());
        const int sliceId = slice->id();
        const int otherId = other->id();
        AreaSource *sourceBefore = slice->source();
        const QString sourceBeforePath = sourceBefore ? sourceBefore->path() : QString();
        const QByteArray saved = fileBytes(m_file);
        const QList<int> idsBefore = ids();
        const bool liveBefore = window()->form()->actionLiveMode->isChecked();
        const quint16 port = context().oscInputPort()->port();
        auto sliceById = [this](int id) -> Area * {
            for (Area *a : project->areas()) {
                if (a->id() == id)
                    return a;
            }
            return nullptr;
        };

        bool noticed = false;
        int strays = 0;
        QString notice;
        bool heldProject = false;
        bool showModeActed = false;
        bool nextActed = false;
        bool undoActed = false;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            if (auto *dialog = qobject_cast<QFileDialog *>(shown)) {
                if (dialog->windowTitle() == QLatin1String("Open video file...")) {
                    answerFileDialog(dialog, movie);
                } else {
                    ++strays;
                    dialog->reject();
                }
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(shown);
            if (!box || box->windowTitle() != QLatin1String("Source") || noticed) {
                ++strays;
                if (auto *dialog = qobject_cast<QDialog *>(shown))
                    dialog->reject();
                return;
            }
            noticed = true;
            window()->statusBar()->clearMessage();
            QTest::keyClick(box->windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClick(box->windowHandle(), Qt::Key_S, Qt::ControlModifier);
            notice = window()->statusBar()->currentMessage();
            heldProject = ids() == idsBefore && fileBytes(m_file) == saved;
            m_sender.writeDatagram(OscDatagram::oscMessage("/korbo/project/undo"), QHostAddress::LocalHost, port);
            undoActed = ProgressWait::waitFor(
                [&] {
                    Area *now = sliceById(sliceId);
                    return now
                        && (!now->source()
                            || QFileInfo(now->source()->path()).fileName() != QFileInfo(movie).fileName());
                },
                10000);
            m_sender.writeDatagram(OscDatagram::oscMessage("/korbo/project/selectnext"), QHostAddress::LocalHost,
                                   port);
            nextActed = ProgressWait::waitFor(
                [&] {
                    return project->currentPrimitive() && project->currentPrimitive()->id() == otherId;
                },
                10000);
            m_sender.writeDatagram(OscDatagram::oscMessage("/korbo/view/showmode"), QHostAddress::LocalHost, port);
            showModeActed = ProgressWait::waitFor(
                [&] { return window()->form()->actionLiveMode->isChecked() != liveBefore; }, 10000);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QTest::keyClick(window()->windowHandle(), Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(noticed, 20000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        if (window()->form()->actionLiveMode->isChecked() != liveBefore)
            window()->form()->actionLiveMode->trigger();

        QCOMPARE(strays, 0);
        QVERIFY2(notice.contains(QLatin1String("Source")), qPrintable(notice));
        QVERIFY(heldProject);
        QVERIFY(showModeActed);
        QVERIFY(nextActed);
        QVERIFY(undoActed);
        // The show goes on with the project it had, the slice's own source
        // back on it.
        QCOMPARE(ids(), idsBefore);
        QCOMPARE(project->loadedFileName(), m_file);
        Area *now = sliceById(sliceId);
        QVERIFY(now);
        QCOMPARE(now->source() ? now->source()->path() : QString(), sourceBeforePath);
    }

    // Two faders move while a question is open, their messages interleaved,
    // more of them than any bound of waiting commands: after the answer
    // each address has its newest value.
    void waitingValuesKeepTheNewestOfEveryAddress()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        constexpr int Messages = 5000;
        constexpr int Burst = 100; // well inside the socket's receive buffer
        OSCPort *port = context().oscInputPort();
        QVERIFY(port);
        // Counted in the port's reader thread, which may still be in the slot
        // when the connection goes: the count lives as long as the slot.
        const auto read = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting = connect(
            port, &OSCPort::recievePacket, port, [read](OSCPacket *) { ++*read; }, Qt::DirectConnection);
        auto opacityOf = [](int i) { return float(i) / Messages; };
        auto gammaOf = [](int i) { return 1.0f + float(i) / Messages; };
        bool allIn = false;
        int heldThen = -1;
        const AskUser::Handler boxes = AskUser::setHandler([&](const AskUser::Request &) {
            for (int i = 0; i < Messages; ++i) {
                const QByteArray message =
                    i % 2 == 0 ? OscDatagram::oscMessage("/korbo/project/slice1/opacity", opacityOf(i))
                               : OscDatagram::oscMessage("/korbo/project/slice1/gamma", gammaOf(i));
                m_sender.writeDatagram(message, QHostAddress::LocalHost, port->port());
                if ((i + 1) % Burst == 0 && !ProgressWait::waitFor([&] { return read->load() >= i + 1; }, 10000))
                    return QMessageBox::Ok;
            }
            // Every message read is on its way to the GUI thread before this.
            const auto through = std::make_shared<bool>(false);
            QMetaObject::invokeMethod(this, [through] { *through = true; }, Qt::QueuedConnection);
            allIn = ProgressWait::waitFor([&] { return *through; }, 10000) && read->load() == Messages;
            heldThen = EditQuestion::heldCount();
            return QMessageBox::Ok;
        });
        slice->rectangleInputParameter()->setBoolValue(true);
        click(toolButton("SPLIT"));
        drag(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
        AskUser::setHandler(boxes);
        disconnect(counting);

        QVERIFY(allIn);
        QCOMPARE(heldThen, 2);
        QTRY_COMPARE(EditQuestion::heldCount(), 0);
        QTRY_COMPARE(float(slice->opacityParameter()->toDouble()), opacityOf(Messages - 2));
        QTRY_COMPARE(float(slice->gammaParameter()->toDouble()), gammaOf(Messages - 1));
        click(toolButton("SELECT"));
    }

    // A value waits for the split question while the project's control
    // addresses are rebuilt under it (the rebuild timer runs in the
    // question's own event loop): after the answer it runs on the item that
    // holds its address now.
    void aWaitingValueOutlivesARebuildOfTheAddresses()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString address = QStringLiteral("/korbo/project/slice1/opacity");
        auto itemOf = [&address]() -> OperatedItem * {
            QMutexLocker locker(OperateSystemController::mutex());
            return OperateSystemController::instance()->itemsFor(address).value(0);
        };
        int heldThen = -1;
        bool rebuilt = false;
        const AskUser::Handler boxes = AskUser::setHandler([&](const AskUser::Request &) {
            const QPointer<OperatedItem> before(itemOf());
            m_sender.writeDatagram(OscDatagram::oscMessage(address.toLatin1(), 0.25), QHostAddress::LocalHost,
                                   context().oscInputPort()->port());
            heldThen = ProgressWait::waitFor([] { return EditQuestion::heldCount() > 0; }, 10000)
                ? EditQuestion::heldCount()
                : 0;
            // The addresses are rebuilt after a change of the project.
            emit project->projectChanged();
            rebuilt = before && ProgressWait::waitFor([&] { return !before && itemOf(); }, 10000);
            return QMessageBox::Ok;
        });
        LogCapture capture;
        slice->rectangleInputParameter()->setBoolValue(true);
        click(toolButton("SPLIT"));
        drag(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
        AskUser::setHandler(boxes);
        QTRY_COMPARE(EditQuestion::heldCount(), 0);
        QCoreApplication::processEvents();
        capture.stop();
        const QStringList log = capture.lines();
        click(toolButton("SELECT"));

        QCOMPARE(heldThen, 1);
        QVERIFY(rebuilt);
        QTRY_COMPARE(float(slice->opacityParameter()->toDouble()), 0.25f);
        QVERIFY2(log.filter(QStringLiteral("no longer exists")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    }

    // "snapshot 1", the slice's opacity, "snapshot 0" sent while the split
    // question is open: all three wait, none folded into another, and run
    // in that order once it is answered. The value lands in snapshot 1; the
    // base, selected again last, keeps its own.
    void switchesAndValuesWaitInTheirOrder()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        slice->opacityParameter()->setNormalizedValue(1.0);
        settleState();
        auto *snapshots = ProjectSnapshots::of(project);
        QVERIFY(snapshots);
        const QUuid look("{00000000-0000-0000-0000-00000000b001}");
        snapshots->addSnapshot(QStringLiteral("Look"), look, QUuid());
        snapshots->selectSnapshot(QUuid());
        QCOMPARE(project->currentSnapshotId(), QUuid());
        const auto dropLook = qScopeGuard([&] {
            snapshots->selectSnapshot(QUuid());
            snapshots->deleteSnapshot(look);
        });
        auto send = [this](const QByteArray &address, double value) {
            m_sender.writeDatagram(OscDatagram::oscMessage(address, value), QHostAddress::LocalHost,
                                   context().oscInputPort()->port());
        };
        int heldThen = -1;
        const AskUser::Handler boxes = AskUser::setHandler([&](const AskUser::Request &) {
            send("/korbo/project/snapshot", 1);
            send("/korbo/project/slice1/opacity", 0.44);
            send("/korbo/project/snapshot", 0);
            // Folded, fewer wait: the wait gives up only when it fails.
            ProgressWait::waitFor([] { return EditQuestion::heldCount() >= 3; }, 10000);
            heldThen = EditQuestion::heldCount();
            return QMessageBox::Ok;
        });
        slice->rectangleInputParameter()->setBoolValue(true);
        click(toolButton("SPLIT"));
        drag(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
        AskUser::setHandler(boxes);
        QTRY_COMPARE(EditQuestion::heldCount(), 0);
        QCoreApplication::processEvents();
        click(toolButton("SELECT"));

        QCOMPARE(heldThen, 3);
        QCOMPARE(project->currentSnapshotId(), QUuid());
        QCOMPARE(slice->opacityParameter()->toDouble(), 1.0);
        snapshots->selectSnapshot(look);
        QCOMPARE(project->currentSnapshotId(), look);
        QCOMPARE(float(slice->opacityParameter()->toDouble()), 0.44f);
    }

    // "select" of the other slice, a value, "select" of the first slice,
    // sent while the split question is open: a selection is a command, so
    // the second does not take the first one's place ahead of the value;
    // all three wait and run in that order once it is answered.
    void selectionsAndValuesWaitInTheirOrder()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        Area *other = addSlice(square(0.75, 0.75, 0.2));
        QVERIFY(other);
        makeCurrent(slice);
        settleState();
        const int sliceIndex = project->orderedPrimitives(false).indexOf(slice);
        const int otherIndex = project->orderedPrimitives(false).indexOf(other);
        QVERIFY(sliceIndex >= 0 && otherIndex >= 0);
        const int otherNumber = otherIndex + 1; // both items are slices
        const QByteArray value = "/korbo/project/slice" + QByteArray::number(otherNumber) + "/opacity";
        const quint16 port = context().oscInputPort()->port();
        auto sendSelect = [&](int index) {
            m_sender.writeDatagram(OscDatagram::oscIntMessage("/korbo/project/select", index), QHostAddress::LocalHost,
                                   port);
        };
        int heldThen = -1;
        const AskUser::Handler boxes = AskUser::setHandler([&](const AskUser::Request &) {
            sendSelect(otherIndex);
            m_sender.writeDatagram(OscDatagram::oscMessage(value, 0.44), QHostAddress::LocalHost, port);
            sendSelect(sliceIndex);
            // Folded, fewer wait: the wait gives up only when it fails.
            ProgressWait::waitFor([] { return EditQuestion::heldCount() >= 3; }, 10000);
            heldThen = EditQuestion::heldCount();
            return QMessageBox::Ok;
        });
        slice->rectangleInputParameter()->setBoolValue(true);
        click(toolButton("SPLIT"));
        drag(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
        AskUser::setHandler(boxes);
        QTRY_COMPARE(EditQuestion::heldCount(), 0);
        QCoreApplication::processEvents();
        click(toolButton("SELECT"));

        QCOMPARE(heldThen, 3);
        // The calls ran, in order, on the project as the cut left it: the
        // item at the second index is current, the slice of the value's
        // number holds it.
        const QList<MapPrimitive *> ordered = project->orderedPrimitives(false);
        QCOMPARE(project->currentPrimitive(), ordered.value(sliceIndex));
        auto *valued = qobject_cast<Area *>(ordered.value(otherNumber - 1));
        QVERIFY(valued);
        QCOMPARE(float(valued->opacityParameter()->toDouble()), 0.44f);
    }

    // Behind the split question, the image-mask dialog and the drop
    // question the history keys typed into the window say why they do
    // nothing; the project stays as it was.
    void historyKeysSayWhyBehindAQuestion_data()
    {
        QTest::addColumn<QString>("site");
        QTest::newRow("split, rectangle input") << QStringLiteral("split");
        QTest::newRow("image mask, open file") << QStringLiteral("imagemask");
        QTest::newRow("drop of a project") << QStringLiteral("drop");
    }
    void historyKeysSayWhyBehindAQuestion()
    {
        QFETCH(QString, site);
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString other = m_dir.filePath(QStringLiteral("other.kbo"));
        QVERIFY(writeSliceGridProject(other, 2, 1));
        // One edit to undo: the keys must leave it in place.
        slice->setOutputCorners(square(0.25, 0.3, 0.4));
        slice->changed(false);
        settleState();
        const QList<int> idsBefore = ids();

        QStringList notices;
        QString title;
        bool sameProject = false;
        int windows = 0;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            if (++windows > 1) {
                if (auto *dialog = qobject_cast<QDialog *>(shown))
                    dialog->reject();
                return;
            }
            title = shown->windowTitle();
            const struct
            {
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
            } keys[] = {{Qt::Key_Z, Qt::ControlModifier},
                        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                        {Qt::Key_Backspace, Qt::ControlModifier}};
            for (const auto &typed : keys) {
                window()->statusBar()->clearMessage();
                QTest::keyClick(shown->windowHandle(), typed.key, typed.modifiers);
                notices << window()->statusBar()->currentMessage();
            }
            sameProject = ids() == idsBefore && project->areas().size() == 1
                && qAbs(project->areas().value(0)->absoluteOutputPolygon().boundingRect().left() - 0.25) < 1e-6;
            if (auto *dialog = qobject_cast<QDialog *>(shown))
                dialog->reject();
        });
        if (site == QLatin1String("split")) {
            slice->rectangleInputParameter()->setBoolValue(true);
            click(toolButton("SPLIT"));
            drag(QPointF(0.2, 0.5), QPointF(0.8, 0.5));
        } else if (site == QLatin1String("imagemask")) {
            tools->toolBar()->modeToggle(false);
            click(toolButton("IMAGEMASK"));
            click(settingsButton("addImage"));
        } else {
            QCOMPARE(dropOnCanvas({other}, QPointF(0.5, 0.5)), Qt::CopyAction);
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        click(toolButton("SELECT"));

        QCOMPARE(windows, 1);
        QCOMPARE(notices.size(), 3);
        const QStringList commands{QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("Delete")};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(notices.at(i).startsWith(commands.at(i)) && notices.at(i).contains(title),
                     qPrintable(notices.at(i) + " / " + title));
        }
        QVERIFY(sameProject);
        QCOMPARE(project->loadedFileName(), m_file);
    }

    // A value that waited for the drop question was meant for the project
    // that the answer Discard replaced: it is dropped, and the log says so.
    void valuesHeldThroughAReplacingAnswerAreDropped()
    {
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString other = m_dir.filePath(QStringLiteral("other.kbo"));
        QVERIFY(writeSliceGridProject(other, 2, 1));
        slice->setOutputCorners(square(0.25, 0.3, 0.4));
        slice->changed(false);
        settleState();
        QVERIFY(!project->saved());
        int heldThen = -1;
        const AskUser::Handler boxes = AskUser::setHandler([&](const AskUser::Request &) {
            m_sender.writeDatagram(OscDatagram::oscMessage("/korbo/project/slice1/opacity", 0.25),
                                   QHostAddress::LocalHost, context().oscInputPort()->port());
            const bool waits = ProgressWait::waitFor([] { return EditQuestion::heldCount() > 0; }, 10000);
            heldThen = waits ? EditQuestion::heldCount() : 0;
            return QMessageBox::Discard;
        });
        LogCapture capture;
        const Qt::DropAction action = dropOnCanvas({other}, QPointF(0.5, 0.5));
        capture.stop();
        const QStringList log = capture.lines();
        AskUser::setHandler(boxes);
        QCOMPARE(action, Qt::CopyAction);
        QCOMPARE(heldThen, 1);
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->loadedFileName(), other);
        QCOMPARE(project->areas().size(), 2);
        QCOMPARE(EditQuestion::heldCount(), 0);
        QVERIFY2(log.contains(QStringLiteral(
                     "Values that waited for the question \"Warning\" are dropped (1): its answer replaced the project.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        // Later passes of the event loop run nothing on the new project.
        QTest::qWait(100);
        for (Area *a : project->areas())
            QCOMPARE(a->opacityParameter()->toDouble(), 1.0);
    }
};

KORBO_TEST_GUI_MAIN(TstEditQuestions)
#include "tst_editquestions.moc"
