#pragma once

#include <QRectF>
#include <QWidget>

class WorkContext;

// The quick positioning panel at the top of the input and output parameter
// lists: it announces a rectangle to fit the selection into (initRect) and a
// number of quarter turns (orientationRect). An empty panel until its
// buttons are built.
class RectQuickSetView : public QWidget
{
    Q_OBJECT
public:
    explicit RectQuickSetView(WorkContext *context, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_context(context)
    {
        setObjectName(QStringLiteral("RectQuickSetView"));
    }

    WorkContext *context() const { return m_context; }

signals:
    void initRect(QRectF rect);
    void orientationRect(int quarterTurns);

private:
    WorkContext *m_context;
};
