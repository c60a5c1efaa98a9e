#include "widgets/ParametersView.h"

#include "model/IParameterWidget.h"
#include "model/Parameter.h"
#include "widgets/SlideBox.h"

#include <QVBoxLayout>

namespace {
constexpr int ContentStretch = 1000;
constexpr int EndStretch = 100;
constexpr int GroupGap = 2;
} // namespace

ParametersView::ParametersView(QWidget *parent)
    : QWidget(parent)
    , m_tracker(new QObject(this))
{
    m_outerLayout = new QVBoxLayout(this);
    m_outerLayout->setSpacing(0);
    m_outerLayout->setContentsMargins(2, 0, 2, 0);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 4, 0, 0);
    m_contentLayout->setSpacing(4);
    m_outerLayout->addLayout(m_contentLayout, ContentStretch);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
}

ParametersView::~ParametersView()
{
    // The kept widgets die with the view after its table: they must not
    // reach it on their way out.
    delete m_tracker;
    m_tracker = nullptr;
    clearLayout(m_contentLayout, true);
}

void ParametersView::setQuickSetView(QWidget *view)
{
    m_quickSetView = view;
    m_outerLayout->insertWidget(0, view);
    view->setEnabled(!m_readOnly);
}

QList<Parameter *> ParametersView::parameters() const
{
    QList<Parameter *> alive;
    for (const QPointer<Parameter> &p : m_parameters) {
        if (p)
            alive << p.data();
    }
    return alive;
}

void ParametersView::keep(QWidget *widget, IParameterWidget *editor)
{
    if (!m_editors.contains(widget)) {
        // Whoever deletes a kept widget (its group box, its parent), the
        // table must not keep a dangling key.
        connect(widget, &QObject::destroyed, m_tracker, [this, widget] { m_editors.remove(widget); });
    }
    m_editors.insert(widget, editor);
}

void ParametersView::clearLayout(QBoxLayout *layout, bool deleteAll)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (!deleteAll && m_groupLayouts.contains(w)) {
                dropGroupBox(w);
            } else if (!deleteAll && m_editors.contains(w)) {
                w->hide();
            } else {
                w->disconnect();
                w->deleteLater();
            }
        } else if (auto *nested = qobject_cast<QBoxLayout *>(item->layout())) {
            clearLayout(nested, deleteAll);
        }
        delete item;
    }
}

void ParametersView::dropGroupBox(QWidget *box)
{
    // Group boxes are made new at every fill; the editors inside the old one
    // go back to the view, hidden, so that the box's deletion spares them.
    if (QBoxLayout *inner = m_groupLayouts.take(box)) {
        while (QLayoutItem *item = inner->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->setParent(this);
            }
            delete item;
        }
    }
    box->hide();
    m_editors.remove(box);
    box->deleteLater();
}

QList<ParametersView::HeldEdit> ParametersView::holdOpenEdits(const QList<Parameter *> &parameters)
{
    QList<IParameterWidget *> open;
    for (IParameterWidget *editor : std::as_const(m_editors)) {
        if (editor && editor->hasOpenEdit() && !open.contains(editor))
            open << editor;
    }
    QList<HeldEdit> held;
    for (IParameterWidget *editor : open) {
        // The parameter now at the edit's place: the editor's own, or the
        // one an undo made anew there.
        Parameter *target = editor->editTarget();
        if (target && parameters.contains(target))
            held.append({target, editor->holdOpenEdit()});
        else
            editor->finishOpenEdit();
    }
    return held;
}

void ParametersView::setParameters(const QList<Parameter *> &parameters, bool readOnly)
{
    // Before the editors are hidden: the focus they lose would end the edit.
    const QList<HeldEdit> held = holdOpenEdits(parameters);
    setUpdatesEnabled(false);
    m_parameters.clear();
    clearLayout(m_contentLayout, false);
    m_groupBoxes.clear();

    m_readOnly = readOnly;
    if (m_quickSetView)
        m_quickSetView->setEnabled(!readOnly);
    for (Parameter *p : parameters)
        m_parameters << QPointer<Parameter>(p);

    int placed = 0;
    QBoxLayout *group = nullptr;
    for (Parameter *p : parameters) {
        if (!p)
            continue;
        IParameterWidget *editor = p->createWidget(this);
        if (!editor)
            continue;
        if (p->startsGroup()) {
            auto *container = new QWidget(this);
            container->setBackgroundRole(QPalette::Window);
            container->setAutoFillBackground(true);
            auto *containerLayout = new QVBoxLayout(container);
            containerLayout->setContentsMargins(4, 4, 4, 4);
            containerLayout->setSpacing(4);
            auto *box = new SlideBox(this, container, p->groupCaption(), !p->groupCollapsed());
            // The box opened or closed: its opening parameter remembers it for
            // the next fill. A destroyed one is not touched.
            connect(box, &SlideBox::toggledBox, this, [opener = QPointer<Parameter>(p)] {
                if (opener)
                    opener->setGroupCollapsed(!opener->groupCollapsed());
            });
            keep(box, editor);
            m_groupLayouts.insert(box, containerLayout);
            m_groupBoxes << box;
            if (placed > 0)
                m_contentLayout->addSpacing(GroupGap);
            m_contentLayout->addWidget(box);
            group = containerLayout;
        }
        editor->setReadOnly(p->isReadOnly() || m_readOnly);
        ++placed;
        QWidget *w = editor->widget();
        w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        keep(w, editor);
        (group ? group : m_contentLayout)->addWidget(w);
        w->setVisible(p->isVisible());
    }
    m_contentLayout->addStretch(EndStretch);
    purgeDetached();

    m_contentLayout->update();
    setUpdatesEnabled(true);
    if (QWidget *parent = parentWidget())
        parent->update();
    // The keys go on into the editor that takes the edit over: it must be in
    // sight before the next key arrives.
    for (const HeldEdit &edit : held) {
        if (IParameterWidget *editor = edit.target ? edit.target->widgets().value(this) : nullptr) {
            showNow(editor->widget());
            editor->resumeEdit(edit.typed);
        }
    }
}

void ParametersView::showNow(QWidget *widget)
{
    QList<QWidget *> chain;
    for (QWidget *w = widget; w && w != this; w = w->parentWidget())
        chain.prepend(w);
    for (QWidget *w : std::as_const(chain)) {
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return;
        w->setVisible(true);
    }
}

void ParametersView::purgeDetached()
{
    const QList<QWidget *> widgets = m_editors.keys();
    for (QWidget *w : widgets) {
        IParameterWidget *editor = m_editors.value(w);
        if (editor && editor->isDetached()) {
            m_editors.remove(w);
            w->deleteLater();
        }
    }
}
