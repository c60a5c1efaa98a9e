/*
 * Stores what the guide knows of one widget; the caption, text and rectangle setters signal real
 * changes only, while exposure is asked of the widget at each call.
 */
#include "editor/guide/GuideItem.h"

GuideItem::GuideItem(const QString &id, const QRect &rect, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_rect(rect)
{
}

bool GuideItem::exposed() const
{
    // A widget inside a hidden parent is not visible either.
    return m_widget && m_widget->isVisible();
}

void GuideItem::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    emit captionChanged(m_caption);
}

void GuideItem::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

void GuideItem::setRect(const QRect &rect)
{
    if (m_rect == rect)
        return;
    m_rect = rect;
    emit rectChanged(m_rect);
}

void GuideItem::setWidget(QWidget *widget)
{
    m_widget = widget;
}
