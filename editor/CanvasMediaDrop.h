#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <Qt>

class AreaSource;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;
class WorkContext;

// Files dragged from the desktop onto the mapping editor: each image or movie
// becomes a new source of the selected slices, an audio file is refused with
// a warning, a project file is opened (after asking to save an edited
// project). Where the files land plays no part; the project's selection is
// the target. The canvas forwards its drag and drop events here.
//
// GUI thread only.
class CanvasMediaDrop
{
public:
    enum class FileKind { Image, Audio, Project, Movie };

    // Name-filter lists: what may be dragged in, what is dropped as an image,
    // what is refused as audio. Every other suffix of the drag list (other
    // than the project's) is taken for a movie.
    static const QString DragFilter;
    static const QString ImageFilter;
    static const QString AudioFilter;
    static const QString ProjectSuffix; // "kbo"

    CanvasMediaDrop(WorkContext *context, QWidget *canvas);

    // Whether a lower-case suffix is an entry of a list (entries taken
    // without a leading "*.").
    static bool inList(const QString &suffix, const QString &list);
    // What a dropped file is by its suffix (compared in lower case).
    static FileKind kindOf(const QString &path);
    // The source type a dropped image or movie becomes (the system movie
    // player with Ctrl held); 0 for the kinds that make no source.
    static int sourceTypeFor(FileKind kind, Qt::KeyboardModifiers modifiers);
    // A drag is taken when its first URL's local file is in the drag list.
    static bool acceptsUrls(const QList<QUrl> &urls);
    static bool acceptsDrag(const QMimeData *mime);

    // The canvas's event handlers.
    void dragEnterEvent(QDragEnterEvent *event);
    void dragMoveEvent(QDragMoveEvent *event);
    void dropEvent(QDropEvent *event);

    // Handles the dropped files in order; modifiers are those held at the drop.
    void drop(const QList<QUrl> &urls, Qt::KeyboardModifiers modifiers);

    // True when the project may be replaced: it has no unsaved edits, or the
    // user saved it or chose to discard them.
    bool confirmReplaceProject();

private:
    AreaSource *createSource(int type, const QString &path);
    void openProject(const QString &path);

    WorkContext *m_context;
    QWidget *m_canvas;
};
