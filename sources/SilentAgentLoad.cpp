#include "sources/SilentAgentLoad.h"

#include "app/AppInfo.h"
#include "app/AskUser.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/SourceHost.h"
#include "model/Project.h"
#include "render/agent/AgentDestination.h"
#include "render/agent/AgentKey.h"
#include "render/agent/ProjectAgentScene.h"
#include "sources/FactoryAgentBindings.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourcesFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace {

void logStart(const QString &key)
{
    const QString stars(72, QLatin1Char('*'));
    qCDebug(lcMsg) << "";
    qCDebug(lcMsg).noquote() << stars;
    qCDebug(lcMsg) << "Starting " << AppInfo::editionName << " v." << AppInfo::fullVersion << " " << "";
    qCDebug(lcMsg).noquote() << "Silent load ffgl for:" << key;
    qCDebug(lcMsg).noquote() << stars;
}

void updateSlices(Project &project, bool invalidateFirst)
{
    for (Area *area : project.areas(false)) {
        if (invalidateFirst) {
            area->invalidateGeometry();
            area->invalidateAppearance();
        }
        area->updateGeometry();
        area->updateAppearance();
    }
}

void loadOrCreate(Project &project, const QString &path)
{
    if (QFile::exists(path)) {
        project.loadFromFile(path, false);
        return;
    }
    project.newDefault();
    // The project opens, writes and commits the save file itself.
    QSaveFile file(path);
    if (!project.saveToDevice(&file, false))
        qCWarning(lcMsg).noquote() << "The agent project could not be saved:" << path;
}

// Pumps events for about 100 ms, then renders and offers the scene until the
// sender took it or about 2000 ms have passed.
void pumpAndSend(Project &project, AgentDestination &destination)
{
    QElapsedTimer timer;
    timer.start();
    bool waiting = true;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (waiting) {
            if (timer.elapsed() <= 100) {
                QThread::msleep(5);
                continue;
            }
            timer.restart();
            waiting = false;
        }
        updateSlices(project, true);
        qDebug() << "Send data";
        if (destination.sendSceneAndWait())
            return;
        QThread::msleep(5);
        if (timer.elapsed() > 2000)
            return;
    }
}

} // namespace

QString agentProjectPath(const QString &agentKey)
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    const QString folder = folders.isEmpty() ? QDir::homePath() : folders.first();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/project_") + AgentKey::segmentSafe(agentKey);
}

void silentAgentLoad(const QString &agentKey)
{
    logStart(agentKey);
    // No window may appear: whatever the project would ask is logged and
    // answered as by a user who cannot be asked.
    const AskUser::Handler previousHandler = AskUser::setHandler([](const AskUser::Request &request) {
        qCWarning(lcMsg).noquote() << request.title << request.text;
        return AskUser::unattendedAnswer(request);
    });
    qRegisterMetaType<Parameter *>("Parameter*");
    WorkContext context;
    registerProcessorPrototypes();
    BezierBasis::initBezierBasisTable();
    context.setAgentKey(agentKey);
    context.setAgentLoadOnce(true);

    // The factory serves the context: its source host, render lock and hooks.
    auto factory = std::make_unique<SourcesFactory>(&context);
    auto project = std::make_unique<Project>(&context, agentKey);
    ProjectFileSources::attach(project.get(), factory.get());
    context.setProject(project.get());
    context.setSourcesFactory(factory.get());

    auto view = std::make_unique<ProjectAgentScene>(project.get(), &context);
    auto bindings = std::make_unique<FactoryAgentBindings>(factory.get(), &context, view.get());
    auto destination = std::make_unique<AgentDestination>(&context, view.get(), bindings.get());
    context.setAgentDestination(destination.get());
    destination->initializeGL(nullptr);

    loadOrCreate(*project, agentProjectPath(agentKey));
    // Nothing is drawn with GL in this process: the index tables only.
    MapPrimitive::initMeshIndexBuffers(nullptr);
    updateSlices(*project, false);

    context.setGlReady(true);
    destination->startCommunication();
    pumpAndSend(*project, *destination);
    destination->stopCommunication();

    context.setClosing();
    // The destination and its helpers first (they read the project), then
    // the project, which gives its sources back to the factory, then the
    // factory.
    context.setAgentDestination(nullptr);
    destination.reset();
    bindings.reset();
    view.reset();
    context.setProject(static_cast<Project *>(nullptr));
    project.reset();
    context.setSourcesFactory(nullptr);
    SourceHost::uninstall(&context, factory.get());
    factory.reset();
    qCDebug(lcMsg) << "Silent load is complete";
    AskUser::setHandler(previousHandler);
}
