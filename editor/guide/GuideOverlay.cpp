/*
 * Shows a QML guide scene in a window of its own over the target widget. The layer and the model
 * exist from construction, while the engine, window and scene are made at the first showing and
 * kept through later hiding. The layer's signals drive the overlay: a geometry change moves the
 * shown window along, and hiding the target hides the overlay.
 */
#include "editor/guide/GuideOverlay.h"

#include "editor/guide/GuideItemsModel.h"
#include "editor/guide/GuideLayer.h"
#include "editor/guide/GuideQuickWindow.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QWidget>

namespace {

const char *const RootDocument = "qrc:/QML/RootTemplate.qml";
const char *const BookDocument = "qrc:/QML/KorboGuide.qml";
const char *const BookPlace = "GUIDEBOOKROOT";

} // namespace

GuideOverlay::GuideOverlay(QWidget *target)
    : QObject(target)
    , m_target(target)
{
    m_layer = new GuideLayer(target, this);
    m_model = new GuideItemsModel(m_layer, this);
    connect(m_layer, &GuideLayer::targetGeometryChanged, this, [this] {
        if (isShown())
            m_window->placeOverTarget();
    });
    // An overlay without its window under it would float over other programs.
    connect(m_layer, &GuideLayer::targetHidden, this, [this] { setShown(false); });
}

GuideOverlay::~GuideOverlay()
{
    // The layer is a child object and outlives this body, so it lets go of the scene before the
    // scene is deleted.
    m_layer->setRootObject(nullptr);
    // The scene's items go before the engine that made them, the window last.
    delete m_book;
    delete m_root;
    delete m_window;
    delete m_engine;
}

bool GuideOverlay::isShown() const
{
    return m_window && m_window->isVisible();
}

bool GuideOverlay::ensureScene()
{
    // The root is set only after everything has succeeded, so it marks a complete scene; after a
    // failure the next showing tries again with the same engine and window.
    if (m_root)
        return true;
    m_errors.clear();
    if (!m_engine) {
        m_engine = new QQmlEngine;
        // Set before any document is created, so that its bindings find the name.
        m_engine->rootContext()->setContextProperty(QStringLiteral("guideItems"), m_model);
    }
    if (!m_window)
        m_window = new GuideQuickWindow(m_target);

    auto make = [this](const char *url) -> QQuickItem * {
        QQmlComponent component(m_engine, QUrl(QString::fromLatin1(url)));
        QObject *made = component.create();
        auto *item = qobject_cast<QQuickItem *>(made);
        // Null both when creation failed and when the document's root is no visual item; the
        // latter may leave no component error, hence the message below.
        if (!item) {
            delete made;
            for (const QQmlError &error : component.errors())
                m_errors << error.toString();
            if (m_errors.isEmpty())
                m_errors << QStringLiteral("%1 is not an item").arg(QString::fromLatin1(url));
        }
        return item;
    };
    QQuickItem *root = make(RootDocument);
    QQuickItem *book = root ? make(BookDocument) : nullptr;
    QQuickItem *place = root ? root->findChild<QQuickItem *>(QString::fromLatin1(BookPlace)) : nullptr;
    if (root && !place)
        m_errors << QStringLiteral("The guide scene has no %1 item").arg(QString::fromLatin1(BookPlace));
    // Partial results are deleted together; either pointer may be null here.
    if (!root || !book || !place) {
        delete book;
        delete root;
        qWarning() << "The guide overlay cannot be built:" << m_errors;
        return false;
    }
    m_root = root;
    m_book = book;
    // The parent item makes the root appear in the window but does not own it, which is why the
    // destructor deletes it.
    m_root->setParentItem(m_window->contentItem());
    m_book->setParentItem(place);
    // The object parent puts the book among the root's descendants for findChild() too.
    m_book->setParent(place);
    m_layer->setRootObject(m_root);
    return true;
}

void GuideOverlay::setShown(bool shown)
{
    if (!shown) {
        if (m_root)
            m_root->setVisible(false);
        if (m_window)
            m_window->hide();
        return;
    }
    if (!m_target || !ensureScene())
        return;
    m_window->placeOverTarget();
    // Called directly instead of through the timer, so the elements are in place before the window
    // appears.
    m_layer->applyAppearance();
    m_root->setVisible(true);
    m_window->show();
    m_window->raise();
}

void GuideOverlay::toggle()
{
    setShown(!isShown());
}
