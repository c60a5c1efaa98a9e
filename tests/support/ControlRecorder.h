#pragma once

#include "control/OperateModule.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

// A control module that records every run of its addresses (address and
// arguments), for tests that drive addresses from OSC, keys or MIDI.
class ControlRecorder : public OperateModule
{
public:
    explicit ControlRecorder(WorkContext *context, QList<ControlArgKind> argKinds = {})
        : OperateModule(context)
        , m_argKinds(std::move(argKinds))
    {
    }
    void add(const QString &address)
    {
        addOperatedItem(address, m_argKinds,
                        [this, address](const QVariantList &args) { runs.append({address, args}); }, QString());
    }
    QList<QPair<QString, QVariantList>> runs;

private:
    QList<ControlArgKind> m_argKinds;
};
