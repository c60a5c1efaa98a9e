#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the XDG folders (settings, data, runtime) at a fresh temporary folder for
// the lifetime of the object, so tests never read or write the user's own
// settings and log. QSettings' user and system folders move with them. Restores the previous values on destruction.
class TempXdg
{
public:
    TempXdg();
    ~TempXdg();

    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString runtimeDir() const;
    // Stands in for the machine-wide settings folder.
    QString systemConfigDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    QByteArray m_oldData;
    QByteArray m_oldRuntime;
};
