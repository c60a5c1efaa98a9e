#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QVBoxLayout>
#include <QWidget>

class IParameterWidget;
class Parameter;
class QBoxLayout;

// A vertical panel showing a list of Parameters as their editors, one under
// the other, with runs of them gathered into collapsible group boxes. The
// view creates no editor itself: every Parameter hands out its own editor for
// the view (Parameter::createWidget), so refilling with the same parameters
// shows the same editor objects again. Editors of parameters destroyed since
// are deleted at the next fill; the open or closed state of a group lives in
// the Parameter that opens it.
//
// A value being typed into one of the editors outlasts a fill that shows
// the parameter of its place again (an undo from the desk rebuilds every
// item and refills the panel behind the operator): the editor of that
// parameter, the same or a new one, takes the edit over with what was
// typed, and the keys go on into it. An edit whose parameter the fill no
// longer shows ends as the focus leaving would end it. GUI thread only.
class ParametersView : public QWidget
{
    Q_OBJECT
public:
    explicit ParametersView(QWidget *parent = nullptr);
    ~ParametersView() override;

    // Rebuilds the panel from the list; every editor is read-only when
    // readOnly is set, else only those of read-only parameters.
    void setParameters(const QList<Parameter *> &parameters, bool readOnly);
    // A panel shown above the parameters (the quick positioning of the
    // input and output lists), disabled while the view is read-only.
    void setQuickSetView(QWidget *view);
    QWidget *quickSetView() const { return m_quickSetView; }

    bool isReadOnly() const { return m_readOnly; }
    // The parameters of the last fill still alive, in order.
    QList<Parameter *> parameters() const;
    // The group boxes of the last fill, in order.
    QList<QWidget *> groupBoxes() const { return m_groupBoxes; }
    // Every widget kept for reuse (editors and the group boxes of the last fill).
    int keptWidgetCount() const { return m_editors.size(); }
    QVBoxLayout *contentLayout() const { return m_contentLayout; }

private:
    void clearLayout(QBoxLayout *layout, bool deleteAll);
    // Takes the editors out of an earlier fill's group box, then deletes it.
    void dropGroupBox(QWidget *box);
    void keep(QWidget *widget, IParameterWidget *editor);
    void purgeDetached();
    struct HeldEdit
    {
        QPointer<Parameter> target;
        QVariant typed;
    };
    // Before a fill of these parameters: the open edits it shows again are
    // held, the others ended.
    QList<HeldEdit> holdOpenEdits(const QList<Parameter *> &parameters);
    // Shows the widget and the boxes around it now, as the layout would a
    // moment later, unless one of them was hidden on purpose (a closed group).
    void showNow(QWidget *widget);

    QHash<QWidget *, IParameterWidget *> m_editors;
    // Context of the connections that keep m_editors free of dead widgets.
    QObject *m_tracker = nullptr;
    bool m_readOnly = false;
    QPointer<QWidget> m_quickSetView;
    QList<QPointer<Parameter>> m_parameters;
    QVBoxLayout *m_outerLayout = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QList<QWidget *> m_groupBoxes;
    // The layout inside each group box of the last fill.
    QHash<QWidget *, QBoxLayout *> m_groupLayouts;
};
