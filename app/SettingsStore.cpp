/*
 * Keeps one settings store per name in a process-wide cache and guards each store with its own
 * mutex. instance() finds or creates a store under the cache mutex; later calls on the store take
 * only the store's mutex. Reads go through the user-scope object, while setValue() writes to one
 * scope and then syncs both objects.
 */
#include "app/SettingsStore.h"

#include "app/AppInfo.h"
#include "app/LogCategory.h"

#include <QHash>
#include <QMetaEnum>

namespace {

struct StoreCache
{
    QMutex mutex;
    QHash<QString, QSharedPointer<SettingsStore>> stores;
};

// The function-local static is built on first use, so a store can be requested even during static
// initialisation.
StoreCache &cache()
{
    static StoreCache c;
    return c;
}

// The enumerator's bare name ("AccessError"), unquoted in the log line.
const char *statusName(QSettings::Status status)
{
    const char *name = QMetaEnum::fromType<QSettings::Status>().valueToKey(status);
    return name ? name : "unknown";
}

} // namespace

SettingsStore::SettingsStore(const QString &name)
    : m_name(name)
{
    QString user = QString::fromLocal8Bit(qgetenv("USER"));
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("USERNAME"));
    qCDebug(lcMsg).noquote() << "Init settings for:" << m_name;
    qCDebug(lcMsg).noquote() << "Current user:" << user;
    m_user = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         AppInfo::organization, m_name);
    m_system = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                           AppInfo::organization, m_name);
}

SettingsStore::~SettingsStore()
{
    m_system.reset();
    m_user.reset();
}

QSharedPointer<SettingsStore> SettingsStore::instance(const QString &name)
{
    // An empty name and the application name share one entry. The lock below is held across
    // construction, so two threads asking for a new name at once get the same store.
    const QString key = name.isEmpty() ? QString::fromLatin1(AppInfo::applicationName) : name;
    StoreCache &c = cache();
    QMutexLocker lock(&c.mutex);
    auto it = c.stores.constFind(key);
    if (it != c.stores.constEnd())
        return it.value();
    QSharedPointer<SettingsStore> store(new SettingsStore(key));
    c.stores.insert(key, store);
    return store;
}

QVariant SettingsStore::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker lock(&m_mutex);
    return m_user->value(key, defaultValue);
}

bool SettingsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_user->contains(key);
}

// Removes the key from the user scope only; a system-scope value for it then shows through in
// value() and contains().
void SettingsStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_user->remove(key);
    m_user->sync();
}

void SettingsStore::setValue(const QString &key, const QVariant &value, bool systemScope)
{
    QMutexLocker lock(&m_mutex);
    // A user-scope value of the same key still hides what is written here from value().
    if (systemScope) {
        m_system->setValue(key, value);
        m_system->sync();
        m_user->sync();
        return;
    }
    m_user->setValue(key, value);
    m_user->sync();
    m_system->sync();
    if (m_user->status() != QSettings::NoError)
        qCWarning(lcMsg) << "The settings saving error, code:" << statusName(m_user->status());
}

QString SettingsStore::userFileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_user->fileName();
}
