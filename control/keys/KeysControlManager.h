#pragma once

#include "control/keys/KeyAssignment.h"

#include <QByteArray>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QString>

#include <functional>

class QCoreApplication;
class QKeyEvent;

// Keyboard control: one process-wide event filter on the application that
// sees every key event of every window before the focused widget does. It
// holds the key map, decides in which scope a key was pressed, executes the
// addresses bound to the key through the control-system controller, and
// otherwise hands the key to the main window's own key handling. It also
// forwards the status tips of every window to the main window.
//
// GUI thread only (Qt calls the filter there; the panel and the control maps
// call the rest there). No lock.
class KeysControlManager : public QObject
{
    Q_OBJECT
public:
    // Qt key codes of the pure modifier keys (Shift, Control, Meta, Alt).
    static constexpr int FirstModifierKey = 0x01000020;
    static constexpr int LastModifierKey = 0x01000023;

    // The upper layers answer through these; an empty hook counts as "no".
    // The open project's "UI_MODE" (1 when the project has none).
    using UiModeQuery = std::function<int()>;
    // The main window's own keys for a press no assignment consumed.
    using ShortcutHandler = std::function<bool(QKeyEvent *event, int scope)>;
    // The main window, which shows the status tips of every window.
    using StatusTipTarget = std::function<QObject *()>;

    // Created on first use and kept until the process ends.
    static KeysControlManager *instance();
    // The application object's start-up: installs the manager as the event
    // filter of the whole application and, while the key map is empty,
    // gives it the factory map (the project's own map replaces it when a
    // project brings one).
    static void installOn(QCoreApplication *app);

    void setUiModeQuery(UiModeQuery query) { m_uiModeQuery = std::move(query); }
    void setShortcutHandler(ShortcutHandler handler) { m_shortcutHandler = std::move(handler); }
    void setStatusTipTarget(StatusTipTarget target) { m_statusTipTarget = std::move(target); }

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The event scope of the object that receives an event.
    int windowScope(QObject *watched) const;
    // Whether an assignment acts on this key in this scope; executes nothing.
    bool wouldHandle(QKeyEvent *event, int scope) const;
    // Executes the assignments acting on this key in this scope; true when
    // the last executed address was taken by an operated item.
    bool processKeys(QKeyEvent *event, int scope);
    // The modifier bits that count for matching a key with its text.
    static int cleanModifiers(Qt::KeyboardModifiers modifiers, const QString &text);
    // Whether an open popup takes this key before any shortcut.
    static bool popupTakes(const QKeyEvent *event);

    void addKey(const KeyAssignment &a);
    void removeKey(const KeyAssignment &a);
    void replaceKey(const KeyAssignment &old, const KeyAssignment &replacement);
    void clearAddress(const QString &address);
    void clearMaps();
    // Most recently paired first.
    QList<QString> addressesFor(const QKeySequence &key) const;
    const QHash<QString, QList<KeyAssignment>> &keysByAddress() const { return m_keysByAddress; }

    // Replaces the key map with a "KEYSMAP" blob; a blob that cannot be read
    // completely leaves the key map empty. Every version has the same layout.
    void loadMap(const QByteArray &blob, quint32 version);
    // Writes the key map as a "KEYSMAP" blob into blob, from its start.
    void saveMap(QByteArray *blob) const;
    // The shipped key map as a "KEYSMAP" blob.
    QByteArray factoryMap() const { return m_factoryMap; }

    static QString keyText(const QKeySequence &key);

    // Set by the panel while it waits for a key to capture: no event is
    // filtered meanwhile.
    bool captureActive() const { return m_captureActive; }
    void setCaptureActive(bool on) { m_captureActive = on; }

private:
    KeysControlManager();
    // The addresses (each once, most recently paired first) with the
    // assignment that acts on the key in the scope.
    QList<KeyAssignment> matching(QKeyEvent *event, int scope) const;
    static bool exempt(QObject *watched);
    void forgetPairings(const QKeySequence &key, const QString &address);

    QByteArray m_factoryMap;
    QMultiHash<QKeySequence, QString> m_keysBySequence;
    QHash<QString, QList<KeyAssignment>> m_keysByAddress;
    bool m_captureActive = false;

    UiModeQuery m_uiModeQuery;
    ShortcutHandler m_shortcutHandler;
    StatusTipTarget m_statusTipTarget;
};
