// Per-key single-instance lock as a QLockFile in the runtime folder, in place
// of the Windows named mutex; raising the other instance's window goes through
// a foreign QWindow, in place of the Windows foreground call.
#include "platform/SingleInstance.h"
#include "platform/SafeName.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QStandardPaths>
#include <QWindow>

SingleInstanceLock::SingleInstanceLock(const QString &name)
{
    if (!isPlainName(name)) {
        qWarning() << "Single-instance lock refused for a name with unsafe characters";
        return;
    }
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_fileName = dir + QLatin1Char('/') + name + QStringLiteral(".lock");
    m_lock = std::make_unique<QLockFile>(m_fileName);
    m_lock->setStaleLockTime(0); // only a dead owner makes it stale
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::isPlainName(const QString &name)
{
    return isSafeName(name, 128);
}

bool SingleInstanceLock::tryLock()
{
    m_heldByOther = false;
    if (!m_lock)
        return false;
    if (m_lock->tryLock(0))
        return true;
    m_heldByOther = m_lock->error() == QLockFile::LockFailedError;
    return false;
}

bool SingleInstanceLock::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

void SingleInstanceLock::unlock()
{
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

void SingleInstanceLock::raiseWindow(std::uint64_t nativeId)
{
    if (nativeId == 0 || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QWindow *foreign = QWindow::fromWinId(WId(nativeId));
    if (!foreign)
        return;
    foreign->raise();
    foreign->requestActivate();
    // The requests reach the display server when the event loop next runs;
    // the caller usually exits right after.
    QCoreApplication::processEvents();
    delete foreign;
    QCoreApplication::processEvents();
}
