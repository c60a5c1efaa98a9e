#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class GuideItemsModel;
class GuideLayer;
class GuideQuickWindow;
class QQmlEngine;
class QQuickItem;
class QWidget;

// The guide overlay of one window: its guide layer from the start (cheap: a
// registry and a timer), and the Qt Quick window with the guide book made on
// first showing, so a window that never shows its guide never starts a QML
// engine. The scene is ":/QML/RootTemplate.qml" with ":/QML/KorboGuide.qml"
// placed into its "GUIDEBOOKROOT" item; the layer seeks the elements under
// the scene root. GUI thread only.
class GuideOverlay : public QObject
{
    Q_OBJECT
public:
    explicit GuideOverlay(QWidget *target);
    ~GuideOverlay() override;

    GuideLayer *layer() const { return m_layer; }
    GuideItemsModel *model() const { return m_model; }
    // Null until the overlay was first shown.
    GuideQuickWindow *window() const { return m_window; }
    QQuickItem *sceneRoot() const { return m_root; }
    bool isShown() const;
    // What went wrong building the scene, empty when it stands.
    QStringList sceneErrors() const { return m_errors; }

public slots:
    void setShown(bool shown);
    void toggle();

private:
    bool ensureScene();

    QPointer<QWidget> m_target;
    GuideLayer *m_layer = nullptr;
    GuideItemsModel *m_model = nullptr;
    QQmlEngine *m_engine = nullptr;
    GuideQuickWindow *m_window = nullptr;
    QQuickItem *m_root = nullptr;
    QQuickItem *m_book = nullptr;
    QStringList m_errors;
};
