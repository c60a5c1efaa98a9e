#include "widgets/ToggleButtonWidget.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "widgets/DisabledInput.h"
#include "widgets/UiStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

ToggleButtonWidget::ToggleButtonWidget(const QString &firstLabel, const QString &secondLabel, QWidget *parent,
                                       const QImage &image)
    : QWidget(parent)
    , m_firstLabel(firstLabel)
    , m_secondLabel(secondLabel)
    , m_image(image)
{
    setFont(UiFonts::boldFont());
    setMinimumSize(MinimumWidth, FixedHeight);
    setMaximumSize(MaximumWidth, FixedHeight);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

ToggleButtonWidget::~ToggleButtonWidget() = default;

int ToggleButtonWidget::grabKey(int previousId, const QKeySequence &sequence)
{
    if (previousId != 0)
        releaseShortcut(previousId);
    return sequence.isEmpty() ? 0 : grabShortcut(sequence, Qt::WindowShortcut);
}

void ToggleButtonWidget::setFirstShortcut(const QKeySequence &sequence)
{
    m_firstShortcutId = grabKey(m_firstShortcutId, sequence);
}

void ToggleButtonWidget::setSecondShortcut(const QKeySequence &sequence)
{
    m_secondShortcutId = grabKey(m_secondShortcutId, sequence);
}

void ToggleButtonWidget::select(bool first)
{
    m_first = first;
    emit toggled(first);
    update();
}

void ToggleButtonWidget::selectFirst()
{
    select(true);
}

void ToggleButtonWidget::selectSecond()
{
    select(false);
}

void ToggleButtonWidget::setFirst(bool first)
{
    m_first = first;
    update();
}

bool ToggleButtonWidget::inInactiveHalf(int x) const
{
    const int w = width();
    // The halves meet at the middle; with an odd width the middle column
    // belongs to both.
    return m_first ? x >= w / 2 : x < w - w / 2;
}

bool ToggleButtonWidget::event(QEvent *event)
{
    if (!isEnabled() && swallowedWhileDisabled(event->type()))
        return true;
    switch (event->type()) {
    case QEvent::Shortcut: {
        auto *shortcut = static_cast<QShortcutEvent *>(event);
        const int id = shortcut->shortcutId();
        if (id == 0 || (id != m_firstShortcutId && id != m_secondShortcutId))
            return QWidget::event(event);
        if (!isEnabled())
            return true;
        if (shortcut->isAmbiguous()) {
            if (focusPolicy() != Qt::NoFocus)
                setFocus(Qt::ShortcutFocusReason);
            window()->setAttribute(Qt::WA_KeyboardFocusChange);
        } else {
            select(id == m_firstShortcutId);
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void ToggleButtonWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !inInactiveHalf(event->pos().x()))
        return;
    m_hover = false;
    select(!m_first);
}

void ToggleButtonWidget::mouseMoveEvent(QMouseEvent *event)
{
    m_hover = rect().contains(event->pos()) && inInactiveHalf(event->pos().x());
    update();
}

void ToggleButtonWidget::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void ToggleButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setRoundedClip(&painter);
    const int w = width();
    const int h = height();
    const QRect left(0, 0, w - w / 2, h);
    const QRect right(w / 2, 0, w - w / 2, h);

    painter.fillRect(rect(), UiColors::color(m_hover ? UiColor::Hovered : UiColor::Control));
    painter.fillRect(m_first ? left : right, UiColors::color(UiColor::Selected));
    if (!m_image.isNull())
        painter.drawImage(QPoint((w - m_image.width()) / 2, (h - m_image.height()) / 2), m_image);

    const QColor active = UiColors::color(UiColor::UIText);
    const QColor inactive = UiColors::color(UiColor::DimmedText).lighter(120);
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    painter.setFont(font());
    painter.setPen(m_first ? active : inactive);
    painter.drawText(left, flags, m_firstLabel);
    painter.setPen(m_first ? inactive : active);
    painter.drawText(right, flags, m_secondLabel);
}
