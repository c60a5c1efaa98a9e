#pragma once

#include <QFrame>
#include <QPointer>

class ButtonWidget;
class ParametersView;
class QMLEditorSource2;
class QMLSyntaxHighlighter;
class QMLUIViewWidget;
class QScrollArea;
class QTabWidget;
class QTextEdit;

// The window the operator edits and watches one sketch in: its live user
// interface, its QML text (coloured) and its source's settings; it creates,
// saves, saves under a new name and reloads the sketch file, and can show the
// sketch's interface full screen on the screen it was last on. One per sketch
// source, which creates, shows and deletes it. Closing only hides it.
class QMLEditorWindow : public QFrame
{
    Q_OBJECT
public:
    explicit QMLEditorWindow(QMLEditorSource2 *source);
    ~QMLEditorWindow() override;

    // A file the window may write in place: it exists and is writable, its
    // folder too, and it is none of the sketches that come with the program
    // (paths starting "../QML-sketches/" or "QML-sketches", any case).
    static bool isWritableSketchFile(const QString &path);
    // The text a new sketch starts from.
    static QString newSketchTemplate();

    QTextEdit *codeEditor() const { return m_editor; }
    QMLUIViewWidget *uiView() const { return m_view; }
    ParametersView *propertiesPanel() const { return m_properties; }
    QTabWidget *tabWidget() const { return m_tabs; }
    QWidget *topBar() const { return m_topBar; }
    bool isFullScreenUi() const { return m_fullScreen; }

public slots:
    void save();
    void saveAs();
    void reload();
    void saveAndReload();
    void documentChanged();
    void newQml();
    void sourceChanged();
    void toFullScreen();
    void toNormal();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Writes the text where it belongs; false when nothing was written
    // (a failed write or a cancelled name).
    bool saveDocument();
    bool saveDocumentAs(const QString &caption, bool fromTemplate);
    void updateTopLayer();
    ButtonWidget *addButton(const QString &text, const QString &icon);

    QPointer<QMLEditorSource2> m_source;
    QWidget *m_topBar = nullptr;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_tabUI = nullptr;
    QWidget *m_tabEditor = nullptr;
    QScrollArea *m_scroll = nullptr;
    QTextEdit *m_editor = nullptr;
    QMLSyntaxHighlighter *m_highlighter = nullptr;
    QMLUIViewWidget *m_view = nullptr;
    ParametersView *m_properties = nullptr;
    bool m_fullScreen = false;
};
