#pragma once

#include "app/EditQuestion.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "network/NetworkSettingsForm.h"
#include "network/NetworkStartup.h"
#include "network/ProjectSync.h"
#include "render/AreaDestination.h"
#include "render/DisplayDestination.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "sources/ColorGenSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "tests/support/NodeProgram.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/TempXdg.h"
#include "tests/support/WindowDrop.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowForm.h"
#include "ui/StartupWiring.h"
#include "widgets/ButtonWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QRgb>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <ctime>
#include <memory>

void korboInitResources();

// A whole editor (the real main window, its output window open as the
// operator opens it) run as a network node in a NetLab namespace, for the
// tests and benchmarks of what a slave's projector shows:
//
//   <executable> editor <node id> <name> <master|slave> [project file]
//
// With a project file the node starts with it as the program does with a file
// on its command line, and its name, role and network are what the file
// gives it.
// It says "ready <id> <project id>" once its window and output are up,
// "loaded <project id>" after each project it loads, "snapshot <id>" when
// another snapshot becomes current, "doit <code>" for each project body,
// element or sources update that reaches it, "log <text>" for each warning of
// the program's log, and, each time the
// output's pixels change, "pixels <centre> <corner> <ns>": the colours
// (#rrggbb) at the centre of the output and at 10 % from its top-left
// corner, read back on the render thread after the frame was composed, and
// the CLOCK_MONOTONIC time of that read (one clock for every process on the
// machine). Commands, one per line:
//   attach <id>            the master attaches that slave
//   select <id>|local      the master edits that node's snapshot
//   snapshots              the master's snapshots (NodeProgram::masterCommand)
//   refresh <id>           the panel's "Refresh": the project to that node
//   colour <hue> <src-id>  a new solid colour source (full saturation, half
//                          lightness) given to the first slice, as the Source
//                          menu does; says "did <ns>"
//   corner <x> <y>         the first slice's top-left output corner moved to
//                          x, y (fractions of the output's size), announced
//                          as a canvas drag announces it; says "did <ns>"
//   osc <address> <value>  a value run as an OSC message runs; says "did <ns>"
//   save <path>            the project saved as Ctrl+S saves it; says
//                          "saved <0|1>"
//   net <0|1> [busy ms]    the network switched off or on as the panel's
//                          check box does, then the GUI thread kept busy
//                          for that long (as a long canvas pass keeps it);
//                          says "net <0|1>"
//   oscport <port>         the OSC input port set as the control panel's
//                          "Input port" box sets it; says "oscport <port>"
//   whoami                 "whoami role=<master|slave|off> name=<node name>
//                          osc=<OSC input port> master=<the master followed>"
//   peer? <id>             "peer? <id> role=<master|slave|none> name=<name>":
//                          that node as this one's peer table holds it
//   rename <id> <name>     the network panel renames that node
//   press <ip> <button>    the network panel (opened as F9 opens it) of a
//                          master, once the row of the node at that
//                          address shows <button> ("Attach", "Detach",
//                          ...) enabled: a click on it; says
//                          "pressed <button>"
//   newid                  the network panel's "Instance's ID", "Generate
//                          new", OK; says "newid <the id stored>"
//   note                   the network panel's note on the project's
//                          settings: "note <0|1 shown> <text>"
//   ask                    a question asked in the middle of an edit: a
//                          sound file dropped on the canvas from another
//                          program, which the drop refuses with a warning;
//                          says "asked <title>" once the warning is up (and
//                          answered only by "answer")
//   open <what>            a window that asks nothing opened as the operator
//                          opens it: "menu" (the Project menu clicked in the
//                          menu bar), "about" (Help, "About..."),
//                          "performance" (View, "Performance..."),
//                          "failure" (a damaged video file given to the first
//                          slice: its loading-failure notice); says
//                          "opened <title>" once it is up (and closed only
//                          by "answer")
//   answer                 the open dialog, window or menu closed; says
//                          "answered"
//   sourceosc <parameter>  "sourceosc <address>": the control address of that
//                          parameter of the first slice's source
//   desk <address> <value> the node's own control desk: one OSC message with
//                          one float sent over UDP to the node's OSC input
//                          port; says "desk sent"
//   held                   "held <updates from the master that wait> <calls
//                          a question holds>"
//   value <address>        "value <address> <the control system's value>"
//   look                   a frame rendered, then "look visible=<0|1>
//                          current=<display|none|other> centre=<#rrggbb>
//                          corner=<#rrggbb> snapshot=<current snapshot id>
//                          master=<the master followed> source=<the first
//                          slice's source> loaded=<0|1> window=<title of
//                          the open dialog or menu, spaces as '_', or ->"
//   quit
namespace EditorNode {

inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Reads two pixels of the output window's framebuffer after every frame on
// the render thread and keeps each change with its time.
class PixelProbe : public AreaDestination
{
public:
    struct Change
    {
        QRgb centre;
        QRgb corner;
        qint64 ns;
    };

    PixelProbe(WorkContext *context, ScreenWindow2 *window)
        : AreaDestination(Agent, context)
        , m_window(window)
    {
    }

    void renderFrame() override
    {
        QOpenGLFramebufferObject *fbo = m_window->outputFramebuffer();
        if (!fbo)
            return;
        fbo->bind();
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        unsigned char centre[4] = {0, 0, 0, 0};
        unsigned char corner[4] = {0, 0, 0, 0};
        gl->glReadPixels(fbo->width() / 2, fbo->height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        // GL rows count from the bottom: 10 % from the top-left corner.
        gl->glReadPixels(fbo->width() / 10, fbo->height() - 1 - fbo->height() / 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         corner);
        fbo->release();
        const qint64 now = monotonicNs();
        const QRgb c = qRgb(centre[0], centre[1], centre[2]);
        const QRgb k = qRgb(corner[0], corner[1], corner[2]);
        m_centre.store(c);
        m_corner.store(k);
        {
            QMutexLocker lock(&m_mutex);
            if (!m_seen || c != m_lastCentre || k != m_lastCorner) {
                m_changes.append({c, k, now});
                m_lastCentre = c;
                m_lastCorner = k;
                m_seen = true;
            }
        }
        m_frames.fetch_add(1);
    }

    QList<Change> takeChanges()
    {
        QMutexLocker lock(&m_mutex);
        QList<Change> out;
        out.swap(m_changes);
        return out;
    }
    int frames() const { return m_frames.load(); }
    QRgb centre() const { return m_centre.load(); }
    QRgb corner() const { return m_corner.load(); }

private:
    ScreenWindow2 *m_window;
    std::atomic<int> m_frames{0};
    std::atomic<QRgb> m_centre{0};
    std::atomic<QRgb> m_corner{0};
    QMutex m_mutex;
    QList<Change> m_changes; // guarded by m_mutex
    QRgb m_lastCentre = 0;   // guarded by m_mutex
    QRgb m_lastCorner = 0;   // guarded by m_mutex
    bool m_seen = false;     // guarded by m_mutex
};

inline QString colourText(QRgb rgb)
{
    return QColor(rgb).name();
}

// The title of the open dialog, window or menu (spaces as '_'); "-" when
// none is open.
inline QString openWindowTitle()
{
    QString title;
    if (QWidget *popup = QApplication::activePopupWidget())
        title = popup->windowTitle().isEmpty() ? QStringLiteral("menu") : popup->windowTitle();
    else if (QWidget *modal = QApplication::activeModalWidget())
        title = modal->windowTitle();
    else
        return QStringLiteral("-");
    title.remove(QLatin1Char('&'));
    return title.isEmpty() ? QStringLiteral("window") : title.replace(QLatin1Char(' '), QLatin1Char('_'));
}

inline MapPrimitive *firstSlice(Project *project)
{
    const QList<MapPrimitive *> items = project->orderedPrimitives(false);
    return items.isEmpty() ? nullptr : items.first();
}

inline int run(int argc, char *argv[])
{
    using NodeProgram::idText;
    using NodeProgram::say;
    if (argc < 5)
        return 2;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const NodeProgram::Setup setup(argv);
    const QString name = setup.name;
    const bool master = setup.role == "master";
    static QtMessageHandler previousHandler = nullptr;
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &where, const QString &text) {
        if (type == QtWarningMsg && where.category && QByteArray(where.category) == "MSG")
            say(QStringLiteral("log ") + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (previousHandler)
            previousHandler(type, where, text);
    });

    QCoreApplication::setOrganizationName(QStringLiteral("SAFFRELL"));
    QCoreApplication::setApplicationName(QStringLiteral("Korbo2Vuze"));
    korboInitResources();
    // The program's project services (history, snapshots, autosave, the
    // control maps that keep the OSC port in the project).
    StartupWiring::install(false);
    ProjectHistory::install();
    ProjectSnapshots::install();
    registerProcessorPrototypes();
    registerWarpOperations();
    if (!MapPrimitive::glReady())
        MapPrimitive::initMeshIndexBuffers(nullptr);

    // As the program wires it: the network before the window's project.
    WorkContext context;
    NetworkStartup::install(&context);
    KorboNetworkController *network = KorboNetworkController::instance();
    const QString startFile = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
    auto *window = new MainWindow(&context, nullptr, QString(), startFile, true, false, false, 0);
    OperateSystemController::instance()->attachContext(&context);
    window->resize(1280, 800);
    window->show();
    // The node's own work and its display's: the waits below give up only
    // when they stop (ProgressWait), however busy the machine is.
    const auto progress =
        ProgressWait::processorTimeOf({QCoreApplication::applicationPid(), ProgressWait::displayServerPid()});
    if (!ProgressWait::waitWhileProgressing([window] { return window->isInitComplete(); }, progress))
        return 3;
    Project *project = window->project();
    // The operator opens the output window.
    window->form()->actionOutputDisplay->trigger();
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    if (!loop || !loop->window())
        return 4;
    PixelProbe probe(&context, loop->window());
    {
        QMutexLocker lock(context.renderLock());
        context.outputDestinations().append(&probe);
    }

    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, &app, [&probe] {
        for (const PixelProbe::Change &c : probe.takeChanges())
            say(QStringLiteral("pixels %1 %2 %3").arg(colourText(c.centre), colourText(c.corner)).arg(c.ns));
    });
    drain.start(2);
    QObject::connect(project, &Project::newProjectLoaded, &app,
                     [project] { say(QStringLiteral("loaded %1").arg(idText(project->projectId()))); });
    for (quint16 code : {NetworkWire::CMD_PROJECT, NetworkWire::CMD_ELEMENTS, NetworkWire::CMD_SOURCES})
        QObject::connect(network->command(code), &NetworkCommand::doit, &app,
                         [code](QUuid, QByteArray) { say(QStringLiteral("doit %1").arg(code)); });
    auto panel = [&context]() -> QWidget * {
        context.showNetworkSettings();
        return context.networkSettingsWindow();
    };
    QObject::connect(project, &Project::snapshotChanged, &app,
                     [project] { say(QStringLiteral("snapshot %1").arg(idText(project->currentSnapshotId()))); });

    auto look = [&] {
        const int before = probe.frames();
        ProgressWait::waitWhileProgressing(
            [&] {
                if (probe.frames() >= before + 2)
                    return true;
                loop->requestFrame();
                return false;
            },
            progress);
        AreaDestination *current = context.currentDestination();
        const QString currentText = !current ? QStringLiteral("none")
            : current == window->displayDestination() ? QStringLiteral("display")
                                                      : QStringLiteral("other");
        ScreenWindow2 *out = loop->window();
        auto *first = qobject_cast<Area *>(firstSlice(project));
        AreaSource *shown = first ? first->source() : nullptr;
        say(QStringLiteral("look visible=%1 current=%2 centre=%3 corner=%4 snapshot=%5 master=%6 source=%7 loaded=%8 "
                           "window=%9")
                .arg(int(out && out->isVisible() && out->isExposed()))
                .arg(currentText, colourText(probe.centre()), colourText(probe.corner()),
                     idText(project->currentSnapshotId()), idText(network->masterId()),
                     shown ? shown->id() : QStringLiteral("-"))
                .arg(int(shown && shown->isLoaded()))
                .arg(openWindowTitle()));
    };
    // Says "<verb> <title>" once a dialog or a menu is up.
    auto sayWhenUp = [&app](const QString &verb) {
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [poll, verb] {
            const QString title = openWindowTitle();
            if (title != QLatin1String("-")) {
                poll->stop();
                poll->deleteLater();
                say(verb + QLatin1Char(' ') + title);
            }
        });
        poll->start(20);
    };
    QTemporaryDir files;

    NodeProgram::PeerReporter reporter(network);
    auto quit = [&] {
        {
            QMutexLocker lock(context.renderLock());
            context.outputDestinations().removeAll(&probe);
        }
        network->stop();
        app.quit();
    };
    NodeProgram::Commands commands(
        [&](const QStringList &w) {
            if (NodeProgram::masterCommand(w, network, project))
                return;
            const QString verb = w.value(0);
            const QUuid target = w.size() > 1 ? QUuid(w[1]) : QUuid();
            if (verb == QLatin1String("refresh")) {
                if (ProjectSync *sync = context.projectSync())
                    sync->sendProjectData(target);
                say(QStringLiteral("refreshed"));
            } else if (verb == QLatin1String("colour")) {
                MapPrimitive *slice = firstSlice(project);
                AreaSource *source =
                    context.sourcesFactory()->createAndLoadSource(SourceKinds::Color, QString(), w.value(2), {});
                if (auto *colour = qobject_cast<ColorGenSource *>(source)) {
                    colour->parameter(QStringLiteral("Hue"))->setDoubleValue(w.value(1).toDouble());
                    colour->parameter(QStringLiteral("Saturation"))->setDoubleValue(1.0);
                    colour->parameter(QStringLiteral("Brightness"))->setDoubleValue(0.5);
                }
                project->setCurrentPrimitive(slice);
                project->selectCurrentOnly();
                context.setSourceOfSelected(source, 1);
                say(QStringLiteral("did %1").arg(monotonicNs()));
            } else if (verb == QLatin1String("corner")) {
                // As a drag on the canvas moves a corner: the corner editors
                // take the output's unit square, counted up from the bottom.
                MapPrimitive *slice = firstSlice(project);
                const QList<Parameter *> &corners = slice->outputCornerParameters();
                corners.value(0)->setNormalizedValue(w.value(1).toDouble());
                corners.value(1)->setNormalizedValue(1.0 - w.value(2).toDouble());
                slice->invalidateGeometry();
                context.doElementChanging(slice);
                context.doElementChanged(slice);
                // The canvas drops the points it kept, as the tools make it
                // after they move points themselves.
                if (auto *canvas = qobject_cast<Canvas *>(context.canvas()))
                    canvas->resetPointCache();
                context.updateCanvas();
                say(QStringLiteral("did %1").arg(monotonicNs()));
            } else if (verb == QLatin1String("osc")) {
                OperateSystemController::instance()->execute(w.value(1), {w.value(2).toDouble()});
                say(QStringLiteral("did %1").arg(monotonicNs()));
            } else if (verb == QLatin1String("save")) {
                QFile file(w.value(1));
                say(QStringLiteral("saved %1").arg(int(project->saveToDevice(&file, false))));
            } else if (verb == QLatin1String("net")) {
                const bool on = w.value(1) == QLatin1String("1");
                project->setNetworkEnabled(on);
                QThread::msleep(w.value(2).toULong());
                say(QStringLiteral("net %1").arg(int(on)));
            } else if (verb == QLatin1String("oscport")) {
                context.oscInputPort()->setPort(quint16(w.value(1).toUInt()));
                say(QStringLiteral("oscport %1").arg(context.oscInputPort()->port()));
            } else if (verb == QLatin1String("whoami")) {
                const QString role = !network->isEnabled() ? QStringLiteral("off")
                    : network->isMaster()                  ? QStringLiteral("master")
                                                           : QStringLiteral("slave");
                say(QStringLiteral("whoami role=%1 name=%2 osc=%3 master=%4")
                        .arg(role, project->networkName())
                        .arg(context.oscInputPort()->port())
                        .arg(idText(network->masterId())));
            } else if (verb == QLatin1String("peer?")) {
                const QHash<QUuid, NetworkPeer> peers = network->peers();
                const auto peer = peers.constFind(target);
                const QString role = peer == peers.constEnd() ? QStringLiteral("none")
                    : (peer->announce.roles & NetworkWire::RoleMaster) ? QStringLiteral("master")
                                                                       : QStringLiteral("slave");
                say(QStringLiteral("peer? %1 role=%2 name=%3")
                        .arg(idText(target), role, peer == peers.constEnd() ? QString() : peer->name()));
            } else if (verb == QLatin1String("rename")) {
                if (auto *form = qobject_cast<NetworkSettingsForm *>(panel()))
                    form->renameNode(target, w.value(2));
                say(QStringLiteral("renamed"));
            } else if (verb == QLatin1String("press")) {
                auto *form = qobject_cast<NetworkSettingsForm *>(panel());
                const QString rowAddress = w.value(1);
                const QString text = w.value(2);
                auto *poll = new QTimer(&app);
                QObject::connect(poll, &QTimer::timeout, [poll, form, rowAddress, text] {
                    auto *table = form ? form->findChild<QTableWidget *>(QStringLiteral("tableWidget")) : nullptr;
                    for (int r = 0; table && r < table->rowCount(); ++r) {
                        QTableWidgetItem *ip = table->item(r, 3);
                        QWidget *cell = table->cellWidget(r, 2);
                        if (!ip || ip->text() != rowAddress || !cell)
                            continue;
                        for (ButtonWidget *b : cell->findChildren<ButtonWidget *>()) {
                            if (b->text() != text || !b->isEnabled())
                                continue;
                            poll->stop();
                            poll->deleteLater();
                            QTest::mouseClick(b, Qt::LeftButton);
                            say(QStringLiteral("pressed ") + text);
                            return;
                        }
                    }
                });
                poll->start(50);
            } else if (verb == QLatin1String("newid")) {
                QWidget *form = panel();
                auto *button = form ? form->findChild<QPushButton *>(QStringLiteral("pushButton")) : nullptr;
                // The dialog is answered from its own loop once it is up.
                QTimer answer;
                QObject::connect(&answer, &QTimer::timeout, [&answer] {
                    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                    if (!dialog || dialog->windowTitle() != QLatin1String("Instance's ID"))
                        return;
                    answer.stop();
                    dialog->findChild<QPushButton *>(QStringLiteral("pushButton_korbo"))->click();
                    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                });
                answer.start(20);
                if (button)
                    button->click();
                say(QStringLiteral("newid %1").arg(idText(
                        SettingsStore::instance()->value(QStringLiteral("KorboNetworkEntityUuid")).toUuid())));
            } else if (verb == QLatin1String("note")) {
                QWidget *form = panel();
                auto *label = form ? form->findChild<QLabel *>(QStringLiteral("labelIdentity")) : nullptr;
                say(QStringLiteral("note %1 %2")
                        .arg(int(label && label->isVisible()))
                        .arg(label ? label->text() : QString()));
            } else if (verb == QLatin1String("ask")) {
                // The warning runs its own loop, in which the next commands
                // arrive.
                const QString sound = files.filePath(QStringLiteral("sound.wav"));
                QFile out(sound);
                if (out.open(QIODevice::WriteOnly))
                    out.write(QByteArray(64, '\0'));
                out.close();
                sayWhenUp(QStringLiteral("asked"));
                QTimer::singleShot(0, window, [window, sound] {
                    QWidget *canvasView = window->canvas() ? window->canvas()->glCanvas() : nullptr;
                    if (!canvasView)
                        return;
                    const QPoint end = canvasView->mapTo(window, canvasView->rect().center());
                    WindowDrop::dropFiles(window->windowHandle(), {sound}, QPoint(window->width() - 2, end.y()), end);
                });
            } else if (verb == QLatin1String("open")) {
                const QString what = w.value(1);
                sayWhenUp(QStringLiteral("opened"));
                if (what == QLatin1String("menu")) {
                    QMenuBar *bar = window->form()->menuBar;
                    const QRect entry = bar->actionGeometry(window->form()->menuProject->menuAction());
                    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, entry.center());
                } else if (what == QLatin1String("about")) {
                    window->form()->actionAbout->trigger();
                } else if (what == QLatin1String("performance")) {
                    QTimer::singleShot(0, window->form()->actionPerformance, &QAction::trigger);
                } else if (what == QLatin1String("failure")) {
                    const QString damaged = files.filePath(QStringLiteral("damaged.mkv"));
                    QFile out(damaged);
                    if (out.open(QIODevice::WriteOnly))
                        out.write(QByteArray(4096, '\x5a'));
                    out.close();
                    AreaSource *source = context.sourcesFactory()->createAndLoadSource(
                        SourceKinds::FFmpegMovie, damaged, QStringLiteral("damaged-src"), {});
                    project->setCurrentPrimitive(firstSlice(project));
                    project->selectCurrentOnly();
                    context.setSourceOfSelected(source, 1);
                }
            } else if (verb == QLatin1String("answer")) {
                if (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
                else if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    dialog->reject();
                else if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
                say(QStringLiteral("answered"));
            } else if (verb == QLatin1String("sourceosc")) {
                auto *first = qobject_cast<Area *>(firstSlice(project));
                AreaSource *source = first ? first->source() : nullptr;
                Parameter *parameter = nullptr;
                for (Parameter *p : source ? source->parameters() : QList<Parameter *>()) {
                    if (p->name() == w.value(1))
                        parameter = p;
                }
                say(QStringLiteral("sourceosc %1")
                        .arg(parameter ? QStringLiteral("/korbo/sources/") + source->oscKey() + QLatin1Char('/')
                                     + parameter->oscName()
                                       : QStringLiteral("-")));
            } else if (verb == QLatin1String("desk")) {
                QUdpSocket desk;
                desk.writeDatagram(OscDatagram::oscMessage(w.value(1).toUtf8(), w.value(2).toDouble()),
                                   QHostAddress::LocalHost, context.oscInputPort()->port());
                say(QStringLiteral("desk sent"));
            } else if (verb == QLatin1String("held")) {
                ProjectSync *sync = context.projectSync();
                say(QStringLiteral("held %1 %2")
                        .arg(sync ? sync->heldUpdateCount() : 0)
                        .arg(EditQuestion::heldCount()));
            } else if (verb == QLatin1String("value")) {
                say(QStringLiteral("value %1 %2")
                        .arg(w.value(1), OperateSystemController::instance()->value(w.value(1)).toString()));
            } else if (verb == QLatin1String("look")) {
                look();
            } else if (verb == QLatin1String("quit")) {
                quit();
            }
        },
        quit);

    if (startFile.isEmpty()) {
        project->setNetworkName(name);
        project->setNetworkMaster(master);
        project->setNetworkEnabled(true);
    }
    say(QStringLiteral("ready %1 %2").arg(idText(network->entityId()), idText(project->projectId())));
    const int status = app.exec();
    delete window;
    destroyClockController();
    return status;
}

} // namespace EditorNode
