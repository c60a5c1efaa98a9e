#pragma once

#include <QWidget>

class WorkContext;

// The list of the project's slices and groups beside the canvas. An empty
// panel of its final width until its rows are built.
class ProjectExplorer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PanelWidth = 242;

    explicit ProjectExplorer(WorkContext *context, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_context(context)
    {
        setObjectName(QStringLiteral("ProjectExplorer"));
        setFixedWidth(PanelWidth);
    }

    WorkContext *context() const { return m_context; }

private:
    WorkContext *m_context;
};
