// The questions the editor asks in the middle of an edit or a tool gesture,
// in the real main window: while one is open the operator presses
// Ctrl+Shift+N (a new project) and Ctrl+S, and an OSC /korbo/project/undo
// arrives over UDP. None of them may replace, change or save the project
// behind the question; each says so in the status bar; the answer then acts
// on the project the question was asked about.
#include "editor/Canvas.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/SplitTool.h"
#include "editor/tools/WarpTool.h"

#include "app/FileDialogs.h"
#include "control/OSCPort.h"
#include "model/MaskBase.h"
#include "model/PointWarpOperation.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpProcessor.h"
#include "ui/MainWindowForm.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QImage>
#include <QStatusBar>
#include <QUdpSocket>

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
        m_sender.writeDatagram(oscTrigger("/korbo/project/undo"), QHostAddress::LocalHost,
                               context().oscInputPort()->port());
        // The undo is refused (its own notice), or it replaces the items.
        const bool answered = QTest::qWaitFor(
            [&] {
                return ids() != m_seen.idsBefore
                    || window()->statusBar()->currentMessage().contains(QLatin1String("Undo"))
                    || window()->statusBar()->currentMessage().contains(QLatin1String("/korbo/project/undo"));
            },
            10000);
        Q_UNUSED(answered)
        m_seen.idsAfter = ids();
        m_seen.fileAfter = fileBytes(m_file);
        m_seen.notice = window()->statusBar()->currentMessage();
    }

    // One slice (0.3, 0.3)-(0.7, 0.7) on both maps, current, slice mode on
    // the output map, the project saved in its file.
    void reset()
    {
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
        QTest::newRow("3D import, open file") << QStringLiteral("import");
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
            QVERIFY(warp && warp->matrix());
            warp->matrix()->operations().append(new PointWarpOperation);
            slice->changed(false);
            settleState();
            click(settingsButton("warp_reset"));
        } else if (site == QLatin1String("imagemask")) {
            tools->toolBar()->modeToggle(false);
            click(toolButton("IMAGEMASK"));
            QCOMPARE(tools->currentTool()->id, QStringLiteral("IMAGEMASK"));
            click(settingsButton("addImage"));
        } else {
            window()->form()->action3dImport->trigger();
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
};

KORBO_TEST_GUI_MAIN(TstEditQuestions)
#include "tst_editquestions.moc"
