#pragma once

#include "widgets/ButtonWidget.h"

#include <QUuid>

// One entry of the snapshot selector's list: a 180 x 32 button captioned with
// the snapshot's name, with an "x" button at its right end when the snapshot
// may be deleted. GUI thread only.
class SnapshotUIItem : public ButtonWidget
{
    Q_OBJECT
public:
    static constexpr int ItemWidth = 180;
    static constexpr int ItemHeight = 32;
    static constexpr int DeleteSize = 24;

    SnapshotUIItem(const QString &name, const QUuid &id, bool deletable, QWidget *parent = nullptr);

    QUuid snapshotId() const { return m_snapshotId; }
    // Null for an entry that cannot be deleted.
    ButtonWidget *deleteButton() const { return m_deleteButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QUuid m_snapshotId;
    ButtonWidget *m_deleteButton = nullptr;
};
