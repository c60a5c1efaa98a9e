#pragma once

#include <QWidget>

class WorkContext;

// The row of the project's snapshots above the canvas. An empty row until
// its buttons are built.
class SnapshotSelector : public QWidget
{
    Q_OBJECT
public:
    explicit SnapshotSelector(WorkContext *context, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_context(context)
    {
        setObjectName(QStringLiteral("SnapshotSelector"));
        setMinimumHeight(46);
    }

    WorkContext *context() const { return m_context; }

private:
    WorkContext *m_context;
};
