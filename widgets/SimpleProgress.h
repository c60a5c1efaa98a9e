#pragma once

#include <QString>
#include <QWidget>

// A flat progress bar that reports clicks: left anywhere, right with the
// place as a percentage of the width. The owner sets percent and text and
// repaints; values beyond 0..100 are drawn as they are.
class SimpleProgress : public QWidget
{
    Q_OBJECT
public:
    explicit SimpleProgress(QWidget *parent = nullptr);

    double percent = 0.0;
    QString text;

signals:
    void clicked();
    void rightClicked(float percent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
