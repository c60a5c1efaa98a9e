/*
 * Runs one core object on a detached thread and keeps there the records of the plug-in instances
 * and the editors they share by project name. startCoreThread launches the thread and waits while
 * coreThreadMain looks for an editor, publishes the core and enters the loop. Work from other
 * threads comes in as callables through invokeQueued and invokeBlocking, and the two tables are
 * changed inside such callables alone, so they have no lock. An instance must be registered before
 * its record can serve for GL set-up, editor starts or descriptions, and unregistering it ends the
 * record.
 */
#include "plugin/KorboCore.h"

#include "platform/SharedGLContext.h"
#include "plugin/AgentDescriptionServer.h"
#include "plugin/EditorInstance.h"
#include "plugin/EditorNotFoundNotice.h"
#include "plugin/FFGLRender.h"
#include "plugin/InstanceRecord.h"
#include "plugin/PluginLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <cstring>
#include <thread>

namespace {

// Stored before runLoop raises coreReady, so a thread that sees the flag set also finds the
// pointer set.
std::atomic<KorboCore *> theCore{nullptr};
std::atomic<bool> coreReady{false};
// Numbers the default position names: the set-ups made so far, plus one.
std::atomic<int> positionCounter{1};

// The core application's argument vector: one argument in a static buffer.
char applicationArgument[4096];
// QCoreApplication keeps using argc and argv for its whole life, so both have static storage
// rather than living on coreThreadMain's stack.
char *applicationArgv[] = {applicationArgument, nullptr};
int applicationArgc = 1;

qint64 threadNumber()
{
    return qint64(quintptr(QThread::currentThreadId()));
}

// The executable's name and the settings name can differ: the file Korbo2Ent goes with the
// application name KServer. The %1 in logLine takes the path that was found.
struct EditorCandidate
{
    const char *file;
    const char *applicationName;
    const char *logLine;
};

// The editions' executables, in the order they are preferred.
const EditorCandidate editorCandidates[] = {
    {"Korbo2Vuze", "Korbo2Vuze", "Korbo2Vuze Editor is found: %1"},
    {"Korbo2Pro", "Korbo2Pro", "Korbo2Pro Editor is found: %1"},
    {"Korbo2Ent", "KServer", "Korbo2Ent Editor is found: %1"},
};

// Gives an invalid QVariant when the edition has no "editor" entry; findEditorIn tests for that.
QVariant editorSetting(const QString &application)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("SAFFRELL"), application);
    return settings.value(QStringLiteral("editor"));
}

} // namespace

KorboCore *KorboCore::instance()
{
    return theCore.load();
}

KorboCore *KorboCore::startCoreThread()
{
    static std::once_flag started;
    // call_once also holds back concurrent callers until the first has finished waiting, so each
    // of them returns with the core running.
    std::call_once(started, [] {
        qDebug().noquote() << QStringLiteral("Start thread of Korbo core. Host thread:%1").arg(threadNumber());
        std::thread(&KorboCore::coreThreadMain).detach();
        while (!coreReady.load())
            QThread::msleep(100);
    });
    return theCore.load();
}

void KorboCore::coreThreadMain()
{
    const QString directory = PluginLibrary::editorFolder();
    const QByteArray argument = QString(directory + QStringLiteral("/ffgl")).toLocal8Bit();
    // At most 4095 bytes are copied into the zero-initialised static buffer, so a longer path is
    // cut and the last byte stays the terminator.
    std::strncpy(applicationArgument, argument.constData(), sizeof applicationArgument - 1);
    QCoreApplication::addLibraryPath(directory + QLatin1Char('/'));
    QCoreApplication::addLibraryPath(directory + QStringLiteral("/platforms"));

    // A Qt host already has its application object, on its own thread: a
    // second one cannot exist. The core then runs on its own event loop.
    QCoreApplication *application = nullptr;
    if (!QCoreApplication::instance())
        application = new QCoreApplication(applicationArgc, applicationArgv);
    else
        qDebug() << "The host runs a Qt application; the Korbo core uses its own event loop";

    // Made on this thread, so queued calls to the core are delivered here. The parent is null
    // inside a Qt host.
    auto *core = new KorboCore(application != nullptr, application);
    core->findEditor();
    // Published only after findEditor, so the editor path is already fixed when another thread
    // first gets hold of the core.
    theCore.store(core);
    core->runLoop();
}

KorboCore::KorboCore(bool ownsApplication, QObject *parent)
    : QObject(parent)
    , m_ownsApplication(ownsApplication)
{
}

KorboCore::~KorboCore() = default;

// The table's order decides, not the folder's: with both Korbo2Ent and Korbo2Pro present,
// Korbo2Pro is taken. The settings are read only when none of the files exists. On failure the
// path is emptied but the application name stays "Korbo2Vuze".
bool KorboCore::findEditorIn(const QString &folder, QString *path, QString *applicationName)
{
    for (const EditorCandidate &candidate : editorCandidates) {
        const QFileInfo file(QDir(folder).filePath(QLatin1String(candidate.file)));
        if (!file.exists())
            continue;
        *applicationName = QLatin1String(candidate.applicationName);
        *path = file.absoluteFilePath();
        qDebug().noquote() << QString::fromLatin1(candidate.logLine).arg(*path);
        return true;
    }
    *applicationName = QStringLiteral("Korbo2Pro");
    const QVariant pro = editorSetting(*applicationName);
    if (pro.isValid() && QFileInfo::exists(pro.toString())) {
        *path = pro.toString();
        return true;
    }
    *applicationName = QStringLiteral("Korbo2Vuze");
    const QVariant vuze = editorSetting(*applicationName);
    if (vuze.isValid()) {
        *path = vuze.toString();
        return true;
    }
    path->clear();
    return false;
}

void KorboCore::findEditor()
{
    if (findEditorIn(PluginLibrary::editorFolder(), &m_editorPath, &m_editorApplicationName))
        return;
    // Not a box of our own: the host's first instantiation waits for the
    // core, and a modal box would hold the host until someone dismissed it.
    EditorNotFoundNotice::show();
}

void KorboCore::runLoop()
{
    // A queued call stores a copy of its argument by metatype name, so the type must be registered
    // before the first call is posted.
    qRegisterMetaType<Invoker>("Invoker");
    // Inside a Qt host this thread has no event dispatcher yet: the loop
    // object gives it one.
    QEventLoop loop;
    // Set before coreReady, so that onCoreThread answers correctly from the first call another
    // thread can make.
    m_coreThreadId.store(threadNumber());
    qDebug().noquote() << QStringLiteral("Korbo core thread id:%1").arg(threadNumber());
    coreReady.store(true);
    for (;;) {
        // Sleeps until an event arrives, then pauses 2 ms while some project has an editor and 60
        // ms otherwise. Work posted during the pause waits for its end, so a blocking caller can
        // be held that much longer.
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!m_editorsByProject.isEmpty()) {
            QThread::msleep(2);
        } else {
            QThread::msleep(60);
            // Bare processEvents calls can leave deleteLater requests pending, so they are
            // dispatched by hand while no editor is registered.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

bool KorboCore::onCoreThread() const
{
    return m_coreThreadId.load() == threadNumber();
}

void KorboCore::invokeQueued(Invoker invoker)
{
    // On the core thread the work runs at once, ahead of calls that are already waiting in the
    // queue.
    if (onCoreThread()) {
        invoker();
        return;
    }
    QMetaObject::invokeMethod(this, "invokeSlot", Qt::QueuedConnection, Q_ARG(Invoker, std::move(invoker)));
}

void KorboCore::invokeBlocking(Invoker invoker)
{
    // A blocking queued call from the receiver's own thread would wait for itself forever, hence
    // the direct call.
    if (onCoreThread()) {
        invoker();
        return;
    }
    // Returns only after the callable has run; registerInstance and recordCount rely on this when
    // they capture a local by reference.
    QMetaObject::invokeMethod(this, "invokeSlot", Qt::BlockingQueuedConnection, Q_ARG(Invoker, std::move(invoker)));
}

void KorboCore::invokeSlot(Invoker invoker)
{
    if (invoker)
        invoker();
}

InstanceRecord *KorboCore::registerInstance(const QString &projectName, const void *instance)
{
    invokeBlocking([this, projectName, instance] {
        auto *record = new InstanceRecord;
        record->instance = instance;
        record->projectName = projectName;
        // The counter moves in initSharedContext, not here: two instances registered before either
        // has its GL set-up are both named "Korbo 1".
        record->positionName = QStringLiteral("Korbo %1").arg(positionCounter.load());
        // The low 32 bits of the instance's address; the table asks for
        // another should that one be taken there already.
        const auto agentId = qint32(quint32(quintptr(instance)));
        // An instance at 0x7f0012345678 asks for the id 0x12345678. The id is read back from the
        // server on the next line because the one granted may differ.
        record->descriptionServer = new AgentDescriptionServer(projectName, agentId, this);
        record->agentId.store(record->descriptionServer->agentId());
        record->renderer = new FFGLRender(this);
        record->renderer->setSettingsApplication(m_editorApplicationName);
        EditorInstance *editor = m_editorsByProject.value(projectName);
        if (!editor) {
            editor = new EditorInstance(projectName, m_editorPath, this);
            m_editorsByProject.insert(projectName, editor);
        }
        // Balanced by removeUser in unregisterInstance. With two records on a project, the first
        // to go leaves a count of 1 and the editor stays.
        editor->addUser();
        record->editor = editor;
        m_recordsByInstance.insert(instance, record);
    });
    InstanceRecord *record = nullptr;
    invokeBlocking([this, instance, &record] { record = m_recordsByInstance.value(instance); });
    return record;
}

void KorboCore::unregisterInstance(InstanceRecord *record)
{
    if (!record)
        return;
    // The renderer's framebuffers belong to the host's context: it goes here,
    // on the host thread, not on the core thread.
    FFGLRender *renderer = record->renderer;
    record->renderer = nullptr;
    invokeBlocking([this, record] {
        EditorInstance *editor = record->editor;
        if (editor && editor->removeUser() == 0) {
            editor->close();
            m_editorsByProject.remove(record->projectName);
            delete editor;
        }
        if (record->descriptionServer) {
            record->descriptionServer->detachTable();
            delete record->descriptionServer;
        }
        m_recordsByInstance.remove(record->instance);
        delete record;
    });
    delete renderer;
}

void KorboCore::requestEditorStart(InstanceRecord *record, bool load)
{
    if (!record || !record->ready.load()) {
        if (!load)
            qDebug() << "The editor cannot be opened before the instance's first frame";
        return;
    }
    // The editor's address is captured instead of the record, and it is only compared with the
    // registered editors until a match shows that it still exists.
    EditorInstance *editor = record->editor;
    invokeQueued([this, editor, load] {
        // The editor may have gone with its last record since the request.
        for (EditorInstance *e : std::as_const(m_editorsByProject)) {
            if (e == editor) {
                editor->start(load);
                return;
            }
        }
    });
}

void KorboCore::pushDescription(InstanceRecord *record, const AgentDescription &description)
{
    if (!record)
        return;
    // The key is copied now because the queued call may not read it from a record that could be
    // deleted by then; there the record pointer is compared before it is used.
    const void *instance = record->instance;
    invokeQueued([this, instance, record, description] {
        // Queued: the record may have been unregistered since.
        if (m_recordsByInstance.value(instance) != record)
            return;
        record->descriptionServer->write(description);
        record->agentId.store(record->descriptionServer->agentId());
    });
}

void KorboCore::initSharedContext(InstanceRecord *record, const QRect &)
{
    if (!record || record->glReady)
        return;
    positionCounter.fetch_add(1);
    qDebug() << "initGLContext in host thread...";
    if (!m_sharedContextTried) {
        // Set before the attempt, so a failure is not retried for later instances; they go on
        // without a shared context.
        m_sharedContextTried = true;
        std::string error;
        m_sharedContext = SharedGLContext::createForCurrent(&error);
        if (!m_sharedContext)
            qDebug().noquote() << "Create shared context is failed:" << QString::fromStdString(error);
    }
    // A context is current per thread, so it has to be bound from the core thread itself. Blocking
    // keeps this ahead of the renderer's set-up.
    invokeBlocking([this] {
        qDebug().noquote() << QStringLiteral("initGLContext for loading thread:%1").arg(threadNumber());
        std::string error;
        if (m_sharedContext && !m_sharedContext->makeCurrent(&error))
            qDebug().noquote() << "Link shared context is failed:" << QString::fromStdString(error);
    });
    if (record->renderer)
        record->renderer->initializeGL();
    record->glReady = true;
}

int KorboCore::recordCount()
{
    int count = 0;
    invokeBlocking([this, &count] { count = m_recordsByInstance.size(); });
    return count;
}
