#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

// One of the left panel's parameter lists (input side, output side, other
// settings of the current element). For now it only holds its quick
// positioning view at the top; the parameter editors join it later.
class ParametersView : public QWidget
{
    Q_OBJECT
public:
    explicit ParametersView(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(2);
        m_layout->addStretch(1);
    }

    // Inserted above the parameters.
    void setQuickSetView(QWidget *view)
    {
        m_quickSet = view;
        m_layout->insertWidget(0, view);
    }
    QWidget *quickSetView() const { return m_quickSet; }

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_quickSet;
};
