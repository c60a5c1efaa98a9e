/*
 * Turns files dropped on the canvas into sources for the selected slices, or opens a dropped
 * project. The drag handlers judge a drag by its first URL alone, while drop() walks the whole
 * list, sorts each file with kindOf() and then warns, goes through openProject(), or has the
 * context's factory make a source for SelectedSlices. A project is loaded only after
 * confirmReplaceProject() agrees, which may first save the current one. Only the context and
 * canvas pointers are kept between events.
 */
#include "editor/CanvasMediaDrop.h"

#include "app/AskUser.h"
#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/ProjectOutputsRecord.h"
#include "render/AreaDestination.h"
#include "sources/SelectedSlices.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>

// "*.gif" stands twice and the project suffix has no "*.": the list is
// matched entry by entry, so neither matters.
const QString CanvasMediaDrop::DragFilter = QStringLiteral(
    "*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg *.ico *.tga *.wbmp *.avi *.asf *.mov *.mp4 *.m4v "
    "*.wmv *.divx *.mp2 *.mpeg *.mpg *.flv *.mkv *.gif *.webm *.ts *.265 *.264 *.wav *.mp3 *.ogg *.flac *.ape "
    "*.ac3 *.ra *.wma *.m4a kbo");
const QString CanvasMediaDrop::ImageFilter =
    QStringLiteral("*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg *.ico *.tga *.wbmp");
const QString CanvasMediaDrop::AudioFilter = QStringLiteral("*.wav *.mp3 *.ogg *.flac *.ape *.ac3 *.ra *.wma *.m4a");
const QString CanvasMediaDrop::ProjectSuffix = QStringLiteral("kbo");

CanvasMediaDrop::CanvasMediaDrop(WorkContext *context, QWidget *canvas)
    : m_context(context)
    , m_canvas(canvas)
{
}

// Entries are compared whole, so "mp" does not match "*.mp4". The comparison is case-sensitive,
// which is why callers lower the suffix first.
bool CanvasMediaDrop::inList(const QString &suffix, const QString &list)
{
    if (suffix.isEmpty())
        return false;
    const QStringList entries = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        // "*.jpg" becomes "jpg", while a bare "kbo" is compared as it stands.
        if (entry.startsWith(QLatin1String("*.")))
            entry.remove(0, 2);
        if (entry == suffix)
            return true;
    }
    return false;
}

CanvasMediaDrop::FileKind CanvasMediaDrop::kindOf(const QString &path)
{
    // Only the part after the last dot counts: "Clip.One.MP4" gives "mp4", which is in neither
    // list and so ends as a movie.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (inList(suffix, ImageFilter))
        return FileKind::Image;
    if (inList(suffix, AudioFilter))
        return FileKind::Audio;
    if (suffix == ProjectSuffix)
        return FileKind::Project;
    // The fallback also takes files with no suffix or an unlisted one. They can get here because
    // acceptsUrls() looks at the first file of a drag only.
    return FileKind::Movie;
}

int CanvasMediaDrop::sourceTypeFor(FileKind kind, Qt::KeyboardModifiers modifiers)
{
    switch (kind) {
    case FileKind::Image:
        return SourceKinds::Image;
    case FileKind::Movie:
        return modifiers.testFlag(Qt::ControlModifier) ? SourceKinds::SystemMovie : SourceKinds::FFmpegMovie;
    case FileKind::Audio:
    case FileKind::Project:
        break;
    }
    // drop() deals with audio and project files before it asks for a type, so it does not pass
    // this 0 on to the factory.
    return 0;
}

bool CanvasMediaDrop::acceptsUrls(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return false;
    // A URL that is not a local file yields an empty path and so an empty suffix, which inList()
    // refuses.
    const QString suffix = QFileInfo(urls.first().toLocalFile()).suffix().toLower();
    return inList(suffix, DragFilter);
}

bool CanvasMediaDrop::acceptsDrag(const QMimeData *mime)
{
    return mime && mime->hasUrls() && acceptsUrls(mime->urls());
}

void CanvasMediaDrop::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void CanvasMediaDrop::dragMoveEvent(QDragMoveEvent *event)
{
    // The suffix is not tested again here: Qt sends move events only after the enter event was
    // accepted.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CanvasMediaDrop::dropEvent(QDropEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        drop(event->mimeData()->urls(), event->keyboardModifiers());
    event->acceptProposedAction();
}

void CanvasMediaDrop::drop(const QList<QUrl> &urls, Qt::KeyboardModifiers modifiers)
{
    qCDebug(lcMsg) << "drop data:" << urls;
    for (const QUrl &url : urls) {
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        const FileKind kind = kindOf(path);
        if (kind == FileKind::Audio) {
            // The rest of the drop waits for the answer.
            const EditQuestion open(QStringLiteral("Warning"));
            AskUser::warning(m_canvas, QStringLiteral("Warning"),
                             QStringLiteral("You can add audio files into decks only"), QMessageBox::Ok);
            // Only this file is skipped; the files after it are still handled.
            continue;
        }
        if (kind == FileKind::Project) {
            openProject(path);
            continue;
        }
        // Tested anew for each file, after any project earlier in the list has been opened.
        // Project files are handled above, so they need no selection.
        if (!m_context || !m_context->hasSelection())
            continue;
        // Several images or movies in one drop are each given to the selection in turn, in list
        // order.
        if (AreaSource *source = createSource(sourceTypeFor(kind, modifiers), path))
            SelectedSlices::setSource(m_context, source);
    }
}

AreaSource *CanvasMediaDrop::createSource(int type, const QString &path)
{
    SourcesFactory *factory = m_context ? m_context->sourcesFactory() : nullptr;
    if (!factory)
        return nullptr;
    // An empty id: each drop makes a source of its own, even of the same file.
    return factory->createAndLoadSource(type, path, QString(), {});
}

void CanvasMediaDrop::openProject(const QString &path)
{
    Project *project = m_context ? m_context->project() : nullptr;
    if (!project)
        return;
    // The question comes before the load, so a refusal leaves the current project as it is.
    if (!confirmReplaceProject()) {
        qCInfo(lcMsg).noquote() << "Dropped project is not opened:" << path;
        return;
    }
    project->loadFromFile(path, false);
}

// False after Cancel, after a file dialog closed without a name, or when the save reports failure;
// openProject() then loads nothing.
bool CanvasMediaDrop::confirmReplaceProject()
{
    Project *project = m_context ? m_context->project() : nullptr;
    if (!project || project->saved())
        return true;

    AskUser::Request request;
    request.icon = QMessageBox::Warning;
    // The context is known to exist here, since the project came from it.
    request.parent = m_context->mainWindow() ? m_context->mainWindow() : m_canvas;
    request.title = QStringLiteral("Warning");
    request.text = QStringLiteral("Do you want to save the project?");
    request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    // Cancel is both the default and the escape button, so a stray Enter or Esc neither discards
    // the edits nor starts a save.
    request.defaultButton = QMessageBox::Cancel;
    request.escapeButton = QMessageBox::Cancel;
    request.stayOnTop = true;
    // The project to save or to drop is the one the question is about.
    QString name;
    {
        const EditQuestion open(request.title);
        const QMessageBox::StandardButton answer = AskUser::ask(request);
        if (answer == QMessageBox::Discard)
            return true;
        if (answer != QMessageBox::Save)
            return false;
        const QString caption = QStringLiteral("Save KORBO 2 project");
        // Both question objects live until the end of this block, so they are gone before anything
        // is written.
        const EditQuestion saving(caption);
        name = askSaveFileName(request.parent, caption, project->loadedFileName(),
                               QStringLiteral("KORBO 2 files (*.kbo);;All files(*.*)"));
    }
    if (name.isEmpty())
        return false;
    // "show" becomes "show.kbo" and "show.txt" becomes "show.txt.kbo"; "show.KBO" stays as typed.
    if (!name.endsWith(QLatin1String(".kbo"), Qt::CaseInsensitive))
        name += QLatin1String(".kbo");
    // The file opens the outputs that are on again, as a save from the
    // Project menu does; without the window, the outputs' own states.
    if (!ProjectOutputsRecord::record(project)) {
        // The states have to be taken before saveToDevice() below for the file to hold them. There
        // may be no current destination.
        if (AreaDestination *current = m_context->currentDestination())
            current->saveState();
        for (AreaDestination *destination : m_context->outputDestinations())
            destination->saveState();
    }
    QFile file(name);
    // The file is handed over unopened, and the result of the save decides whether the project may
    // be replaced.
    return project->saveToDevice(&file, true);
}
