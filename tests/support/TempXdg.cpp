/*
 * Swaps the XDG variables and the QSettings folders for subfolders of one temporary folder, and
 * puts them back on destruction. The old values are taken in the member initialisers, before the
 * constructor body overwrites the variables.
 */
#include "tests/support/TempXdg.h"

#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>

TempXdg::TempXdg()
    : m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
{
    QDir root(m_dir.path());
    root.mkpath("config");
    root.mkpath("data");
    root.mkpath("runtime");
    // The XDG convention wants the runtime folder open to its owner alone, and Qt checks this when
    // it looks the folder up.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
    // In test mode QStandardPaths uses its own test folders and ignores the XDG config and data
    // variables set above.
    QStandardPaths::setTestModeEnabled(false);
    root.mkpath("system");
    // QSettings caches its folders once per process; point both scopes here.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, configHome());
        QSettings::setPath(format, QSettings::SystemScope, systemConfigDir());
    }
}

TempXdg::~TempXdg()
{
    auto restore = [](const char *name, const QByteArray &value) {
        // A null value means the variable was not set at all; one set to an empty string is not
        // null and is set to empty again.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_RUNTIME_DIR", m_oldRuntime);
    // Runs after the variables are back, because writableLocation() works out the user folder from
    // XDG_CONFIG_HOME.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        QSettings::setPath(format, QSettings::SystemScope,
                           QLibraryInfo::location(QLibraryInfo::SettingsPath));
    }
}

QString TempXdg::configHome() const { return m_dir.path() + "/config"; }
QString TempXdg::dataHome() const { return m_dir.path() + "/data"; }
QString TempXdg::runtimeDir() const { return m_dir.path() + "/runtime"; }
QString TempXdg::systemConfigDir() const { return m_dir.path() + "/system"; }
