#pragma once

#include "model/Parameter.h"

#include <QList>
#include <QString>

#include <functional>

class WarpOperation;

// The warp operations of one slice, in the order they are applied, held as the
// single parameter of its warp processor. The Parameter value is not used; the
// stored value is a framed block of the operations' class names and records.
//
// Reading also takes the record of the older grid-based warping, which it
// drops, telling the operator once per process (never in a headless agent load
// or on a network slave: see setOldFormatNoticeAllowed).
//
// GUI thread only.
class WarpMatrixParameter : public Parameter
{
    Q_OBJECT

public:
    WarpMatrixParameter();
    ~WarpMatrixParameter() override;

    // The list is owned: the warp tool appends the operations it makes.
    QList<WarpOperation *> &operations() { return m_operations; }
    const QList<WarpOperation *> &operations() const { return m_operations; }
    // Deletes and removes the operation at index; nothing for an index out of range.
    void removeOperation(int index);

    void save(QDataStream &stream) const override;
    // Reads a value of the current format version.
    void load(QDataStream &stream) override;
    // Appends the stored operations (the list is not cleared first).
    void load(QDataStream &stream, quint32 version);

    // Shows the one-time notice about dropped old warping data (title, text).
    // The default shows a modal warning box when a widget application runs.
    using NoticeHook = std::function<void(const QString &title, const QString &text)>;
    static NoticeHook setOldFormatNoticeHook(NoticeHook hook);
    // Whether this process may show that notice at all: start-up installs one
    // that answers false in the headless agent load and on a network slave.
    // Without one the notice is allowed.
    using NoticeAllowed = std::function<bool()>;
    static NoticeAllowed setOldFormatNoticeAllowed(NoticeAllowed allowed);
    // What start-up installs: never in a headless agent load, and not while
    // isNetworkSlave answers true (asked at each notice; empty counts as false).
    static NoticeAllowed startupNoticePolicy(bool headlessAgentLoad, std::function<bool()> isNetworkSlave);

    static const char *oldFormatTitle();
    static const char *oldFormatText();

private:
    void loadOperations(QDataStream &stream, quint32 version);
    void skipOldGrid(QDataStream &stream);

    QList<WarpOperation *> m_operations;
};
