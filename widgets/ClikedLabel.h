/*
 * Turns a mouse press, whichever button and before its release, into a parameterless signal.
 */
#pragma once

#include <QLabel>

// A label that reports presses.
class ClikedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClikedLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
