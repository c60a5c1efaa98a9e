#include "model/ProjectValueWatch.h"

#include "app/EditQuestion.h"
#include "app/WorkContext.h"
#include "model/ParameterObserver.h"
#include "model/Project.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace {

// The watches of the live projects. GUI thread only.
QList<QPointer<ProjectValueWatch>> &watches()
{
    static QList<QPointer<ProjectValueWatch>> list;
    return list;
}

QByteArray digestOf(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Md5);
}

} // namespace

ProjectValueWatch::ProjectValueWatch(Project *project)
    : QObject(project)
    , m_project(project)
{
    static bool observing = false;
    if (!observing) {
        observing = true;
        ParameterObserver::set([](Parameter *) { noteChangeEverywhere(); });
    }
    m_due.setSingleShot(true);
    m_due.setInterval(LookDueMs);
    connect(&m_due, &QTimer::timeout, this, &ProjectValueWatch::look);
    // Changes the file holds that are no parameter's: a snapshot switched,
    // added, renamed or deleted (from the desk too), the output's size,
    // and every value beside the items that a setter of the project
    // announces (the switches of the file's header that no undo step
    // restores, whatever set them, the properties).
    for (auto signal : {&Project::snapshotChanged, &Project::targetSizeChanged, &Project::storedValueChanged})
        connect(project, signal, this, &ProjectValueWatch::noteChange);
    watches().removeAll(nullptr);
    watches().append(this);
}

ProjectValueWatch::~ProjectValueWatch()
{
    watches().removeAll(this);
}

ProjectValueWatch *ProjectValueWatch::of(const Project *project)
{
    return project ? project->findChild<ProjectValueWatch *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ProjectValueWatch::noteChangeEverywhere()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        // One call waiting in the GUI thread stands for every change made
        // meanwhile (a thread may set values at its frame rate).
        static std::atomic<bool> posted{false};
        if (!posted.exchange(true))
            QMetaObject::invokeMethod(app, [] {
                posted.store(false);
                noteChangeEverywhere();
            }, Qt::QueuedConnection);
        return;
    }
    const QList<QPointer<ProjectValueWatch>> list = watches();
    for (const QPointer<ProjectValueWatch> &watch : list) {
        if (watch)
            watch->noteChange();
    }
}

void ProjectValueWatch::noteChange()
{
    // What a load, a restored state or the look itself sets is no edit; the
    // baseline taken at their end holds it.
    if (m_looking || m_project->busy() || m_project->isLoading())
        return;
    // A stream of values is looked at once each LookDueMs, not once a
    // value: the newest is in the backup at most that long after it came.
    if (!m_due.isActive())
        m_due.start();
}

void ProjectValueWatch::look()
{
    if (m_project->primitiveCount() == 0 || (m_project->context() && m_project->context()->agentLoadOnce()))
        return;
    // A load or a restore under way, or a question in the middle of an
    // edit (whose code holds a half-made change until the answer): looked
    // at again once it is over.
    if (m_project->busy() || m_project->isLoading() || EditQuestion::isOpen()) {
        m_due.start();
        return;
    }
    m_due.stop();
    m_looking = true;
    const QByteArray digest = digestOf(storedBody());
    m_looking = false;
    if (digest == m_baseline)
        return;
    m_baseline = digest;
    m_project->setSaved(false);
    // Written as the project writes its backup after an edit.
    const bool networkAllows = !m_project->isNetworkEnabled() || m_project->isNetworkMaster();
    const auto &write = m_project->hooks().writeAutosave;
    if (m_project->autosaveEnabled() && networkAllows && !m_project->autosaveFileName().isEmpty() && write)
        write();
}

void ProjectValueWatch::noteBackupBody(const QByteArray &body)
{
    m_baseline = digestOf(body);
    // The backup holds every value changed until now.
    if (!m_looking)
        m_due.stop();
}

void ProjectValueWatch::resetBaseline(const QByteArray &body)
{
    m_due.stop();
    if (!body.isEmpty()) {
        m_baseline = digestOf(body);
        return;
    }
    m_looking = true;
    m_baseline = digestOf(storedBody());
    m_looking = false;
}

void ProjectValueWatch::settle()
{
    if (m_due.isActive())
        look();
}

QByteArray ProjectValueWatch::storedBody() const
{
    // The outputs as last recorded, without a record now: a project just
    // loaded has not opened its outputs yet (a record would write them as
    // closed), and each write of the backup and each save records them
    // first, so that what they wrote is what this gives right after.
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    m_project->store(out, Project::StoreFull);
    return body;
}
