#pragma once

#include <QDir>
#include <QLockFile>
#include <QString>

// Test programs share one X display, and a case that activates its window
// takes the focus from whichever program had it. A case that needs its
// window to keep the focus for a while (a held key, a gesture that the
// focus's loss would end) holds this meanwhile: a case of another program
// that holds it too waits instead of taking the focus away. A holder that
// died leaves a stale lock, which the next one takes over.
class FocusHold
{
public:
    explicit FocusHold(int waitMs = 120000) : m_file(path()) { m_file.tryLock(waitMs); }
    ~FocusHold()
    {
        if (m_file.isLocked())
            m_file.unlock();
    }
    FocusHold(const FocusHold &) = delete;
    FocusHold &operator=(const FocusHold &) = delete;

private:
    static QString path()
    {
        QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
        display.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
        return QDir::temp().filePath(QStringLiteral("korbo-focus%1.lock").arg(display));
    }

    QLockFile m_file;
};
