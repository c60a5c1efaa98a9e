// The Source menu: its entries' commands and the fillers of the submenus
// that depend on the machine (existing sources, texture-sharing and NDI
// senders, QML sketches, capture devices), rebuilt each time they open.
#include "ui/MainWindow.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "sketches/QmlSketchesFolder.h"
#include "sources/BaseMovieSource.h"
#include "sources/CameraCapture2Source.h"
#include "sources/CapDeviceInfo.h"
#include "sources/FFmpegDeviceSource.h"
#include "sources/ImageSource.h"
#include "sources/NDISource.h"
#include "sources/SelectedSlices.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "sources/SpoutSource.h"
#include "ui/MainWindowForm.h"
#include "ui/SourceMenuLists.h"
#include "widgets/CaptureSettingsForm.h"
#include "widgets/OpenLinkForm.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMultiMap>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

SourcesFactory *factoryOf(MainWindow *window)
{
    return window && window->workContext() ? window->workContext()->sourcesFactory() : nullptr;
}

void showStatus(MainWindow *window, const QString &text)
{
    if (window)
        window->explainNoAction(text);
}

// What an entry of the Source menu acts on: the slices selected when the
// menu opened (the desk may select others, or rebuild them all, while it is
// open), or those selected now for an entry chosen by its key.
SelectedSlices::Kept entryKept(MainWindow *window)
{
    SelectedSlices::MenuKept *menuKept = window ? window->menuKept() : nullptr;
    return menuKept ? menuKept->forEntry() : SelectedSlices::Kept(window ? window->workContext() : nullptr);
}

// The entries that give the kept slices a source say why nothing happens
// when no slice was selected, or when none of them is left.
QList<Area *> slicesFor(MainWindow *window, const SelectedSlices::Kept &kept, const QString &purpose)
{
    if (kept.isEmpty()) {
        showStatus(window, MainWindow::tr("No slice is selected: select a slice first, then choose its source."));
        return {};
    }
    const QList<Area *> slices = kept.remaining(purpose);
    if (slices.isEmpty()) {
        const QString text = SelectedSlices::noneLeftForSourceText(purpose);
        qCWarning(lcMsg).noquote() << text;
        showStatus(window, text);
    }
    return slices;
}

// The entries that make their source without a selection say that no slice
// shows it.
void noteUnshown(MainWindow *window, const SelectedSlices::Kept &kept, AreaSource *source)
{
    if (source && kept.isEmpty())
        showStatus(window, MainWindow::tr("No slice is selected: the source was made, but no slice shows it."));
}

// The text after a capture device's name in the menu. Capture devices here
// are V4L2 nodes, stored as kind 1.
QString kindSuffix(int kind)
{
    switch (kind) {
    case CapDeviceInfo::CaptureDevice:
    case CapDeviceInfo::Video4Linux2:
        return QStringLiteral(" [V4L2]");
    case CapDeviceInfo::AVFoundation:
        return QStringLiteral(" [AVF]");
    case CapDeviceInfo::DeckLink:
        return QStringLiteral(" [DeckLink]");
    case CapDeviceInfo::Desktop:
    case CapDeviceInfo::Screen:
        return QString();
    default:
        return QStringLiteral(" [FFmpeg]");
    }
}

// A registered source that can simply be started again.
bool isRunnable(AreaSource *source)
{
    return source && source->isLoaded() && !source->isGhost();
}

QAction *addDisabled(QMenu *menu, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

// What the sender submenus can find here: the texture sharing and NDI of
// this system work between programs of this machine only.
QString spoutReach()
{
    return MainWindow::tr("Texture senders of programs on this machine that share through KORBO's shared memory. "
                          "Spout senders of Windows programs do not exist on Linux.");
}

QString ndiReach()
{
    return MainWindow::tr("NDI senders of programs on this machine. "
                          "Senders on other machines are not found on Linux.");
}

// Sketch files of a folder, by name without regard to case.
QFileInfoList sketchFiles(const QString &folder)
{
    return QDir(folder).entryInfoList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

// A dialog that chooses a source holds nothing of the show: slices go and
// an undo rebuilds them all while it is open. Its answer goes to the
// slices selected when it opened, looked up again by id. False, with the
// reason in the status bar, when slices were kept and none of them is left.
bool keptSlicesLeft(MainWindow *window, const SelectedSlices::Kept &kept, const QString &purpose)
{
    if (kept.isEmpty() || !kept.remaining(purpose).isEmpty())
        return true;
    const QString text = SelectedSlices::noneLeftForSourceText(purpose);
    qCWarning(lcMsg).noquote() << text;
    showStatus(window, text);
    return false;
}

// Every source made is passed on, as the capture entries pass it (a failed
// one leaves the kept slices with the default source).
void attachToKept(MainWindow *window, const SelectedSlices::Kept &kept, const QString &purpose, AreaSource *source)
{
    // Making and loading the source may have let the event loop run.
    const QList<Area *> slices = kept.remaining(purpose);
    if (slices.isEmpty()) {
        keptSlicesLeft(window, kept, purpose);
        return;
    }
    SelectedSlices::setSource(window->workContext(), source, slices);
}

// The same through an entry's own way of attaching (one skips a source that
// was not made). Nothing is said when no slice was kept.
void attachThrough(MainWindow *window, const SelectedSlices::Kept &kept, const QString &purpose, AreaSource *source,
                   const MainWindow::AttachSource &attachSource)
{
    if (kept.isEmpty())
        return;
    const QList<Area *> slices = kept.remaining(purpose);
    if (slices.isEmpty()) {
        keptSlicesLeft(window, kept, purpose);
        return;
    }
    attachSource(source, slices);
}

void createSketch(MainWindow *window, const QString &path, const MainWindow::AttachSource &attachSource)
{
    const SelectedSlices::Kept kept = entryKept(window);
    const QString purpose = MainWindow::tr("QML sketch \"%1\"").arg(QFileInfo(path).baseName());
    SourcesFactory *factory = factoryOf(window);
    if (!factory || slicesFor(window, kept, purpose).isEmpty())
        return;
    if (AreaSource *source = factory->createAndLoadSource(SourceKinds::QmlSketch, path, QString(), {}))
        attachThrough(window, kept, purpose, source, attachSource);
}

void openCaptureDevice(MainWindow *window, QWidget *parent, CapDeviceInfo *info, const QString &suffix,
                       const MainWindow::AttachSource &attachSource)
{
    const SelectedSlices::Kept kept = entryKept(window);
    const QString purpose = MainWindow::tr("Capture device \"%1\"").arg(info->name);
    SourcesFactory *factory = factoryOf(window);
    if (!factory || slicesFor(window, kept, purpose).isEmpty())
        return;
    qCDebug(lcMsg) << "Creating the capture device - FFmpeg" << suffix << info->name.toLocal8Bit();
    CaptureSettingsForm dialog(parent, info);
    const QString key = info->deviceKey();
    AreaSource *source = factory->sourceById(key);
    if (isRunnable(source)) {
        source->start(ActionReason::Control);
        attachThrough(window, kept, purpose, source, attachSource);
        return;
    }
    if (dialog.exec() != 1)
        return;
    if (!keptSlicesLeft(window, kept, purpose))
        return;
    source = factory->createSource(SourceKinds::FFmpegDevice, key, QString(), {});
    if (auto *device = qobject_cast<FFmpegDeviceSource *>(source)) {
        device->setDeviceInfo(*info);
        device->mergeOptions(dialog.deviceOptions());
    }
    if (source)
        source->load();
    attachToKept(window, kept, purpose, source);
}

void openNetworkLink(MainWindow *window, QWidget *parent)
{
    const SelectedSlices::Kept kept = entryKept(window);
    SourcesFactory *factory = factoryOf(window);
    if (!factory)
        return;
    const QString purpose = MainWindow::tr("Network URL");
    if (!keptSlicesLeft(window, kept, purpose))
        return;
    window->activateWindow();
    OpenLinkForm dialog(window->workContext(), parent);
    if (dialog.exec() != 1)
        return;
    const CapDeviceInfo info = dialog.deviceInfo();
    qCDebug(lcMsg) << "Openning network url: " << info.name.toLocal8Bit();
    // The link is played only through the media layer's capture addresses,
    // which accept device formats and stream protocols from a fixed list. A
    // refused one makes no source: the operator is told why and the slices
    // keep theirs.
    const QString why = FFmpegDeviceSource::refusal(info);
    if (!why.isEmpty()) {
        qCWarning(lcMsg).noquote() << "Network URL refused:" << why;
        AskUser::warning(window, MainWindow::tr("Network URL"),
                         MainWindow::tr("The link \"%1\" was not opened: %2.\n\nOnly network streams (rtsp, rtsps, "
                                        "rtmp, rtmps, rtp, srt, udp, tcp, http, https) and capture devices are played "
                                        "from here; a video file on this computer is chosen with Source > Video. "
                                        "The slices keep their sources.")
                             .arg(info.name, why));
        return;
    }
    if (!keptSlicesLeft(window, kept, purpose))
        return;
    AreaSource *source = factory->sourceById(info.name);
    if (isRunnable(source)) {
        source->start(ActionReason::Control);
    } else {
        source = factory->createSource(SourceKinds::FFmpegDevice, info.name, QString(), {});
        if (auto *device = qobject_cast<FFmpegDeviceSource *>(source)) {
            device->setDeviceInfo(info);
            device->mergeOptions(OpenLinkForm::ffmpegOptions());
        }
        if (source)
            source->load();
    }
    // No slice was selected when the link was asked for: the source is
    // made for none, whatever is selected by the answer.
    if (kept.isEmpty()) {
        if (source)
            showStatus(window, MainWindow::tr("No slice is selected: the source was made, but no slice shows it."));
        return;
    }
    attachToKept(window, kept, purpose, source);
}

void openCamera(MainWindow *window, const QString &description, const QString &deviceKey,
                const MainWindow::AttachSource &attachSource)
{
    const SelectedSlices::Kept kept = entryKept(window);
    const QString purpose = MainWindow::tr("Camera \"%1\"").arg(description);
    SourcesFactory *factory = factoryOf(window);
    if (!factory || !keptSlicesLeft(window, kept, purpose))
        return;
    qCDebug(lcMsg) << "Creating the capture device(QtMedia):" << description;
    AreaSource *source = factory->createAndLoadSource(SourceKinds::Camera, QString(), deviceKey, {});
    noteUnshown(window, kept, source);
    attachThrough(window, kept, purpose, source, attachSource);
}

} // namespace

SourceMenuLists SourceMenuLists::system()
{
    SourceMenuLists lists;
    lists.spoutSenders = &SpoutSource::senderNames;
    lists.ndiSenders = &NDISource::findSources;
    lists.captureDevices = &CapDeviceInfo::directShowDevices;
    lists.deckLinkInputs = &FFmpegDeviceSource::listDecklinkDevices;
    lists.cameras = &CameraCapture2Source::availableCameras;
    return lists;
}

SourceMenuLists &SourceMenuLists::current()
{
    static SourceMenuLists lists = system();
    return lists;
}

// Made once, in normal mode, when the inputs are initialised.
void MainWindow::wireSourceMenu()
{
    QPointer<WorkContext> context(m_context);
    // Senders and sketches: a null source (a refused kind, a failed
    // creation) leaves the slices as they are.
    const AttachSource attachSkippingNull = [context](AreaSource *source, const QList<Area *> &slices) {
        if (source && context)
            SelectedSlices::setSource(context, source, slices);
    };
    const AttachSource attachAll = [context](AreaSource *source, const QList<Area *> &slices) {
        if (context)
            SelectedSlices::setSource(context, source, slices);
    };

    // The entries of these menus act on the items they were opened for.
    m_menuKept = new SelectedSlices::MenuKept(m_context, this);
    m_menuKept->watch(ui->menuSources);
    m_menuKept->watch(ui->menuEdit);

    if (m_existingSourcesMenu)
        connect(m_existingSourcesMenu, &QMenu::aboutToShow, this, &MainWindow::fillExistingSourcesMenu);
    ui->menuSpout->menuAction()->setStatusTip(spoutReach());
    ui->menuNDI->menuAction()->setStatusTip(ndiReach());
    connect(ui->actionInputNone, &QAction::triggered, this, &MainWindow::setNoSource);
    connect(ui->actionInputImage, &QAction::triggered, this, &MainWindow::attachImageFromFile);
    connect(ui->actionInputMovie, &QAction::triggered, this,
            [this] { attachMovieFromFile(SourceKinds::FFmpegMovie); });
    connect(ui->actionVideoSystem, &QAction::triggered, this,
            [this] { attachMovieFromFile(SourceKinds::SystemMovie); });
    connect(ui->actionSourceColor, &QAction::triggered, this, &MainWindow::attachColorSource);
    connect(ui->menuSpout, &QMenu::aboutToShow, this,
            [this, attachSkippingNull] { fillSpoutSendersMenu(this, ui->menuSpout, attachSkippingNull); });
    connect(ui->menuNDI, &QMenu::aboutToShow, this,
            [this, attachSkippingNull] { fillNdiSendersMenu(this, ui->menuNDI, attachSkippingNull); });
    connect(ui->menuQMLsketchMenu, &QMenu::aboutToShow, this,
            [this, attachSkippingNull] { fillQmlSketchMenu(this, ui->menuQMLsketchMenu, attachSkippingNull); });
    fillCaptureMenuOnShow(this, ui->menuCaptureDevices, this, attachAll);
}

void MainWindow::fillExistingSourcesMenu()
{
    QMenu *menu = m_existingSourcesMenu;
    if (!menu || !m_sourcesFactory)
        return;
    menu->clear();
    const QList<AreaSource *> sources = m_sourcesFactory->sources();
    for (AreaSource *source : sources) {
        if (source->isGhost())
            continue;
        // The placeholder never goes away and is not offered.
        AreaSource *placeholder = m_sourcesFactory->defaultSource();
        placeholder->setRefCount(AreaSource::PinnedRefCount);
        if (source == placeholder)
            continue;
        QAction *entry = menu->addAction(source->caption());
        // The source may be gone (unloaded, expired as a ghost) by the time
        // the entry is chosen.
        QPointer<AreaSource> guarded(source);
        const QString purpose = tr("Existing source \"%1\"").arg(source->caption());
        connect(entry, &QAction::triggered, this, [this, guarded, purpose] {
            const SelectedSlices::Kept kept = entryKept(this);
            if (!guarded || guarded->isGhost()) {
                showStatus(this, tr("The source is no longer in the project."));
                return;
            }
            const QList<Area *> slices = slicesFor(this, kept, purpose);
            if (!slices.isEmpty())
                SelectedSlices::setSource(m_context, guarded, slices);
        });
    }
    if (menu->isEmpty())
        addDisabled(menu, tr("None"));
}

void MainWindow::setNoSource()
{
    const SelectedSlices::Kept kept = entryKept(this);
    for (Area *slice : slicesFor(this, kept, ui->actionInputNone->text()))
        slice->setSource(nullptr);
    HistoryStack::demandState();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::attachImageFromFile()
{
    const SelectedSlices::Kept kept = entryKept(this);
    if (slicesFor(this, kept, ImageSource::tr("Open image file...")).isEmpty())
        return;
    // The picker holds nothing: the show goes on while it is open, and the
    // image goes to the slices the entry was chosen for, those of them
    // still there.
    QString said;
    ImageSource::attachFromFileDialog(this, m_context, kept, &said);
    if (!said.isEmpty())
        showStatus(this, said);
}

void MainWindow::attachMovieFromFile(int type)
{
    const SelectedSlices::Kept kept = entryKept(this);
    if (slicesFor(this, kept, BaseMovieSource::tr("Open video file...")).isEmpty())
        return;
    QString said;
    BaseMovieSource::attachFromFileDialog(this, type, m_context, kept, &said);
    if (!said.isEmpty())
        showStatus(this, said);
}

void MainWindow::attachColorSource()
{
    const SelectedSlices::Kept kept = entryKept(this);
    const QString purpose = ui->actionSourceColor->text();
    if (!m_sourcesFactory || slicesFor(this, kept, purpose).isEmpty())
        return;
    // Every use makes a generator of its own.
    const QString id = QUuid::createUuid().toString();
    AreaSource *source = m_sourcesFactory->createAndLoadSource(SourceKinds::Color, QStringLiteral("COLORGEN"), id, {});
    if (source)
        attachToKept(this, kept, purpose, source);
}

void MainWindow::fillSpoutSendersMenu(MainWindow *window, QMenu *menu, const AttachSource &attachSource)
{
    menu->clear();
    const SourceMenuLists &lists = SourceMenuLists::current();
    const QStringList senders = lists.spoutSenders ? lists.spoutSenders() : QStringList();
    for (const QString &sender : senders) {
        QAction *entry = menu->addAction(sender);
        QObject::connect(entry, &QAction::triggered, window, [window, sender, attachSource] {
            const SelectedSlices::Kept kept = entryKept(window);
            const QString purpose = tr("Texture sender \"%1\"").arg(sender);
            SourcesFactory *factory = factoryOf(window);
            if (!factory || slicesFor(window, kept, purpose).isEmpty())
                return;
            AreaSource *source = factory->createAndLoadSource(SourceKinds::Spout, sender, QString(), {});
            attachThrough(window, kept, purpose, source, attachSource);
        });
    }
    if (menu->isEmpty())
        addDisabled(menu, tr("No senders"))->setStatusTip(spoutReach());
}

void MainWindow::fillNdiSendersMenu(MainWindow *window, QMenu *menu, const AttachSource &attachSource)
{
    menu->clear();
    const SourceMenuLists &lists = SourceMenuLists::current();
    const QStringList senders = lists.ndiSenders ? lists.ndiSenders() : QStringList();
    for (const QString &sender : senders) {
        QAction *entry = menu->addAction(sender);
        // A receiver is made even without a selected slice.
        QObject::connect(entry, &QAction::triggered, window, [window, sender, attachSource] {
            const SelectedSlices::Kept kept = entryKept(window);
            const QString purpose = tr("NDI sender \"%1\"").arg(sender);
            SourcesFactory *factory = factoryOf(window);
            if (!factory || !keptSlicesLeft(window, kept, purpose))
                return;
            AreaSource *source = factory->createAndLoadSource(SourceKinds::Ndi, QStringLiteral("NDISOURCE"), sender, {});
            noteUnshown(window, kept, source);
            attachThrough(window, kept, purpose, source, attachSource);
        });
    }
    if (menu->isEmpty())
        addDisabled(menu, tr("No senders"))->setStatusTip(ndiReach());
}

void MainWindow::fillQmlSketchMenu(MainWindow *window, QMenu *menu, const AttachSource &attachSource)
{
    QAction *open = window->form()->actionOpenQMLsketch;
    menu->clear();
    menu->addAction(open);
    // One handler however often the menu opens.
    QObject::disconnect(open, &QAction::triggered, nullptr, nullptr);
    menu->addSeparator();

    const QString userFolder = qmlSketchesFolder();
    if (!userFolder.isEmpty()) {
        for (const QFileInfo &file : sketchFiles(userFolder)) {
            const QString path = file.absoluteFilePath();
            QAction *entry = menu->addAction(file.baseName() + QStringLiteral(" *"));
            QObject::connect(entry, &QAction::triggered, window,
                             [window, path, attachSource] { createSketch(window, path, attachSource); });
        }
    }
    // The sketches that come with the program, beside it.
    for (const QFileInfo &file : sketchFiles(QStringLiteral("QML-sketches"))) {
        const QString path = QStringLiteral("QML-sketches/") + file.fileName();
        QAction *entry = menu->addAction(file.baseName());
        QObject::connect(entry, &QAction::triggered, window,
                         [window, path, attachSource] { createSketch(window, path, attachSource); });
    }

    QObject::connect(open, &QAction::triggered, window, [window] {
        const SelectedSlices::Kept kept = entryKept(window);
        const QString purpose = tr("Open QML sketch file");
        if (slicesFor(window, kept, purpose).isEmpty())
            return;
        const QUrl url = askOpenFileUrl(window, purpose, QUrl(), QStringLiteral("QML (*.qml);;Any files (*)"));
        // Sketches are local files only.
        if (url.isEmpty() || !url.isValid() || !url.isLocalFile())
            return;
        SourcesFactory *factory = factoryOf(window);
        if (!factory)
            return;
        if (kept.remaining(purpose).isEmpty()) {
            showStatus(window, SelectedSlices::noneLeftText(purpose));
            return;
        }
        // A sketch that is not made leaves the slices as they are.
        if (AreaSource *source =
                factory->createAndLoadSource(SourceKinds::QmlSketch, url.toLocalFile(), QString(), {})) {
            const QList<Area *> slices = kept.remaining(purpose);
            if (slices.isEmpty())
                showStatus(window, SelectedSlices::noneLeftText(purpose));
            else
                SelectedSlices::setSource(window->workContext(), source, slices);
        }
    });
}

void MainWindow::fillCaptureMenuOnShow(MainWindow *window, QMenu *menu, QWidget *parent,
                                       const AttachSource &attachSource)
{
    menu->menuAction()->setVisible(true);
    QPointer<QWidget> guardedParent(parent);
    QObject::connect(menu, &QMenu::aboutToShow, window, [window, menu, guardedParent, attachSource] {
        fillCaptureDeviceMenu(window, menu, guardedParent ? guardedParent.data() : window, attachSource);
    });
}

void MainWindow::fillCaptureDeviceMenu(MainWindow *window, QMenu *menu, QWidget *parent,
                                       const AttachSource &attachSource)
{
    menu->clear();
    addDisabled(menu, tr("Based on FFmpeg"));

    const SourceMenuLists &lists = SourceMenuLists::current();
    // Devices keyed by path, DeckLink inputs and displays by name; equal keys
    // stay side by side.
    QMultiMap<QString, CapDeviceInfo> devices;
    if (lists.captureDevices) {
        const QMap<QString, CapDeviceInfo> found = lists.captureDevices();
        for (auto it = found.constBegin(); it != found.constEnd(); ++it)
            devices.insert(it.key(), it.value());
    }
    if (lists.deckLinkInputs) {
        const QMap<QString, CapDeviceInfo> found = lists.deckLinkInputs();
        for (auto it = found.constBegin(); it != found.constEnd(); ++it)
            devices.insert(it.key(), it.value());
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect geometry = screens.at(i)->geometry();
        CapDeviceInfo display;
        display.kind = CapDeviceInfo::Desktop;
        display.name = QStringLiteral("Display %1 [%2x%3]").arg(i + 1).arg(geometry.width()).arg(geometry.height());
        display.path = screens.at(i)->name();
        display.width = geometry.width();
        display.height = geometry.height();
        display.offsetX = geometry.left();
        display.offsetY = geometry.top();
        devices.replace(display.name, display);
    }

    for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) {
        const QString suffix = kindSuffix(it.value().kind);
        QAction *entry = menu->addAction(it.value().name + suffix);
        // The settings dialog may change the entry's own record (its mode).
        auto info = std::make_shared<CapDeviceInfo>(it.value());
        QPointer<QWidget> guardedParent(parent);
        QObject::connect(entry, &QAction::triggered, window, [window, guardedParent, info, suffix, attachSource] {
            openCaptureDevice(window, guardedParent ? guardedParent.data() : window, info.get(), suffix,
                              attachSource);
        });
    }

    QAction *network = menu->addAction(tr("Network URL..."));
    QPointer<QWidget> guardedParent(parent);
    QObject::connect(network, &QAction::triggered, window, [window, guardedParent] {
        openNetworkLink(window, guardedParent ? guardedParent.data() : window);
    });

    const QMap<QString, QByteArray> cameras = lists.cameras ? lists.cameras() : QMap<QString, QByteArray>();
    if (cameras.isEmpty())
        return;
    addDisabled(menu, tr("Quick DirectShow"));
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        const QString description = it.key();
        const QString deviceKey = QString::fromLatin1(it.value().toBase64());
        QAction *entry = menu->addAction(description);
        QObject::connect(entry, &QAction::triggered, window, [window, description, deviceKey, attachSource] {
            openCamera(window, description, deviceKey, attachSource);
        });
    }
}
