#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class GuideItem;
class QQuickItem;

// The registry of the guided window's tagged widgets and the placement of
// the guide book's elements over them. A widget takes part while its dynamic
// property "GUIDE_ELM_ID" holds an id; every rebuild walks the target's widget
// tree, makes one GuideItem per tagged widget (several may share an id) and
// moves and sizes the QML element whose object name is the id over the union
// of that id's shown widgets, in the target's coordinates.
//
// The layer watches the target and the tagged widgets through an event
// filter: a show, hide, move or resize asks for a rebuild, so the elements
// follow the window within one update interval. GUI thread only.
class GuideLayer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *TagProperty = "GUIDE_ELM_ID";
    // Announcements of new tags and geometry changes come in bursts (a tool
    // switch, a window resize): they are gathered into one rebuild.
    static constexpr int UpdateIntervalMs = 100;

    explicit GuideLayer(QWidget *target, QObject *parent = nullptr);
    ~GuideLayer() override;

    QWidget *target() const { return m_target.data(); }
    // The object under which guide elements are sought by object name; null
    // makes rebuilds register the widgets only.
    void setRootObject(QObject *root);
    QObject *rootObject() const { return m_root.data(); }

    const QMap<QWidget *, GuideItem *> &itemsByWidget() const { return m_itemsByWidget; }
    const QMultiMap<QString, GuideItem *> &itemsById() const { return m_itemsById; }
    // Every item of the last rebuild, in the order the walk met them.
    const QList<GuideItem *> &items() const { return m_items; }
    QTimer *updateTimer() { return &m_updateTimer; }
    // The QML element named id among the root object's descendants, or null.
    QQuickItem *findElement(const QString &id) const;

public slots:
    void requestUpdate();
    void applyAppearance();

signals:
    // Around a rebuild: the items of the last one are deleted in between.
    void aboutToRebuild();
    void rebuilt();
    // The target moved, resized or was shown.
    void targetGeometryChanged();
    // The target was hidden or minimised.
    void targetHidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildRegistry();
    void visit(QWidget *widget);
    void forgetWidget(QObject *widget);
    void releaseWidgets();

    QPointer<QWidget> m_target;
    QMap<QWidget *, GuideItem *> m_itemsByWidget;
    QMultiMap<QString, GuideItem *> m_itemsById;
    QList<GuideItem *> m_items;
    QTimer m_updateTimer;
    QPointer<QObject> m_root;
};
