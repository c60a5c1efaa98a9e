#pragma once

#include "model/Parameter.h"

#include <QStringList>

// A choice among named cases; the value is the index of the chosen case.
// Its type is always TYPE_SELECTOR.
class SelectorParameter : public Parameter
{
    Q_OBJECT
public:
    SelectorParameter(const QString &name, bool visible, int defaultCase, const QStringList &cases,
                      ChangeCallback onChange);

    int type() const override;
    // The name of the chosen case, "Unknow" for an index outside the cases.
    QString toString() const override;
    // Help line listing the cases ("<b>i</b> [0-Once (stop), 1-To the next, ]").
    virtual QString casesOscHelp(const QString &sub) const;

    QStringList cases() const { return m_cases; }
    // Replaces the cases and emits caseListChanged(); the value is kept.
    void setCases(const QStringList &cases);

signals:
    void caseListChanged();

private:
    QStringList m_cases;
};
