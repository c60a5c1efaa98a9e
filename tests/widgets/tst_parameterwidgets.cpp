// The editors that Parameter::createWidget hands out once this layer's
// constructors are installed: one per type, and each following and writing
// its parameter, inert once the parameter is gone.
#include "widgets/ParameterEditors.h"

#include "app/FileDialogs.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "sources/ImageParameter.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ColorEditorWidget.h"
#include "widgets/FileSelectWidget.h"
#include "widgets/FlagWidget.h"
#include "widgets/ImageParameterWidget.h"
#include "widgets/LineEditWidget.h"
#include "widgets/PanelWidget.h"
#include "widgets/SelectorWidget.h"
#include "widgets/Slider.h"
#include "widgets/TextEditWidget.h"

#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// The callback counts its runs through the captured pointer, so the counter must outlive the
// parameter. Without a counter it does nothing.
std::unique_ptr<Parameter> make(const QString &name, int type, const QVariant &value, int *calls = nullptr)
{
    return std::make_unique<Parameter>(name, type, true, value, [calls](const QVariant &) {
        if (calls)
            ++*calls;
    });
}

// Answers the file dialogs with a file (or cancels with an empty one) and
// records the folder each one started in.
struct FileAnswer
{
    // The hook captures this object to fill startFolders, so it may run only while the FileAnswer
    // lives. The tests give each one its own block for that reason.
    explicit FileAnswer(const QString &answer)
    {
        m_previous = setFileDialogExecHook([this, answer](QFileDialog &dialog) {
            // Recorded before the answer is chosen, so a cancelled dialog reports its start folder
            // too.
            startFolders << dialog.directory().absolutePath();
            if (answer.isEmpty())
                return int(QDialog::Rejected);
            // The hook's return value takes the place of a user's answer, so the file has to be
            // selected in the dialog before Accepted is returned.
            dialog.selectFile(answer);
            return int(QDialog::Accepted);
        });
    }
    // Puts back the hook found at construction, so FileAnswers must end in the reverse order of
    // their making.
    ~FileAnswer() { setFileDialogExecHook(m_previous); }
    QStringList startFolders;

private:
    FileDialogExecHook m_previous;
};

} // namespace

// The tests share only the temporary folder, and each uses file names of its own in it. Where a
// local parent widget is declared before the parameter, the parameter is destroyed first and its
// editor lives a little longer, so the editors must stand that order as well.
class TstParameterWidgets : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // QtTest runs this once before the first test, so every createWidget call below finds the
    // constructors in place.
    void initTestCase() { installParameterEditors(); }

    // One row per parameter type with its starting value, the number widgetType() must report and
    // the exact class name. The selector and the image parameter are classes of their own and have
    // their own tests below.
    void everyTypeGetsItsEditor_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("widgetType");
        QTest::addColumn<QString>("className");
        // QtTest wants the streamed type to match the column's type, hence the int casts and the
        // QVariant wraps. A plain literal is accepted for the QString column. Double and int share
        // both the number 0 and the class Slider.
        QTest::newRow("double") << int(Parameter::TYPE_DOUBLE) << QVariant(0.5) << 0 << "Slider";
        QTest::newRow("int") << int(Parameter::TYPE_INT) << QVariant(3) << 0 << "Slider";
        QTest::newRow("bool") << int(Parameter::TYPE_BOOL) << QVariant(true) << 1 << "FlagWidget";
        QTest::newRow("file") << int(Parameter::TYPE_FILE) << QVariant(QString()) << 2 << "FileSelectWidget";
        QTest::newRow("colour") << int(Parameter::TYPE_COLOR) << QVariant(0xff00ff00u) << 4 << "ColorEditorWidget";
        QTest::newRow("trigger") << int(Parameter::TYPE_TRIGGER) << QVariant(0) << 5 << "ButtonWidget";
        QTest::newRow("text") << int(Parameter::TYPE_STRING) << QVariant(QStringLiteral("x")) << 6
                              << "TextEditWidget";
        QTest::newRow("panel") << int(Parameter::TYPE_PANEL) << QVariant(QStringList{"A", "B"}) << 7
                               << "PanelWidget";
    }
    void everyTypeGetsItsEditor()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(int, widgetType);
        QFETCH(QString, className);
        QWidget parent;
        auto p = make(QStringLiteral("P"), type, value);
        IParameterWidget *editor = p->createWidget(&parent);
        QVERIFY(editor);
        QCOMPARE(editor->widgetType(), widgetType);
        // The meta-object names the most derived class that has Q_OBJECT, so a subclass with its
        // own Q_OBJECT would fail here, which a qobject_cast would let pass.
        QCOMPARE(QString::fromLatin1(editor->widget()->metaObject()->className()), className);
        QCOMPARE(editor->widget()->parentWidget(), &parent);
        // A second request with the same parent must return the editor already made, not a second
        // one.
        QCOMPARE(p->createWidget(&parent), editor);
        // Only the integer flag tells the int row from the double row. The cast is reached only
        // after the class name matched, as a failed QCOMPARE leaves the test.
        if (type == Parameter::TYPE_INT)
            QVERIFY(static_cast<Slider *>(editor)->isInteger());
        if (type == Parameter::TYPE_BOOL)
            QCOMPARE(editor->widget()->height(), 24);
    }

    void theSelectorFollowsItsCases()
    {
        QWidget parent;
        int calls = 0;
        SelectorParameter p(QStringLiteral("Mode"), true, 1, {QStringLiteral("A"), QStringLiteral("B")},
                            [&calls](const QVariant &) { ++calls; });
        auto *box = static_cast<SelectorWidget *>(p.createWidget(&parent));
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(box->itemData(1).toInt(), 1);
        QCOMPARE(box->statusTip(), QStringLiteral("Mode select from [A; B]"));

        // The editor's direction: a new index in the box is written to the parameter and runs its
        // callback once.
        box->setCurrentIndex(0);
        QCOMPARE(p.toInt(), 0);
        QCOMPARE(calls, 1);
        // The other direction: the parameter moves the box. The count goes from 1 to 2 and not to
        // 3, so the box following along does not write the value a second time.
        p.setIntValue(1);
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(calls, 2);

        // New cases: refilled, the index kept, the tip still the old list.
        p.setCases({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")});
        // Refilling a combo box can move its current index for a moment. The count staying at 2
        // shows that none of this reaches the callback.
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(2), QStringLiteral("Z"));
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(calls, 2);
        QCOMPARE(box->statusTip(), QStringLiteral("Mode select from [A; B]"));

        box->setReadOnly(true);
        QVERIFY(!box->isEnabled() && box->isReadOnly());
    }

    void theFlagWritesAndFollows()
    {
        QWidget parent;
        auto p = make(QStringLiteral("Loop"), Parameter::TYPE_BOOL, false);
        auto *flag = static_cast<FlagWidget *>(p->createWidget(&parent));
        QCOMPARE(flag->checkBox()->text(), QStringLiteral("Loop"));
        QVERIFY(!flag->checkBox()->isChecked());
        QSignalSpy changes(flag, &FlagWidget::valueChange);
        flag->checkBox()->click();
        QVERIFY(p->toBool());
        // Only a lower bound, so more than one announcement per click is accepted while the
        // parameter lives. After it is gone the test asks for exactly one.
        QVERIFY(changes.count() >= 1);
        p->setBoolValue(false);
        QVERIFY(!flag->checkBox()->isChecked());

        // Gone: the box no longer writes, the editor still announces clicks.
        p.reset();
        // Counted again here because the click and the setBoolValue above have already added to
        // the spy.
        const int before = changes.count();
        flag->checkBox()->click();
        QCOMPARE(changes.count(), before + 1);
    }

    void theFileEditorAsksAndKeepsItsPath()
    {
        QWidget parent;
        int calls = 0;
        auto p = make(QStringLiteral("Image"), Parameter::TYPE_FILE, QString(), &calls);
        auto *editor = static_cast<FileSelectWidget *>(p->createWidget(&parent));
        QCOMPARE(editor->selectButton()->text(), QStringLiteral("Select file"));
        QVERIFY(editor->fileFilter().startsWith(QStringLiteral("Images files (*.jpg")));

        // Two dots on purpose: the label must show "sky", the part before the first dot, and not
        // "sky.photo".
        const QString picture = m_dir.filePath(QStringLiteral("sky.photo.png"));
        // Opening for writing creates the empty file, and the temporary QFile closes it at the end
        // of the statement. The content is not needed, only a file the dialog can select.
        QFile(picture).open(QIODevice::WriteOnly);
        {
            // Cancelled: nothing changes. Before any value the dialog starts
            // in the current folder.
            FileAnswer cancel{QString()};
            editor->selectButton()->click();
            QCOMPARE(cancel.startFolders, QStringList{QDir::currentPath()});
            // The callback must not run on a cancel, not even with the unchanged empty value.
            QCOMPARE(calls, 0);
            QVERIFY(editor->path().isEmpty());
        }
        {
            FileAnswer choose(picture);
            editor->selectButton()->click();
        }
        QCOMPARE(p->toString(), picture);
        // One accepted answer is one write, even though the editor also updates its own path and
        // label.
        QCOMPARE(calls, 1);
        QCOMPARE(editor->fileLabel()->text(), QStringLiteral("sky"));
        {
            // The next question starts in the chosen file's folder.
            FileAnswer cancel{QString()};
            editor->selectButton()->click();
            QCOMPARE(cancel.startFolders, QStringList{QFileInfo(m_dir.path()).absoluteFilePath()});
        }
        // This file is never created: a path set on the parameter is shown as it is, whether or
        // not the file exists.
        const QString other = m_dir.filePath(QStringLiteral("other.png"));
        p->setStringValue(other);
        QCOMPARE(editor->path(), other);
        QCOMPARE(editor->fileLabel()->text(), QStringLiteral("other"));
    }

    // The field goes while its picker is open (the panel shows another
    // item by then): the picker, which belongs to the window, answers, and
    // the file still goes to the parameter it was asked for. A parameter
    // gone the same way takes nothing, and nothing else does either.
    void aFieldGoneBehindItsPickerStillFillsItsParameter()
    {
        QWidget window;
        int calls = 0;
        auto p = make(QStringLiteral("Image"), Parameter::TYPE_FILE, QString(), &calls);
        // The QPointer turns null when the widget is deleted, which makes the later check for its
        // end possible.
        QPointer<FileSelectWidget> editor = static_cast<FileSelectWidget *>(p->createWidget(&window));
        const QString picture = m_dir.filePath(QStringLiteral("gone.png"));
        QFile(picture).open(QIODevice::WriteOnly);
        // The hook runs inside the button's click, so the field is deleted while its own handler
        // is still on the stack. Whatever the handler does after the dialog returns must not rely
        // on the field's members.
        const FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &dialog) {
            delete editor.data();
            dialog.selectFile(picture);
            return int(QDialog::Accepted);
        });
        editor->selectButton()->click();
        // The lambda refers to locals of this test, so the old hook is put back before the checks,
        // any of which may leave the function early.
        setFileDialogExecHook(previous);
        QVERIFY(!editor);
        QCOMPARE(calls, 1);
        QCOMPARE(p->toString(), picture);

        calls = 0;
        // The second half turns it round: the parameter dies behind the open picker and the field
        // survives. The counter starts again from 0, so any write would show.
        auto q = make(QStringLiteral("Mask"), Parameter::TYPE_FILE, QString(), &calls);
        auto *field = static_cast<FileSelectWidget *>(q->createWidget(&window));
        const FileDialogExecHook before = setFileDialogExecHook([&](QFileDialog &dialog) {
            q.reset();
            dialog.selectFile(picture);
            return int(QDialog::Accepted);
        });
        field->selectButton()->click();
        setFileDialogExecHook(before);
        QCOMPARE(calls, 0);
        // An accepted file that found no parameter must not be left showing in the field either.
        QVERIFY(field->path().isEmpty());
    }

    // With the window's hook, the answer goes to the parameter the hook's
    // finder names when the answer comes (the one an undo made anew in the
    // same place), or nowhere when the finder finds nothing.
    void theFinderHookNamesWhereTheAnswerGoes()
    {
        QWidget window;
        int calls = 0;
        auto asked = make(QStringLiteral("File name"), Parameter::TYPE_FILE, QString(), &calls);
        auto rebuilt = make(QStringLiteral("File name"), Parameter::TYPE_FILE, QString());
        // The finder reads this variable by reference, so changing it between two clicks changes
        // where the next answer goes.
        Parameter *found = rebuilt.get();
        QStringList named;
        // Two steps: the hook receives the parameter being asked for and returns a finder, and the
        // finder is called later to name the target. The hook is static and holds references to
        // locals, so it has to be put back before the test ends.
        const IParameterWidget::FinderHook previous =
            IParameterWidget::setFinderHook([&](Parameter *p) -> IParameterWidget::ParameterFinder {
                named << p->name();
                return [&](QString *gone) {
                    // The caller may pass no string, so the reason is written only when there is a
                    // place for it and nothing was found.
                    if (!found && gone)
                        *gone = QStringLiteral("the mask is gone");
                    return found;
                };
            });
        auto *field = static_cast<FileSelectWidget *>(asked->createWidget(&window));
        const QString picture = m_dir.filePath(QStringLiteral("found.png"));
        QFile(picture).open(QIODevice::WriteOnly);
        {
            FileAnswer choose(picture);
            field->selectButton()->click();
        }
        // One click asks the hook once. Both parameters carry the same name, so it is the value
        // checks that follow which tell them apart.
        QCOMPARE(named, QStringList{QStringLiteral("File name")});
        QCOMPARE(rebuilt->toString(), picture);
        QVERIFY(asked->toString().isEmpty());
        QCOMPARE(calls, 0);
        // The field edits the parameter it was made for: it shows no answer
        // that went elsewhere.
        QVERIFY(field->path().isEmpty());

        found = nullptr;
        // Emptied first, otherwise the path from the first answer would still be there and the
        // check below could not show that nothing was written.
        rebuilt->setStringValue(QString());
        {
            FileAnswer choose(picture);
            field->selectButton()->click();
        }
        QVERIFY(rebuilt->toString().isEmpty());
        QVERIFY(asked->toString().isEmpty());
        IParameterWidget::setFinderHook(previous);
    }

    void theTextEditorWritesOnFinishAndCutsAtTheMaximum()
    {
        QWidget window;
        int calls = 0;
        auto p = make(QStringLiteral("Title"), Parameter::TYPE_STRING, QStringLiteral("abc"), &calls);
        // For a text parameter the maximum is the number of characters, so "longer text" is cut to
        // the five of "longe".
        p->setMaximum(5);
        auto *editor = static_cast<TextEditWidget *>(p->createWidget(&window));
        // Gives the focus somewhere to go when Return ends the edit.
        auto *after = new QLineEdit(&window);
        editor->setGeometry(0, 0, 200, TextEditWidget::FixedHeight);
        after->setGeometry(0, 60, 200, 30);
        window.show();
        (void)ProgressWait::waitForWindowExposed(&window);
        // Focus and key events depend on the window being active, so this comes before any click
        // or typing.
        window.activateWindow();
        (void)ProgressWait::waitForWindowActive(&window);
        QCOMPARE(editor->nameLabel()->text(), QStringLiteral("Title:"));
        QCOMPARE(editor->lineEdit()->text(), QStringLiteral("abc"));

        LineEditWidget *line = editor->lineEdit();
        // The click is sent to the editor itself and not to its line edit, so the editor has to
        // pass the focus on. The line edit also holds the keyboard grab until the edit ends.
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY(line->hasFocus());
        QCOMPARE(QWidget::keyboardGrabber(), line);
        // The typed text has to replace "abc". Added behind it, only two more characters would
        // fit.
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("longer text"));
        QCOMPARE(line->text(), QStringLiteral("longe"));
        // Return ends the edit and moves the focus on.
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(p->toString(), QStringLiteral("longe"));
        // Eleven keys were typed but the callback ran once, so the value is written at the end of
        // the edit and not per key.
        QCOMPARE(calls, 1);
        QTRY_VERIFY(after->hasFocus());
        QVERIFY(QWidget::keyboardGrabber() != line);

        p->setStringValue(QStringLiteral("new"));
        QCOMPARE(line->text(), QStringLiteral("new"));
        // The second call comes from setStringValue itself. The line showing the new text adds no
        // write of its own.
        QCOMPARE(calls, 2);

        // Escape asks to cancel and leaves the text.
        QSignalSpy cancelled(line, &LineEditWidget::cancelEdit);
        line->setFocus();
        QTest::keyClick(line, Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(line->text(), QStringLiteral("new"));

        // Gone: an edit writes nothing.
        p.reset();
        line->setText(QStringLiteral("zzz"));
        // Called directly to run the end of an edit without focus or keys. With the parameter
        // gone, the editor must neither reach for it nor put the old text back.
        editor->editingFinished();
        QCOMPARE(line->text(), QStringLiteral("zzz"));
    }

    void thePanelsButtonsPickTheirIndex()
    {
        QWidget parent;
        int calls = 0;
        // The value starts as the list of captions. After a press the same parameter answers with
        // the index of the button.
        auto p = make(QStringLiteral("Presets"), Parameter::TYPE_PANEL, QStringList{"One", "Two", "Three"}, &calls);
        auto *panel = qobject_cast<PanelWidget *>(p->createWidget(&parent)->widget());
        QVERIFY(panel);
        const auto buttons = panel->findChildren<ButtonWidget *>();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(panel->layout()->count(), 3);
        // findChildren keeps the order in which the children were added, so position 2 is the
        // button for "Three".
        QTest::mouseClick(buttons.at(2), Qt::LeftButton);
        QCOMPARE(p->toInt(), 2);
        QCOMPARE(calls, 1);
        // The parameter goes first: the panel stays, inert.
        p.reset();
        QVERIFY(panel->isDetached());
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QCOMPARE(calls, 1);
    }

    void theImageEditorShowsAndAsks()
    {
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath(QStringLiteral("wide.png"));
        // The width is the tighter limit: 196 / 400 = 0.49 against 151 / 100 = 1.51, so the height
        // becomes 100 x 0.49 = 49.
        QImage picture(400, 100, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        picture.fill(Qt::red);
        QVERIFY(picture.save(file));
        ImageParameter image(file);
        QWidget parent;
        IParameterWidget *editor = image.createWidget(&parent);
        QVERIFY(editor);
        // The number is above the largest int, so as an int it is negative. The cast compares the
        // bits as unsigned.
        QCOMPARE(unsigned(editor->widgetType()), 0xF0001000u);
        auto *w = qobject_cast<ImageParameterWidget *>(editor->widget());
        QVERIFY(w);
        QCOMPARE(w->nameButton()->text(), QString("wide.png"));
        // 400 x 100 fitted into 196 x 151 with the aspect kept.
        QCOMPARE(w->thumbnailLabel()->pixmap(Qt::ReturnByValue).size(), QSize(196, 49));
        QSignalSpy change(&image, &ImageParameter::changeImage);
        QSignalSpy remove(&image, &ImageParameter::deleteImage);
        w->setReadOnly(true);
        QVERIFY(w->isReadOnly());
        // Made writable again, as the buttons have to take clicks next.
        w->setReadOnly(false);
        QTest::mouseClick(w->changeButton(), Qt::LeftButton);
        QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
        QCOMPARE(change.count(), 1);
        QCOMPARE(remove.count(), 1);
        // The image parameter is still alive here, so it is the cut link that keeps the next click
        // from reaching it, not its end.
        w->detachParameter();
        QTest::mouseClick(w->changeButton(), Qt::LeftButton);
        QCOMPARE(change.count(), 1);
    }

    void readOnlyEditors()
    {
        QWidget parent;
        auto p = make(QStringLiteral("Locked"), Parameter::TYPE_BOOL, true);
        // Set before the editor exists, so the editor has to pick the state up when it is made.
        // The change back further down tests that a living editor follows.
        p->setReadOnly(true);
        auto *flag = static_cast<FlagWidget *>(p->createWidget(&parent));
        QVERIFY(!flag->isEnabled());
        QVERIFY(flag->isReadOnly());
        p->setReadOnly(false);
        QVERIFY(!flag->isReadOnly());
        // Now only the editor is locked while its parameter stays writable, and the inner check
        // box must be disabled as well.
        flag->setReadOnly(true);
        QVERIFY(flag->isReadOnly());
        QVERIFY(!flag->checkBox()->isEnabled());

        auto text = make(QStringLiteral("T"), Parameter::TYPE_STRING, QStringLiteral("a"));
        text->setReadOnly(true);
        auto *edit = static_cast<TextEditWidget *>(text->createWidget(&parent));
        // For text the lock has to reach the inner line edit, as that is where the typing goes.
        QVERIFY(edit->lineEdit()->isReadOnly());
        QVERIFY(edit->isReadOnly());
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated moc file is included below, after
// the full class definition.
KORBO_TEST_GUI_MAIN(TstParameterWidgets)
#include "tst_parameterwidgets.moc"
