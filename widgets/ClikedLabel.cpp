/*
 * Hands the press to QLabel first, then emits clicked without checking the button.
 */
#include "widgets/ClikedLabel.h"

ClikedLabel::ClikedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

void ClikedLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    emit clicked();
}
