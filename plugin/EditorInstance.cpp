#include "plugin/EditorInstance.h"

#include "platform/ProcessWindow.h"
#include "plugin/RenderData.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>

EditorInstance::EditorInstance(const QString &projectName, const QString &editorPath, QObject *parent)
    : QObject(parent)
    , m_renderData(new RenderData(projectName, this))
    , m_projectName(projectName)
    , m_editorPath(editorPath)
{
}

EditorInstance::~EditorInstance()
{
    qDebug().noquote() << QStringLiteral("Editor project %1 is destroying...").arg(m_projectName);
    m_renderData->stopStream();
    close();
    delete m_renderData;
}

void EditorInstance::start(bool load)
{
    qDebug() << "StartEditor start";
    if (m_processId.load() != -1 && !alive()) {
        // The editor ended a moment ago and its end has not reached this
        // thread yet (or it never started): it is collected here, and the
        // request starts a new one instead of going to a process that is
        // no more.
        qDebug().noquote() << QStringLiteral("The editor of %1 has ended").arg(m_projectName);
        close();
    }
    if (m_processId.load() != -1) {
        if (m_silent) {
            // The silent load has no window to bring forward, and an editor
            // started beside it would find the project's key taken and end
            // at once: the editor with its window follows when the load ends
            // (it does by itself once its scene is sent).
            if (!load) {
                m_openWhenEnded = true;
                qDebug().noquote()
                    << QStringLiteral("The editor of %1 opens once its silent load has ended").arg(m_projectName);
            }
            return;
        }
        // Raising a window takes the X libraries, which the plug-in does not
        // link: the editor program does it in a mode of its own and ends.
        if (!QProcess::startDetached(m_editorPath, {QString::fromLatin1(ProcessWindow::RaiseOption),
                                                    QString::number(m_processId.load())}))
            qDebug().noquote() << "The editor's window could not be raised through" << m_editorPath;
        return;
    }
    if (m_editorPath.isEmpty() || !QFileInfo::exists(m_editorPath)) {
        qDebug().noquote() << QStringLiteral("The editor of %1 cannot be started: no editor program at \"%2\"")
                                  .arg(m_projectName, m_editorPath);
        return;
    }
    if (m_process)
        close();

    m_process = new QProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus) { editorFinished(exitCode); });
    // The editor writes its own log file; its output would only fill a pipe
    // nobody reads.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setWorkingDirectory(QFileInfo(m_editorPath).absolutePath());
    const QStringList arguments = {load ? QStringLiteral("--agent-load") : QStringLiteral("--agent"), m_projectName};
    m_process->start(m_editorPath, arguments, QIODevice::ReadWrite);
    m_process->waitForStarted(startWaitMs);
    const qint64 id = m_process->processId();
    {
        QMutexLocker lock(&m_handleMutex);
        if (id > 0)
            m_handle.open(id);
    }
    m_processId.store(id);
    m_silent = load;
    if (!load)
        m_openWhenEnded = false;
    if (id <= 0)
        qDebug().noquote()
            << QStringLiteral("The editor of %1 did not start: %2").arg(m_projectName, m_process->errorString());
    m_renderData->startStream();
    qDebug() << "StartEditor end";
}

void EditorInstance::close()
{
    m_renderData->stopStream();
    if (!m_process)
        return;
    qDebug() << "Closing editor...";
    m_process->blockSignals(true);
    disconnect(m_process, nullptr, this, nullptr);
    m_process->terminate();
    m_process->waitForFinished(closeGraceMs);
    m_process->close(); // kills it when it is still running
    m_process->blockSignals(false);
    forgetProcess();
    qDebug() << "Close editor end";
}

void EditorInstance::editorFinished(int)
{
    qDebug() << "Editor finishing";
    if (!m_process)
        return;
    disconnect(m_process, nullptr, this, nullptr);
    m_process->blockSignals(true);
    m_process->close();
    forgetProcess();
    m_renderData->stopStream();
    qDebug() << "Editor finished";
    if (m_openWhenEnded) {
        // "Open editor" came while the silent load ran.
        m_openWhenEnded = false;
        start(false);
    }
}

void EditorInstance::forgetProcess()
{
    m_process->deleteLater();
    m_process = nullptr;
    {
        QMutexLocker lock(&m_handleMutex);
        m_handle.close();
    }
    m_processId.store(-1);
}

bool EditorInstance::alive() const
{
    if (m_processId.load() == -1)
        return false;
    QMutexLocker lock(&m_handleMutex);
    return m_handle.isRunning();
}
