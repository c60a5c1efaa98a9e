#pragma once

#include <QMutex>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <memory>

// Named pair of native-format settings (user scope and system scope) of
// organisation "SAFFRELL". Every caller asks for the default store; stores are
// shared per name through a process-wide cache and live until exit.
// Reads go to the user object (which falls back to the system one); writes are
// synced at once. One mutex per store serialises every call, since the render
// loop reads settings while the GUI thread writes them.
class SettingsStore
{
public:
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // An empty name means "Korbo2Vuze". Never null.
    static QSharedPointer<SettingsStore> instance(const QString &name = QString());

    QString name() const { return m_name; }

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &key) const;
    void remove(const QString &key);
    void setValue(const QString &key, const QVariant &value, bool systemScope = false);

    // Path of the user-scope backing file, for diagnostics and tests.
    QString userFileName() const;

private:
    explicit SettingsStore(const QString &name);

    QString m_name;
    mutable QMutex m_mutex; // guards both settings objects
    std::unique_ptr<QSettings> m_user;
    std::unique_ptr<QSettings> m_system;
};
