/*
 * Walks the target's widget tree, records the tagged widgets and lays the QML elements over them.
 * Events seen by the filter, and the destruction of a tagged widget, start a single-shot timer;
 * its timeout discards the old items, walks the tree again, places the elements and copies their
 * captions back into the items. The rebuilt signal comes last, so listeners find finished items.
 * Item pointers are good only until the next rebuild.
 */
#include "editor/guide/GuideLayer.h"

#include "editor/guide/GuideItem.h"

#include <QDebug>
#include <QEvent>
#include <QQuickItem>

namespace {

// Depth first: a child is tested before its own subtree, and the first match wins. The parent
// itself is not tested.
QQuickItem *findVisualChild(QQuickItem *parent, const QString &name)
{
    const QList<QQuickItem *> children = parent->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findVisualChild(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

GuideLayer::GuideLayer(QWidget *target, QObject *parent)
    : QObject(parent)
    , m_target(target)
{
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(UpdateIntervalMs);
    connect(&m_updateTimer, &QTimer::timeout, this, &GuideLayer::applyAppearance);
    if (target)
        target->installEventFilter(this);
}

GuideLayer::~GuideLayer()
{
    releaseWidgets();
    if (m_target)
        m_target->removeEventFilter(this);
}

void GuideLayer::setRootObject(QObject *root)
{
    m_root = root;
}

void GuideLayer::requestUpdate()
{
    // A running timer is not restarted: requests at 0, 40 and 90 ms give one rebuild at about 100
    // ms, and a long resize still gets regular rebuilds instead of waiting for its end.
    if (!m_updateTimer.isActive())
        m_updateTimer.start();
}

QQuickItem *GuideLayer::findElement(const QString &id) const
{
    if (!m_root)
        return nullptr;
    // Items made in one QML document are QObject children of their document's
    // objects; a book placed into the scene from C++ is reached through the
    // visual tree as well.
    if (auto *found = m_root->findChild<QQuickItem *>(id))
        return found;
    if (auto *item = qobject_cast<QQuickItem *>(m_root.data()))
        return findVisualChild(item, id);
    return nullptr;
}

// Undoes what visit() attached, so a widget that has lost its tag since the last walk is no longer
// watched.
void GuideLayer::releaseWidgets()
{
    for (auto it = m_itemsByWidget.cbegin(); it != m_itemsByWidget.cend(); ++it) {
        // Only live widgets are keys: a destroyed one left the map at once.
        it.key()->removeEventFilter(this);
        disconnect(it.key(), &QObject::destroyed, this, &GuideLayer::forgetWidget);
    }
}

void GuideLayer::forgetWidget(QObject *widget)
{
    // The widget is half destroyed: compare addresses, touch nothing of it.
    for (auto it = m_itemsByWidget.begin(); it != m_itemsByWidget.end(); ++it) {
        if (static_cast<QObject *>(it.key()) == widget) {
            // Only the map entry goes; the item stays in the other two lists until the next
            // rebuild deletes it.
            m_itemsByWidget.erase(it);
            break;
        }
    }
    requestUpdate();
}

void GuideLayer::rebuildRegistry()
{
    // Sent while the old items still exist, so that listeners can drop their pointers before the
    // deletion.
    emit aboutToRebuild();
    releaseWidgets();
    qDeleteAll(m_items);
    m_items.clear();
    m_itemsByWidget.clear();
    m_itemsById.clear();
    if (m_target)
        visit(m_target);
}

void GuideLayer::visit(QWidget *widget)
{
    const QVariant tag = widget->property(TagProperty);
    if (tag.isValid()) {
        const QString id = tag.toString();
        // The walk starts at the target, so it is an ancestor of each widget met below it, as
        // mapTo() requires. A button at (10, 5) in a panel at (100, 40) of the target is recorded
        // at (110, 45).
        auto *item = new GuideItem(id, QRect(widget->mapTo(m_target, QPoint(0, 0)), widget->rect().size()), this);
        item->setWidget(widget);
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, &GuideLayer::forgetWidget, Qt::UniqueConnection);
        m_itemsByWidget.insert(widget, item);
        m_itemsById.insert(id, item);
        m_items << item;
    }
    const QObjectList children = widget->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        auto *childWidget = static_cast<QWidget *>(child);
        // A separate window (a dialog, a popup) does not lie in the target's
        // area: its widgets cannot be placed over it.
        if (childWidget->isWindow())
            continue;
        visit(childWidget);
    }
}

void GuideLayer::applyAppearance()
{
    // A direct call also serves a request that is still waiting.
    m_updateTimer.stop();
    rebuildRegistry();
    qDebug() << "Guided elements:" << m_itemsByWidget.size();

    // An id shared by several widgets occurs once per widget here; the repeated passes give the
    // same placement.
    const QList<QString> keys = m_itemsById.keys();
    for (const QString &id : keys) {
        QQuickItem *element = findElement(id);
        if (!element)
            continue;
        QRect area;
        const QList<GuideItem *> sharing = m_itemsById.values(id);
        for (GuideItem *item : sharing) {
            // Rectangles of 20 x 20 at (10, 10) and (50, 10) unite to 60 x 20 at (10, 10), gap
            // included.
            if (item->exposed())
                area = area.united(item->rect());
        }
        element->setVisible(!area.isEmpty());
        // With no shown widget the element stays hidden, and the fresh items keep empty caption
        // and text.
        if (area.isEmpty())
            continue;
        element->setPosition(area.topLeft());
        // Through the property system, so that the element's size behaviours
        // animate the change.
        element->setProperty("width", area.width());
        element->setProperty("height", area.height());
        // The words belong to the QML element; each item sharing the id gets the same ones.
        const QString caption = element->property("caption").toString();
        const QString text = element->property("shortHelp").toString();
        for (GuideItem *item : sharing) {
            item->setCaption(caption);
            item->setText(text);
        }
    }
    emit rebuilt();
}

bool GuideLayer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
        return false;
    if (watched == m_target) {
        if (type == QEvent::Hide)
            emit targetHidden();
        else
            emit targetGeometryChanged();
        requestUpdate();
        return false;
    }
    // The filter is installed on widgets only, which makes the cast valid.
    if (GuideItem *item = m_itemsByWidget.value(static_cast<QWidget *>(watched))) {
        if (type == QEvent::Show || type == QEvent::Hide)
            emit item->exposedChanged(type == QEvent::Show);
        requestUpdate();
    }
    // The events are only observed; false lets them go on to the widget.
    return false;
}
