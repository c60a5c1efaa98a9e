/*
 * Paints a two-colour bar from percent and text and turns mouse presses, not releases, into
 * signals.
 */
#include "widgets/SimpleProgress.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "widgets/UiStyle.h"

#include <QMouseEvent>
#include <QPainter>

SimpleProgress::SimpleProgress(QWidget *parent)
    : QWidget(parent)
{
    QFont font = UiFonts::normalFont();
    font.setPixelSize(16);
    font.setWeight(75);
    setFont(font);
}

void SimpleProgress::mousePressEvent(QMouseEvent *event)
{
    // A right press at x = 50 in a bar 200 wide reports 25; qMax prevents a division by zero.
    if (event->button() == Qt::LeftButton)
        emit clicked();
    else if (event->button() == Qt::RightButton)
        emit rightClicked(float(event->pos().x() * 100.0 / qMax(1, width())));
}

void SimpleProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setRoundedClip(&painter);
    // Cut to whole pixels: 25 percent of 200 gives 50, and the background starts there.
    const int filled = int(width() * percent / 100.0);
    painter.fillRect(QRect(filled, 0, width() - filled, height()), UiColors::color(UiColor::Control));
    if (filled > 0)
        painter.fillRect(QRect(0, 0, filled, height()), UiColors::color(UiColor::Selected));
    if (!text.isEmpty())
        painter.drawText(rect().adjusted(0, -1, 0, 0), Qt::AlignCenter, text);
}
