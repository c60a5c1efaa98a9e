#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QLockFile;

// Stands in for the Windows named mutex that keeps one process per agent key,
// and for bringing another process's window to the front. The lock is a
// QLockFile "<name>.lock" in the user's runtime folder; a lock left by a
// process that died is taken over.
class SingleInstanceLock
{
public:
    // name must be a plain file name of [A-Za-z0-9_-] (callers hash other
    // keys); any other name is refused.
    explicit SingleInstanceLock(const QString &name);
    ~SingleInstanceLock();

    // True when this process now holds the lock.
    bool tryLock();
    bool isLocked() const;
    // True when another live process holds the lock.
    bool heldByOther() const { return m_heldByOther; }
    // Frees the name (also happens at process end).
    void unlock();
    QString fileName() const { return m_fileName; }

    static bool isPlainName(const QString &name);
    // Raises and activates a top-level window of another process by its
    // native id; an id of no existing window has no effect.
    static void raiseWindow(std::uint64_t nativeId);

private:
    QString m_fileName;
    std::unique_ptr<QLockFile> m_lock;
    bool m_heldByOther = false;
};
