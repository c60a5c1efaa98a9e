/*
 * Builds the window around one sketch source and moves text between its editor, the sketch file
 * and the running sketch. Saving goes through saveDocument, which writes in place or hands over to
 * saveDocumentAs; a load reported by the source comes back through sourceChanged, which refills
 * the editor and the properties panel. The source is held by a QPointer and can vanish while the
 * window lives, above all behind an open dialog, so slots test it before use. The document's
 * modified flag drives the editor tab's title, and that title has to be refreshed by hand after
 * the flag is set.
 */
#include "sketches/QMLEditorWindow.h"

#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "model/SourceHost.h"
#include "render/RepaintTurns.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLSyntaxHighlighter.h"
#include "sketches/QMLUIViewWidget.h"
#include "sketches/QmlSketchesFolder.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/ParametersView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Creating the layout with a widget installs it there and gives that widget ownership, so callers
// need not keep the pointer.
QVBoxLayout *bareLayout(QWidget *on, const char *name = nullptr)
{
    auto *layout = new QVBoxLayout(on);
    layout->setContentsMargins(0, 0, 0, 0);
    if (name)
        layout->setObjectName(QLatin1String(name));
    return layout;
}

// All the guidance sits inside a QML comment; only the two imports and the empty Item are live
// code, so the sample property creates no parameter until the operator copies it out.
const char *const TemplateLines[] = {
    "import QtQuick 2.9",
    "import korbo.support 1.0",
    "/*",
    "",
    " //To add the sketch parameter add this SourceProperty element:",
    " SourceProperty{",
    "   id: idPty  //This id of the property used in the sketch code",
    "   name: \"NAME\"",
    "   description: \"This property description\"",
    "   valuetype: SourceProperty.Real // The property value types: Real, Number, Boolean, String, Button, Color, "
    "Selector.",
    "   valueMax: 100",
    "   valueMin: 0",
    "   value:1",
    "   valuesList: [\"Current time\", \"Countdown\", \"Timer\", \"Manual\"]  //Actual if valueType property is "
    "'Selector'",
    "   oscName:\"ptyname\" // Name this parameter in the Control/OSC system.",
    "   showInKorbo: true //by default is true",
    " }",
    "",
    " To define the element which should be captured by KORBO for output",
    " add this property/value -> objectName: Korbo.ContentForKorbo",
    "",
    " To define the element which should be showed in QML UI window",
    " add this property/value -> objectName: Korbo.ContentForKorboUI",
    " ",
    " */",
    "",
    "Item {",
    "}",
};

} // namespace

// Every line, the last included, ends with a line feed.
QString QMLEditorWindow::newSketchTemplate()
{
    QString text;
    for (const char *line : TemplateLines)
        text += QString::fromUtf8(line) + QLatin1Char('\n');
    return text;
}

// The source may be null: the window is then built with an empty editor, title and properties
// panel. The order of the steps matters, because the tabs must exist before the editor's signals
// are connected and the tool bar's layout before the first addButton.
QMLEditorWindow::QMLEditorWindow(QMLEditorSource2 *source)
    : QFrame(nullptr)
    , m_source(source)
{
    // The form.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QMLEditorWindow"));
    // The sketch's view is drawn into this window with GL: every repaint
    // under the render lock, as the main window's.
    new RepaintTurns(this, [this]() -> QRecursiveMutex * {
        // Looked up at each call instead of being stored, as the source or its host may be gone by
        // a later repaint. Any missing link in the chain gives null, meaning there is no lock to
        // take.
        SourceHost *host = m_source ? m_source->host() : nullptr;
        WorkContext *context = host ? host->workContext() : nullptr;
        return context ? context->renderLock() : nullptr;
    });
    resize(646, 567);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setWindowTitle(QStringLiteral("Frame"));
    QVBoxLayout *layout = bareLayout(this, "verticalLayout");
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("widgetTopBar"));
    m_topBar->setMinimumHeight(46);
    layout->addWidget(m_topBar);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_tabUI = new QWidget();
    m_tabUI->setObjectName(QStringLiteral("tabUI"));
    // Tab positions are used as fixed numbers elsewhere: toFullScreen selects 0 for the interface
    // and documentChanged renames 1, the source code. A tab inserted ahead of these would break
    // both.
    m_tabs->addTab(m_tabUI, QStringLiteral("Output/User interface"));
    m_tabEditor = new QWidget();
    m_tabEditor->setObjectName(QStringLiteral("tabEditor"));
    m_tabs->addTab(m_tabEditor, QStringLiteral("QML source code"));
    auto *tabPty = new QWidget();
    tabPty->setObjectName(QStringLiteral("tabPty"));
    QVBoxLayout *ptyLayout = bareLayout(tabPty, "verticalLayout_2");
    m_scroll = new QScrollArea(tabPty);
    m_scroll->setObjectName(QStringLiteral("ptyScrollArea"));
    m_scroll->setLineWidth(0);
    // With this on, the scroll area resizes its contents itself, so the geometry given to them
    // below is only a starting size.
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("ptyScrollContents"));
    contents->setGeometry(0, 0, 638, 491);
    m_scroll->setWidget(contents);
    ptyLayout->addWidget(m_scroll);
    m_tabs->addTab(tabPty, QStringLiteral("Properties"));
    layout->addWidget(m_tabs);
    m_tabs->setCurrentIndex(0);
    setWindowTitle(source ? source->caption() : QString());

    // The code editor.
    m_editor = new QTextEdit(this);
    QFont font(QStringLiteral("Courier"));
    font.setFixedPitch(true);
    font.setPixelSize(16);
    m_editor->setFont(font);
    m_editor->setLineWrapMode(QTextEdit::NoWrap);
    // Pasted formatted text arrives as plain text, which is all that saving keeps.
    m_editor->setAcceptRichText(false);
    QPalette palette = m_editor->palette();
    // Setting all three groups keeps the code black on white when the window loses focus or is
    // disabled, whatever the application's palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    m_editor->setPalette(palette);
    // From here on each edit calls documentChanged, including the setPlainText below, so m_tabs
    // and m_editor must both be set by now.
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, &QMLEditorWindow::documentChanged);
    m_highlighter = new QMLSyntaxHighlighter(m_editor->document());
    m_editor->setPlainText(source ? source->qmlSourceText() : QString());
    m_editor->document()->setModified(false);
    // Clearing the modified flag does not raise contentsChanged, so the title needs this explicit
    // call.
    documentChanged();

    bareLayout(m_tabEditor)->addWidget(m_editor);
    m_view = new QMLUIViewWidget(source, this);
    // Adding the view to this layout makes the tab page its parent in place of the window.
    bareLayout(m_tabUI)->addWidget(m_view);
    QPalette dark = m_tabUI->palette();
    dark.setBrush(QPalette::Window, palette.brush(QPalette::Current, QPalette::Dark));
    m_tabUI->setPalette(dark);
    // A child widget does not paint its own Window brush by default; without this the dark brush
    // set above would not show.
    m_tabUI->setAutoFillBackground(true);
    m_tabs->setCurrentIndex(0);

    // The tool bar.
    auto *bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    connect(addButton(QStringLiteral("New"), QStringLiteral(":/img/images/NewFile.png")), &ButtonWidget::clicked,
            this, &QMLEditorWindow::newQml);
    bar->addSpacing(6);
    connect(addButton(QStringLiteral("Save"), QStringLiteral(":/img/images/Save.png")), &ButtonWidget::clicked, this,
            &QMLEditorWindow::save);
    connect(addButton(QStringLiteral("Save & reload"), QStringLiteral(":/img/images/SaveAndReload.png")),
            &ButtonWidget::clicked, this, &QMLEditorWindow::saveAndReload);
    connect(addButton(QStringLiteral("Save as.."), QStringLiteral(":/img/images/SaveAs.png")),
            &ButtonWidget::clicked, this, &QMLEditorWindow::saveAs);
    bar->addSpacing(6);
    connect(addButton(QStringLiteral("Reload"), QStringLiteral(":/img/images/Reload.png")), &ButtonWidget::clicked,
            this, &QMLEditorWindow::reload);
    bar->addSpacing(6);
    connect(addButton(QStringLiteral("Fullscreen"), QStringLiteral(":/img/images/Fullscreen.png")),
            &ButtonWidget::clicked, this, [this] {
                if (!m_source)
                    return;
                // Goes through the source's parameter instead of calling toFullScreen directly, so
                // the setting and the window don't drift apart. If no parameter has that name, the
                // click does nothing.
                if (Parameter *p = m_source->parameterByName(QStringLiteral("Fullscreen UI")))
                    p->setBoolValue(true);
            });
    bar->addSpacing(6);
    auto *filler = new QWidget(m_topBar);
    filler->setEnabled(false);
    filler->setMaximumWidth(4000);
    // The large stretch factor gives the spare width to this empty widget, which keeps the buttons
    // together on the left.
    bar->addWidget(filler, 100);

    // The properties panel.
    m_properties = new ParametersView(contents);
    m_properties->setMaximumWidth(300);
    bareLayout(contents)->addWidget(m_properties);
    if (source) {
        m_properties->setParameters(source->parameters(), false);
        // Queued, so the window refreshes from its event loop and not in the middle of the
        // source's load. The source may be gone by the time the call arrives, which is why
        // sourceChanged tests it.
        connect(source, &QMLEditorSource2::qmlLoaded, this, &QMLEditorWindow::sourceChanged, Qt::QueuedConnection);
        // The sketch's parameters also change without a load: items made
        // later, and a reload that failed after the old items had gone.
        connect(source, &AreaSource::parametersChanged, this, [this] {
            // Only the panel is refreshed here. The editor is left alone, so text being typed
            // survives a change of parameters.
            if (m_source)
                m_properties->setParameters(m_source->parameters(), false);
        }, Qt::QueuedConnection);
    }
}

QMLEditorWindow::~QMLEditorWindow() = default;

// Needs the tool bar's layout to be in place. The button belongs to the bar; it is returned only
// so that the caller can connect it. Its height equals the bar's minimum of 46.
ButtonWidget *QMLEditorWindow::addButton(const QString &text, const QString &icon)
{
    auto *button = new ButtonWidget(text, m_topBar, IconStylizer::get(icon, 6, QTransform()), nullptr, nullptr);
    button->setFixedHeight(46);
    button->adjustFontSize(true);
    m_topBar->layout()->addWidget(button);
    return button;
}

bool QMLEditorWindow::isWritableSketchFile(const QString &path)
{
    // Compares only the start of the path as given, without resolving it: "qml-sketches/a.qml" is
    // refused here, while an absolute path goes on to the file tests.
    if (path.startsWith(QLatin1String("../QML-sketches/"), Qt::CaseInsensitive) ||
        path.startsWith(QLatin1String("QML-sketches"), Qt::CaseInsensitive))
        return false;
    const QFileInfo file(path);
    // An empty path fails here as well, so a sketch with no file yet is sent to the save dialog.
    if (!file.exists() || !file.isFile() || !file.isWritable())
        return false;
    return QFileInfo(file.absolutePath()).isWritable();
}

// Reads the document's flag and keeps no state of its own, so it can be called at any time once
// the tabs and the editor exist.
void QMLEditorWindow::documentChanged()
{
    m_tabs->setTabText(1, m_editor->document()->isModified() ? QStringLiteral("QML source code (modified)")
                                                             : QStringLiteral("QML source code"));
}

void QMLEditorWindow::updateTopLayer()
{
    if (m_view)
        m_view->updateQuickTopLayer();
}

// Returns true only when the text has reached a file, which saveAndReload relies on. A sketch that
// can't be written in place goes to the dialog, and cancelling that gives false.
bool QMLEditorWindow::saveDocument()
{
    if (!m_source)
        return false;
    const QString path = m_source->qmlPath();
    qCDebug(lcMsg) << "QMLEditorWindow::save" << path;
    if (!isWritableSketchFile(path))
        return saveDocumentAs(QStringLiteral("Save QML sketch..."), false);
    QMLInstance *instance = m_source->instance();
    // A failed write is reported by the instance; the operator's text stays
    // marked as not saved.
    const bool ok = instance && instance->saveQMLSource(m_editor->toPlainText());
    if (ok)
        m_editor->document()->setModified(false);
    documentChanged();
    updateTopLayer();
    return ok;
}

// With fromTemplate the new file gets the template and the editor keeps its text until the write
// has succeeded, so cancelling or failing to create a sketch loses nothing typed.
bool QMLEditorWindow::saveDocumentAs(const QString &caption, bool fromTemplate)
{
    if (!m_source)
        return false;
    const QString current = m_source->qmlPath();
    // The dialog starts at the current file only if that may be overwritten; otherwise it starts
    // in the sketches folder.
    const QString start = isWritableSketchFile(current) ? current : qmlSketchesFolder();
    // The show goes on behind the dialog: the sketch may be unloaded
    // meanwhile (a project its master sends), and this window with it.
    const QPointer<QMLEditorWindow> self(this);
    const QString path =
        askSaveFileName(this, caption, start, QStringLiteral("QML (*.qml);;All files(*.*)"));
    // Two separate losses are tested: the window itself, after which no member may be touched, and
    // then the source alone, with the window still there to report it.
    if (!self)
        return false;
    if (!m_source) {
        qCWarning(lcMsg).noquote() << "The QML sketch is not saved: its source left the project while"
                                   << caption << "was open";
        return false;
    }
    bool ok = false;
    if (!path.isEmpty()) {
        const QString text = fromTemplate ? newSketchTemplate() : m_editor->toPlainText();
        ok = m_source->saveQmlAs(path, text);
        if (ok && fromTemplate)
            m_editor->setPlainText(text);
        if (ok)
            m_editor->document()->setModified(false);
        documentChanged();
        // The caption is read again because the source now has another file.
        setWindowTitle(m_source->caption());
    }
    updateTopLayer();
    return ok;
}

void QMLEditorWindow::save()
{
    saveDocument();
}

void QMLEditorWindow::saveAs()
{
    saveDocumentAs(QStringLiteral("Save QML sketch..."), false);
}

void QMLEditorWindow::newQml()
{
    saveDocumentAs(QStringLiteral("Create new QML sketch..."), true);
}

// Does not ask about unsaved text: when the source reports the load, sourceChanged puts the
// source's text over the editor's.
void QMLEditorWindow::reload()
{
    if (m_source)
        m_source->reload();
    updateTopLayer();
}

void QMLEditorWindow::saveAndReload()
{
    // Reloading after a failed or cancelled save would put the file's old
    // text over the operator's.
    if (!saveDocument())
        return;
    // Tested again because saveDocument may have had a dialog open, with the event loop running
    // behind it.
    if (m_source)
        m_source->reload();
    updateTopLayer();
    updateTopLayer();
}

// Runs after each load the source reports. Filling the editor already triggers documentChanged,
// but the flag is cleared only afterwards, so the title is set once more at the end.
void QMLEditorWindow::sourceChanged()
{
    if (!m_source)
        return;
    m_editor->setPlainText(m_source->qmlSourceText());
    m_editor->document()->setModified(false);
    m_properties->setParameters(m_source->parameters(), false);
    setWindowTitle(m_source->caption());
    documentChanged();
    updateTopLayer();
}

void QMLEditorWindow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The view is sized by hand to the inner area of its tab page. While the window is hidden this
    // is skipped.
    if (isVisible() && m_view)
        m_view->resize(m_tabUI->contentsRect().size());
}

void QMLEditorWindow::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The native window does not exist yet in the constructor, so its screen changes can only be
    // followed from here.
    if (QWindow *native = windowHandle()) {
        connect(
            native, &QWindow::screenChanged, this,
            [this] {
                // Remembers the screen the operator moved the window to; toFullScreen later looks
                // for a screen of this name.
                if (m_source && windowHandle() && windowHandle()->screen())
                    m_source->setUiScreenName(windowHandle()->screen()->name());
            },
            Qt::UniqueConnection);
    }
}

// May take more than one pass. With the window on screen A and the name of screen B remembered,
// the first pass only moves the window and returns; the call 500 ms later finds it on B and goes
// full screen there. If no connected screen has the remembered name, the loop ends without a match
// and the current screen is used.
void QMLEditorWindow::toFullScreen()
{
    m_topBar->hide();
    m_tabs->tabBar()->hide();
    m_tabs->setCurrentIndex(0);
    const QString name = m_source ? m_source->uiScreenName() : QString();
    qCDebug(lcMsg).noquote() << "QML UI window to fullscreen on " + name;
    // windowHandle is null until the window has been made native; the widget's own screen serves
    // until then.
    QScreen *current = windowHandle() ? windowHandle()->screen() : screen();
    if (!name.isEmpty() && (!current || current->name() != name)) {
        for (QScreen *candidate : QGuiApplication::screens()) {
            if (candidate->name() != name)
                continue;
            qCDebug(lcMsg) << "Move window:" << candidate->geometry().topLeft();
            // The offset puts the corner inside the target screen: one starting at (1920, 0) gets
            // the window at (1930, 10).
            move(candidate->geometry().topLeft() + QPoint(10, 10));
            // The timer is tied to this window, so the second pass is dropped if the window is
            // deleted first. Until that pass succeeds, m_fullScreen stays as it was.
            QTimer::singleShot(500, this, &QMLEditorWindow::toFullScreen);
            return;
        }
    }
    m_fullScreen = true;
    // Adds one bit and keeps the others, so a maximised window is maximised again after toNormal
    // removes it. A hidden window takes the state without being shown.
    setWindowState(windowState() | Qt::WindowFullScreen);
    if (isVisible())
        show();
}

// Undoes what toFullScreen hid, but leaves the interface tab selected, as the tab chosen before is
// not remembered.
void QMLEditorWindow::toNormal()
{
    m_topBar->show();
    m_tabs->tabBar()->show();
    m_fullScreen = false;
    setWindowState(windowState() & ~Qt::WindowFullScreen);
}
