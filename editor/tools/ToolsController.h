#pragma once

#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>

class BaseTool;
class Canvas;
class Project;
class QHBoxLayout;
class QKeyEvent;
class QPainter;
class ToolsPanelWidget;
class WorkContext;

// The editor's tools: creates them with their buttons in the tool bar, keeps
// the current tool (the Select tool is the fallback whenever the current one
// is hidden by a mode change, unusable for the current item, or after a load),
// shows each button in the modes of its tool and enables it for the current
// item, fills the tool, input and output parameter views, and passes every
// painting and input event of the canvas to the current tool's agent.
//
// Created by the main window with the tool bar as its parent; deletes the
// tools when it goes. GUI thread only: the canvas's focusChanged arrives
// queued, every other connection is direct, inside the canvas's handlers.
class ToolsController : public QObject
{
    Q_OBJECT
public:
    ToolsController(WorkContext *context, ToolsPanelWidget *toolBar, QHBoxLayout *settingsBar,
                    ParametersView *toolView, ParametersView *inputView, ParametersView *outputView);
    ~ToolsController() override;

    // Creates the tools in button order, makes the Select tool current and
    // clicks its button. Once, right after construction.
    void createTools();
    void addTool(BaseTool *tool);
    void setCurrentTool(BaseTool *tool);
    // After a project load: with resetModes the output map and slice mode;
    // then the Select tool unless it is current.
    void selectMoveTool(bool resetModes);
    // Clicks the Select tool's button unless that tool is current.
    void fallBackToMoveTool();

    WorkContext *workContext() const { return m_workContext; }
    Canvas *canvas() const;
    Project *project() const;
    ToolsPanelWidget *toolBar() const { return m_toolBar; }
    QHBoxLayout *settingsBar() const { return m_settingsBar; }
    int groupId() const { return m_groupId; }
    BaseTool *currentTool() const { return m_currentTool; }
    BaseTool *moveTool() const { return m_moveTool; }
    ParametersView *toolParametersView() const { return m_toolParametersView; }
    ParametersView *inputParametersView() const { return m_inputParametersView; }
    ParametersView *outputParametersView() const { return m_outputParametersView; }
    ButtonWidget *button(BaseTool *tool) const { return m_buttons.value(tool).data(); }
    // The tools in button order.
    QList<BaseTool *> tools() const { return m_tools; }
    BaseTool *toolById(const QString &id) const;

signals:
    void currentToolChanged();

public slots:
    void focusChanged();
    void projectToolModeChanged(bool unused);
    void prepare();
    void paintDownLayer(QPainter *painter);
    void paintTopLayer(QPainter *painter);
    void keyPressEventTopLayer(QKeyEvent *event, bool *acquire);
    void keyReleaseEventTopLayer(QKeyEvent *event, bool *acquire);
    void mousePressEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire);
    void mouseDblPressEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire);
    void mouseMoveEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire);
    void mouseDragEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire);
    void mouseReleaseEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire);
    void mouseWheelEventTopLayer(int value, Qt::MouseButtons button, bool *acquire);

private slots:
    void onProjectChanged();

private:
    void refreshCanvas();

    WorkContext *m_workContext;
    ToolsPanelWidget *m_toolBar;
    int m_groupId = -1;
    QHBoxLayout *m_settingsBar;
    BaseTool *m_currentTool = nullptr;
    BaseTool *m_moveTool = nullptr;
    QPointer<ParametersView> m_toolParametersView;
    QPointer<ParametersView> m_inputParametersView;
    QPointer<ParametersView> m_outputParametersView;
    QMap<BaseTool *, QPointer<ButtonWidget>> m_buttons; // the buttons belong to the tool bar
    QList<BaseTool *> m_tools; // owned
    QPointer<Canvas> m_canvas;
    QPointer<Project> m_project;
    // An agent took the last press: the drag that follows is its gesture,
    // whatever it does with each step.
    bool m_pressTaken = false;
};
