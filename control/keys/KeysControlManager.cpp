#include "control/keys/KeysControlManager.h"

#include "control/ControlSteps.h"
#include "control/ControlWorkQueue.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "control/keys/KeysFactoryMap.h"
#include "control/keys/KeysMapFormat.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <algorithm>

KeysControlManager *KeysControlManager::instance()
{
    // Never destroyed: the application keeps it as its filter to the end.
    static KeysControlManager *manager = new KeysControlManager;
    return manager;
}

KeysControlManager::KeysControlManager()
    : m_factoryMap(factoryKeysMap())
{
}

void KeysControlManager::installOn(QCoreApplication *app)
{
    KeysControlManager *manager = instance();
    if (!app)
        return;
    app->installEventFilter(manager);
    if (manager->m_keysByAddress.isEmpty())
        manager->loadMap(manager->m_factoryMap, 0);
}

// ------------------------------------------------------------------ filtering

bool KeysControlManager::exempt(QObject *watched)
{
    // A widget that takes keys for itself (StrongFocus exactly, not
    // WheelFocus), or a popup item that asked for its keys.
    if (auto *widget = qobject_cast<QWidget *>(watched)) {
        if (widget->focusPolicy() == Qt::StrongFocus)
            return true;
    }
    return watched && watched->property("HIGH_PRIORITY_KEY").isValid();
}

bool KeysControlManager::popupTakes(const QKeyEvent *event)
{
    // What an open menu reads as a mnemonic or types into its search: one
    // character, alone or with Shift or Alt.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & ~(Qt::ShiftModifier | Qt::AltModifier))
        return false;
    const QString text = event->text();
    return text.size() == 1 && text.at(0).isPrint();
}

bool KeysControlManager::eventFilter(QObject *watched, QEvent *event)
{
    if (m_captureActive || QWidget::keyboardGrabber())
        return false;

    // While a popup (an open menu, a combo box's list) is up, the keys are
    // its own: a letter chooses the entry with that mnemonic instead of
    // running a one-letter shortcut or an assignment of the key map.
    const bool keyEvent = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (keyEvent && QApplication::activePopupWidget()) {
        if (event->type() == QEvent::ShortcutOverride && popupTakes(static_cast<QKeyEvent *>(event)))
            event->accept();
        return false;
    }

    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        if (exempt(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        qDebug() << "ShortcutOverride:" << key;
        // Accepting the override makes Qt deliver the key as a key press
        // instead of triggering an action's shortcut.
        if (wouldHandle(key, windowScope(watched)))
            key->accept();
        return false;
    }
    case QEvent::KeyPress: {
        if (exempt(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const int scope = windowScope(watched);
        if (processKeys(key, scope)) {
            key->accept();
            return true;
        }
        return m_shortcutHandler ? m_shortcutHandler(key, scope) : false;
    }
    case QEvent::StatusTip: {
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            if (widget->window()->objectName() == QLatin1String("PixelMappingForm"))
                return false;
        }
        QObject *target = m_statusTipTarget ? m_statusTipTarget() : nullptr;
        // The main window's own tips reach it the ordinary way.
        if (!target || target == watched)
            return false;
        QCoreApplication::sendEvent(target, event);
        return true;
    }
    default:
        return false;
    }
}

int KeysControlManager::windowScope(QObject *watched) const
{
    if (!watched)
        return KeyAssignment::ScopeNone;
    const QString name = watched->objectName();
    qDebug() << "Window name:" << name;
    if (name == QLatin1String("MainWindowWindow") || name == QLatin1String("ScreenWindow")) {
        const int uiMode = m_uiModeQuery ? m_uiModeQuery() : 1;
        return uiMode == 0 ? KeyAssignment::ScopeConsole : KeyAssignment::ScopeCanvas;
    }
    if (name == QLatin1String("PixelMappingFormWindow"))
        return KeyAssignment::ScopePixelMapping;
    if (name == QLatin1String("QMLEditorWindowWindow"))
        return KeyAssignment::ScopeQmlWindow;
    return KeyAssignment::ScopeNone;
}

int KeysControlManager::cleanModifiers(Qt::KeyboardModifiers modifiers, const QString &text)
{
    int result = 0;
    if (modifiers & Qt::ShiftModifier) {
        // Shift that turned the key into another printable symbol ("=" into
        // "+") is part of that symbol; with letters, digits, blanks and keys
        // without text it is a modifier of its own.
        bool counts = text.isEmpty();
        if (!counts) {
            const QChar c = text.at(0);
            counts = !c.isPrint() || c.isLetterOrNumber() || c.isSpace();
        }
        if (counts)
            result |= Qt::ShiftModifier;
    }
    result |= int(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    return result;
}

QList<KeyAssignment> KeysControlManager::matching(QKeyEvent *event, int scope) const
{
    QList<KeyAssignment> found;
    const int code = event->key();
    if (code >= FirstModifierKey && code <= LastModifierKey)
        return found;
    const QKeySequence combination(code | cleanModifiers(event->modifiers(), event->text()));
    // A key bound twice to one address pairs them twice; the address still
    // runs once per press (twice would undo a toggle).
    QSet<QString> seen;
    for (const QString &address : addressesFor(combination)) {
        if (seen.contains(address))
            continue;
        seen.insert(address);
        for (const KeyAssignment &a : m_keysByAddress.value(address)) {
            if (a.key == combination && a.matchesScope(scope)) {
                found.append(a);
                break;
            }
        }
    }
    return found;
}

bool KeysControlManager::wouldHandle(QKeyEvent *event, int scope) const
{
    return !matching(event, scope).isEmpty();
}

bool KeysControlManager::processKeys(QKeyEvent *event, int scope)
{
    qDebug() << "processKeys:" << event->key() << " mod:" << event->modifiers() << " scope:" << scope;
    OperateSystemController *controller = OperateSystemController::instance();
    // What the key runs below belongs to the key's undo step.
    const ControlSteps::KeyMapWork keyWork;
    bool handled = false;
    // An item's work is queued to a later pass of the event loop; the keys
    // that come in with this one in the same pass would act before it (a
    // Ctrl+S right after Ctrl+Z saved the project not yet undone). Done now,
    // as a menu shortcut acts, the keys act in the order they were pressed,
    // behind whatever OSC and MIDI asked before them; and each address of
    // the key meets what the one before it left (an address that does not
    // exist is said so, unless a rebuild that may bring it is due).
    for (const KeyAssignment &a : matching(event, scope)) {
        handled = controller->execute(a.address, QVariantList{a.value});
        if (handled)
            ControlWorkQueue::runWaiting();
    }
    return handled;
}

// -------------------------------------------------------------------- editing

QList<QString> KeysControlManager::addressesFor(const QKeySequence &key) const
{
    // QMultiHash gives the values of a key most recently inserted first.
    return m_keysBySequence.values(key);
}

void KeysControlManager::addKey(const KeyAssignment &a)
{
    m_keysBySequence.insert(a.key, a.address);
    m_keysByAddress[a.address].append(a);
}

void KeysControlManager::forgetPairings(const QKeySequence &key, const QString &address)
{
    m_keysBySequence.remove(key, address);
}

void KeysControlManager::removeKey(const KeyAssignment &a)
{
    qDebug() << "Remove key:" << a.key << " map for address:" << a.address << " param:" << a.value;
    auto it = m_keysByAddress.find(a.address);
    if (it == m_keysByAddress.end())
        return;
    it->removeAll(a);
    if (it->isEmpty()) {
        m_keysByAddress.erase(it);
        forgetPairings(a.key, a.address);
    }
}

void KeysControlManager::replaceKey(const KeyAssignment &old, const KeyAssignment &replacement)
{
    qDebug() << "Replace key:" << old.key << " to:" << replacement.key << " for address:" << old.address
                   << " new param:" << replacement.value;
    auto it = m_keysByAddress.find(old.address);
    if (it != m_keysByAddress.end()) {
        const int index = it->indexOf(old);
        if (index >= 0) {
            (*it)[index] = replacement;
            qDebug() << "...replaced";
        }
    }
    if (m_keysBySequence.contains(old.key)) {
        forgetPairings(old.key, old.address);
        m_keysBySequence.insert(replacement.key, replacement.address);
    }
}

void KeysControlManager::clearAddress(const QString &address)
{
    const auto it = m_keysByAddress.find(address);
    if (it == m_keysByAddress.end())
        return;
    const QList<KeyAssignment> list = it.value();
    m_keysByAddress.erase(it);
    for (const KeyAssignment &a : list)
        forgetPairings(a.key, address);
}

void KeysControlManager::clearMaps()
{
    m_keysBySequence.clear();
    m_keysByAddress.clear();
    OperateSystemController::instance()->invalidCache();
}

// ------------------------------------------------------------ loading, saving

void KeysControlManager::loadMap(const QByteArray &blob, quint32 version)
{
    Q_UNUSED(version) // every version has the same layout
    QList<KeyAssignment> records;
    KeysMapFormat::read(blob, records);
    m_keysBySequence.clear();
    m_keysByAddress.clear();
    OperateSystemController::instance()->invalidCache();
    for (const KeyAssignment &a : qAsConst(records))
        addKey(a);
    OperateSystemController::instance()->invalidCache();
}

void KeysControlManager::saveMap(QByteArray *blob) const
{
    if (!blob)
        return;
    // By address, each address's keys in the order they were added: the
    // hash's own order changes with the history of its insertions (every
    // load rebuilds it), and a project saved twice without a change is the
    // same bytes twice. Readers take the records in any order.
    QList<QString> addresses = m_keysByAddress.keys();
    std::sort(addresses.begin(), addresses.end());
    QList<KeyAssignment> all;
    for (const QString &address : qAsConst(addresses))
        all += m_keysByAddress.value(address);
    *blob = KeysMapFormat::write(all);
}

QString KeysControlManager::keyText(const QKeySequence &key)
{
    return key.toString(QKeySequence::PortableText);
}
