/*
 * Ties an editor to its parameter through an entry in the parameter's m_widgets, made on
 * construction and removed by detachParameter or the destructor, whichever comes first. It also
 * settles where an open edit lands: the one hook shared by the editors, or a QPointer fallback,
 * supplies a finder, and editTarget runs that finder before it considers the bound parameter.
 */
#include "model/IParameterWidget.h"

#include "model/Parameter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

IParameterWidget::FinderHook &finderHook()
{
    static IParameterWidget::FinderHook hook;
    return hook;
}

} // namespace

IParameterWidget::FinderHook IParameterWidget::setFinderHook(FinderHook hook)
{
    FinderHook previous = std::move(finderHook());
    finderHook() = std::move(hook);
    return previous;
}

IParameterWidget::ParameterFinder IParameterWidget::finderFor(Parameter *parameter)
{
    if (!parameter)
        return {};
    // A hook that returns an empty finder is treated like no hook: control falls through to the
    // QPointer finder below.
    if (const FinderHook &hook = finderHook()) {
        if (ParameterFinder find = hook(parameter))
            return find;
    }
    // The QPointer turns null by itself when the parameter is destroyed, so the finder may outlive
    // the parameter and then returns null.
    return [kept = QPointer<Parameter>(parameter)](QString *gone) -> Parameter * {
        if (!kept && gone)
            *gone = QCoreApplication::translate("IParameterWidget", "the item the parameter belonged to is gone");
        return kept.data();
    };
}

Parameter *IParameterWidget::editTarget(QString *gone) const
{
    // The finder comes first even when the editor is detached, because an undo may have put a new
    // object in the parameter's place.
    if (m_editFinder)
        return m_editFinder(gone);
    if (!m_detached && m_parameter)
        return m_parameter;
    if (gone)
        *gone = QCoreApplication::translate("IParameterWidget", "the item the parameter belonged to is gone");
    return nullptr;
}

IParameterWidget::IParameterWidget(QWidget *parentKey, Parameter *parameter)
    : m_parameter(parameter)
    , m_parentKey(parentKey)
{
    if (m_parameter)
        m_parameter->m_widgets.insert(m_parentKey, this);
}

IParameterWidget::~IParameterWidget()
{
    if (!m_detached)
        unregister();
}

void IParameterWidget::unregister()
{
    if (!m_parameter)
        return;
    // Another editor may have replaced this one under the same key since.
    auto it = m_parameter->m_widgets.find(m_parentKey);
    if (it != m_parameter->m_widgets.end() && it.value() == this)
        m_parameter->m_widgets.erase(it);
}

QWidget *IParameterWidget::widget()
{
    return dynamic_cast<QWidget *>(this);
}

void IParameterWidget::setReadOnly(bool readOnly)
{
    if (QWidget *w = widget())
        w->setEnabled(!readOnly);
}

bool IParameterWidget::isReadOnly()
{
    QWidget *w = widget();
    return w && !w->isEnabled();
}

void IParameterWidget::setVisible(bool visible)
{
    if (QWidget *w = widget())
        w->setVisible(visible);
}

bool IParameterWidget::isHidden()
{
    QWidget *w = widget();
    return !w || w->isHidden();
}

void IParameterWidget::detachParameter()
{
    // unregister needs m_parameter, so it runs before the pointer is cleared.
    unregister();
    m_detached = true;
    m_parameter = nullptr;
}
