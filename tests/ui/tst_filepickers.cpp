// The control desk behind the file pickers of the real main window: while
// "Open image file..." (F2), "Open video file..." (F3), "Open 3D model..."
// or the import's "Import error" notice is open, OSC show mode and select
// next arrive over UDP and F5 / Shift+F5 are typed into the open window.
// Each acts at once. After the answer the picked file goes to the slices
// the picker was opened for: never to the slice made current meanwhile,
// and not at all when those slices went away behind the picker. An undo of
// another edit behind the picker rebuilds every slice as new objects: the
// slice the picker was opened for is still there under its id, and takes
// the file. So does the image mask whose "File name" field of the Bitmap
// tool's parameters asked for a file: it is found again by its slice's id.
#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "control/OSCPort.h"
#include "model/AreaSource.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "render/AreaDestination.h"
#include "ui/MainWindowForm.h"
#include "widgets/FileSelectWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/DeskOverUdp.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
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

class TstFilePickers : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_picture;
    QString m_otherPicture;
    QString m_movie;
    DeskOverUdp m_sender;
    Area *first = nullptr;
    Area *second = nullptr;

    void send(const QByteArray &address, const QVariant &value = QVariant()) { m_sender.send(context(), address, value); }
    Area *sliceById(int id) const { return DeskOverUdp::sliceById(project, id); }
    QByteArray opacityAddress(int id) const { return DeskOverUdp::opacityAddress(project, id); }
    bool outputOn() const
    {
        return context().currentDestination() && context().currentDestination()->isActive();
    }
    bool isCurrent(Area *slice) const { return slice && project->currentPrimitive() == slice; }
    static QString pathOf(Area *slice)
    {
        return slice && slice->source() ? slice->source()->path() : QString();
    }
    // The "File name" of each image mask of the item.
    static QStringList maskFiles(MapPrimitive *item)
    {
        QStringList out;
        for (MaskBase *mask : item ? item->imageMasks() : QList<MaskBase *>()) {
            if (auto *image = qobject_cast<ImageMask *>(mask))
                out << image->fileNameParameter()->toString();
        }
        return out;
    }
    // The parameter's field in the window's panels, its tab brought to the
    // front with a click as the operator brings it, scrolled into sight.
    FileSelectWidget *shownField(Parameter *parameter)
    {
        FileSelectWidget *field = nullptr;
        for (FileSelectWidget *candidate : window()->findChildren<FileSelectWidget *>()) {
            if (candidate->parameter() == parameter && !candidate->isDetached())
                field = candidate;
        }
        if (!field)
            return nullptr;
        for (QWidget *up = field; up; up = up->parentWidget()) {
            auto *tabs = qobject_cast<QTabWidget *>(up);
            if (!tabs)
                continue;
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i)->isAncestorOf(field) && tabs->currentIndex() != i)
                    HandMouse::click(tabs->tabBar(), tabs->tabBar()->tabRect(i).center());
            }
        }
        for (QWidget *up = field; up; up = up->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(up))
                area->ensureWidgetVisible(field);
        }
        if (!ProgressWait::waitFor([&] { return field->selectButton()->isVisible(); }, ActPatienceMs))
            return nullptr;
        return field;
    }

    // What the desk did while a window was open; empty when all acted.
    QString useTheDesk(QWindow *typedInto)
    {
        const bool liveBefore = window()->form()->actionLiveMode->isChecked();
        send("/korbo/view/showmode");
        if (!ProgressWait::waitFor([&] { return window()->form()->actionLiveMode->isChecked() != liveBefore; },
                             ActPatienceMs))
            return QStringLiteral("show mode did not switch");
        send("/korbo/view/showmode");
        if (!ProgressWait::waitFor([&] { return window()->form()->actionLiveMode->isChecked() == liveBefore; },
                             ActPatienceMs))
            return QStringLiteral("show mode did not switch back");
        send("/korbo/project/selectnext");
        if (!ProgressWait::waitFor([&] { return isCurrent(second); }, ActPatienceMs))
            return QStringLiteral("select next did not act");
        QTest::keyClick(typedInto, Qt::Key_F5);
        if (!ProgressWait::waitFor([&] { return outputOn(); }, ActPatienceMs))
            return QStringLiteral("F5 did not open the display output");
        QTest::keyClick(typedInto, Qt::Key_F5, Qt::ShiftModifier);
        if (!ProgressWait::waitFor([&] { return !outputOn(); }, ActPatienceMs))
            return QStringLiteral("Shift+F5 did not close the output");
        return QString();
    }

    // Two slices without sources, the first current and alone selected.
    void reset()
    {
        if (outputOn())
            window()->form()->actionOutputNone->trigger();
        if (window()->form()->actionLiveMode->isChecked())
            window()->form()->actionLiveMode->trigger();
        tools->toolBar()->modeToggle(true);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        first = project->areas().value(0);
        QVERIFY(first);
        first->setSource(nullptr);
        first->setOutputCorners(square(0.1, 0.1, 0.3));
        first->invalidateGeometry();
        first->updateGeometry();
        second = addSlice(square(0.6, 0.6, 0.3));
        QVERIFY(second);
        makeCurrent(first);
        settleState();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("picture.png"));
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(m_picture));
        m_otherPicture = m_dir.filePath(QStringLiteral("other.png"));
        picture.fill(Qt::blue);
        QVERIFY(picture.save(m_otherPicture));
        m_movie = m_dir.filePath(QStringLiteral("movie.mkv"));
        MediaGenerator::Options movie;
        movie.frames = 10;
        movie.audio = false;
        QString error;
        QVERIFY2(MediaGenerator::write(m_movie, movie, &error), qPrintable(error));
        QVERIFY(startWindow());
    }
    void cleanupTestCase() { closeWindow(); }

    // Each picker, and the notice of a model that cannot be read, opened
    // as the operator opens it: the desk acts behind it.
    void theDeskActsBehindAPicker_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::newRow("image, F2") << QStringLiteral("image");
        QTest::newRow("video, F3") << QStringLiteral("video");
        QTest::newRow("3D model") << QStringLiteral("model");
        QTest::newRow("3D model, Import error") << QStringLiteral("import error");
    }
    void theDeskActsBehindAPicker()
    {
        QFETCH(QString, opened);
        reset();
        if (QTest::currentTestFailed())
            return;
        const QString notAModel = m_dir.filePath(QStringLiteral("broken.fbx"));
        {
            QFile out(notAModel);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("not a scene");
        }
        const QString pickerTitle = opened == QLatin1String("image")   ? QStringLiteral("Open image file...")
                                    : opened == QLatin1String("video") ? QStringLiteral("Open video file...")
                                                                       : QStringLiteral("Open 3D model...");
        QString failure = QStringLiteral("nothing was opened");
        int strays = 0;
        bool done = false;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            auto *dialog = qobject_cast<QFileDialog *>(shown);
            if (dialog && dialog->windowTitle() == pickerTitle) {
                if (opened == QLatin1String("import error")) {
                    answerFileDialog(dialog, notAModel);
                    return;
                }
                failure = useTheDesk(dialog->windowHandle());
                if (opened == QLatin1String("image"))
                    answerFileDialog(dialog, m_picture);
                else
                    dialog->reject();
                done = true;
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(shown);
            if (box && opened == QLatin1String("import error") && box->windowTitle() == QLatin1String("Import error")) {
                failure = useTheDesk(box->windowHandle());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                done = true;
                return;
            }
            ++strays;
            if (auto *other = qobject_cast<QDialog *>(shown))
                other->reject();
        });
        if (opened == QLatin1String("image"))
            QTest::keyClick(window()->windowHandle(), Qt::Key_F2);
        else if (opened == QLatin1String("video"))
            QTest::keyClick(window()->windowHandle(), Qt::Key_F3);
        else
            window()->form()->action3dImport->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(strays, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // The picture went to the slice the picker was opened for, not to
        // the one select next made current.
        if (opened == QLatin1String("image")) {
            QTRY_COMPARE(pathOf(first), m_picture);
            QVERIFY(isCurrent(second));
            QVERIFY(pathOf(second) != m_picture);
        }
    }

    // The slice the picker was opened for goes while it is open: undone
    // from the desk, or deleted as a remote command deletes it. The answer
    // attaches nothing, neither to it nor to the slice current by then, and
    // the status bar says why.
    void aSliceGoneBehindThePickerIsNotUsed_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("undo over OSC") << QStringLiteral("undo");
        QTest::newRow("deleted") << QStringLiteral("delete");
    }
    void aSliceGoneBehindThePickerIsNotUsed()
    {
        QFETCH(QString, event);
        reset();
        if (QTest::currentTestFailed())
            return;
        // A third slice, current, is the newest edit: an undo takes it away.
        Area *added = addSlice(square(0.1, 0.6, 0.3));
        QVERIFY(added);
        makeCurrent(added);
        settleState();
        const int addedId = added->id();
        const QPointer<Area> gone(added);
        window()->statusBar()->clearMessage();

        QString failure = QStringLiteral("nothing was opened");
        bool done = false;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            auto *dialog = qobject_cast<QFileDialog *>(shown);
            if (!dialog || dialog->windowTitle() != QLatin1String("Open image file...")) {
                if (auto *other = qobject_cast<QDialog *>(shown))
                    other->reject();
                return;
            }
            if (event == QLatin1String("undo")) {
                send("/korbo/project/undo");
            } else {
                project->deletePrimitives({addedId});
            }
            const bool went = ProgressWait::waitFor(
                [&] {
                    if (gone && project->areas().contains(gone.data()))
                        return false;
                    for (Area *slice : project->areas()) {
                        if (slice->id() == addedId)
                            return false;
                    }
                    return true;
                },
                ActPatienceMs);
            failure = went ? QString() : QStringLiteral("the slice did not go");
            answerFileDialog(dialog, m_picture);
            done = true;
        });
        QTest::keyClick(window()->windowHandle(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCoreApplication::processEvents();

        for (Area *slice : project->areas())
            QVERIFY2(pathOf(slice) != m_picture, qPrintable(slice->name()));
        QVERIFY(project->currentPrimitive());
        const QString status = window()->statusBar()->currentMessage();
        QVERIFY2(status.contains(QLatin1String("no longer in the project")), qPrintable(status));
    }

    // The second slice current, the first one's opacity changed from the
    // desk, then F2 or F3. While the picker is open the desk undoes the
    // opacity: the undo rebuilds every slice. The file goes to the slice the
    // picker was opened for, as it is now, and to no other.
    void anUndoBehindThePickerKeepsItsSlice_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::newRow("image, F2") << QStringLiteral("image");
        QTest::newRow("video, F3") << QStringLiteral("video");
    }
    void anUndoBehindThePickerKeepsItsSlice()
    {
        QFETCH(QString, opened);
        const bool image = opened == QLatin1String("image");
        reset();
        if (QTest::currentTestFailed())
            return;
        const int firstId = first->id();
        const int secondId = second->id();
        makeCurrent(second);
        settleState();
        send(opacityAddress(firstId), 0.4);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 0.4) < 1e-4,
                                 ActPatienceMs);
        settleState();
        window()->statusBar()->clearMessage();
        const QPointer<Area> before(second);
        const QString chosen = image ? m_picture : m_movie;
        const QString pickerTitle = image ? QStringLiteral("Open image file...") : QStringLiteral("Open video file...");

        QString failure = QStringLiteral("nothing was opened");
        bool done = false;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            auto *dialog = qobject_cast<QFileDialog *>(shown);
            if (!dialog || dialog->windowTitle() != pickerTitle) {
                if (auto *other = qobject_cast<QDialog *>(shown))
                    other->reject();
                return;
            }
            send("/korbo/project/undo");
            const bool undone = ProgressWait::waitFor(
                [&] {
                    Area *firstNow = sliceById(firstId);
                    return !before && firstNow && qAbs(firstNow->opacityParameter()->normalizedValue() - 1.0) < 1e-4;
                },
                ActPatienceMs);
            failure = undone ? QString() : QStringLiteral("the undo did not rebuild the slices");
            answerFileDialog(dialog, chosen);
            done = true;
        });
        QTest::keyClick(window()->windowHandle(), image ? Qt::Key_F2 : Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QTRY_COMPARE_WITH_TIMEOUT(pathOf(sliceById(secondId)), chosen, ActPatienceMs);
        QVERIFY(pathOf(sliceById(firstId)) != chosen);
        const QString status = window()->statusBar()->currentMessage();
        QVERIFY2(!status.contains(QLatin1String("no longer in the project")), qPrintable(status));
    }

    // The Bitmap tool shows the second slice's image mask in its
    // parameters; after an edit of the first slice from the desk, the
    // operator clicks the mask's "Select file". While "Open file..." is open
    // the desk undoes that edit, which rebuilds every slice with its masks
    // and parameters, or a remote command deletes the slice. The answer goes
    // to the mask's "File name" as it is now, found by its slice's id, as
    // an undo step of its own; with the slice gone it goes nowhere, and the
    // status bar says why.
    void aParameterPickerFindsItsMaskAgain_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("undo over OSC") << QStringLiteral("undo");
        QTest::newRow("slice deleted") << QStringLiteral("delete");
    }
    void aParameterPickerFindsItsMaskAgain()
    {
        QFETCH(QString, event);
        const bool undo = event == QLatin1String("undo");
        reset();
        if (QTest::currentTestFailed())
            return;
        const int firstId = first->id();
        const int secondId = second->id();
        project->markHistoryBoundary();
        auto *mask = new ImageMask(&context(), m_picture);
        second->addImageMask(mask);
        second->invalidateGeometry();
        HistoryStack::demandState();
        settleState();
        // Mask mode on the output map, the Bitmap tool, the second slice
        // current with its mask. The program keeps the field of "File name"
        // out of sight; it is shown here to be clicked.
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(false);
        makeCurrent(second);
        mask->fileNameParameter()->setVisible(true);
        click(toolButton("IMAGEMASK"));
        QCoreApplication::processEvents();
        send(opacityAddress(firstId), 0.4);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 0.4) < 1e-4,
                                 ActPatienceMs);
        settleState();
        tools->focusChanged();
        FileSelectWidget *field = shownField(mask->fileNameParameter());
        QVERIFY2(field, "the mask's \"File name\" field is not in the Bitmap tool's parameters");
        window()->statusBar()->clearMessage();
        const QPointer<ImageMask> before(mask);

        QString failure = QStringLiteral("nothing was opened");
        bool done = false;
        const RealMessageBoxes real;
        const ModalWatch watch([&](QWidget *shown) {
            auto *dialog = qobject_cast<QFileDialog *>(shown);
            if (!dialog || dialog->windowTitle() != QLatin1String("Open file...")) {
                if (auto *other = qobject_cast<QDialog *>(shown))
                    other->reject();
                return;
            }
            if (undo)
                send("/korbo/project/undo");
            else
                project->deletePrimitives({secondId});
            const bool happened = ProgressWait::waitFor(
                [&] {
                    if (!undo)
                        return !project->primitiveById(secondId);
                    Area *firstNow = sliceById(firstId);
                    return !before && firstNow && qAbs(firstNow->opacityParameter()->normalizedValue() - 1.0) < 1e-4;
                },
                ActPatienceMs);
            failure = happened ? QString() : QStringLiteral("the slices were not rebuilt or the slice did not go");
            // Typed into the name box and confirmed with Return, as the operator does.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(m_otherPicture);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            done = true;
        });
        HandMouse::click(field->selectButton());
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCoreApplication::processEvents();

        const QString status = window()->statusBar()->currentMessage();
        QVERIFY(maskFiles(sliceById(firstId)).isEmpty());
        if (!undo) {
            for (MapPrimitive *item : project->orderedPrimitives(false))
                QVERIFY2(!maskFiles(item).contains(m_otherPicture), qPrintable(item->name()));
            QVERIFY2(status.contains(QStringLiteral("(id %1) is no longer in the project").arg(secondId))
                         && status.contains(QLatin1String("was not used")),
                     qPrintable(status));
            return;
        }
        QCOMPARE(maskFiles(sliceById(secondId)), QStringList{m_otherPicture});
        QVERIFY2(!status.contains(QLatin1String("was not used")), qPrintable(status));
        // The choice is a step of its own: one more undo takes it back, and
        // only it. Nothing here asks for a state: the program's own.
        waitForHistory();
        QTest::keyClick(window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(maskFiles(sliceById(secondId)), QStringList{m_picture}, ActPatienceMs);
        QVERIFY(qAbs(sliceById(firstId)->opacityParameter()->normalizedValue() - 1.0) < 1e-4);
    }
};

KORBO_TEST_GUI_MAIN(TstFilePickers)
#include "tst_filepickers.moc"
