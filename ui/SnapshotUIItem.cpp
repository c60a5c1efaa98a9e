/*
 * Builds a fixed-size, left-aligned button that remembers which snapshot it stands for and, when
 * deletable, carries a small flat child button kept at its right end.
 */
#include "ui/SnapshotUIItem.h"

#include "widgets/IconStylizer.h"

#include <QResizeEvent>

namespace {

// Icon colour scheme of the delete mark.
constexpr int DeleteIconScheme = 3;
constexpr int DeleteTop = 4;

} // namespace

SnapshotUIItem::SnapshotUIItem(const QString &name, const QUuid &id, bool deletable, QWidget *parent)
    : ButtonWidget(name, parent, static_cast<IconStylizer *>(nullptr), nullptr, nullptr)
    , m_snapshotId(id)
{
    setObjectName(QStringLiteral("snapshotItem"));
    setFixedSize(ItemWidth, ItemHeight);
    textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (deletable) {
        m_deleteButton = new ButtonWidget(QString(), this,
                                          IconStylizer::get(QStringLiteral(":/img/images/x.png"), DeleteIconScheme),
                                          nullptr, nullptr);
        m_deleteButton->setObjectName(QStringLiteral("snapshotDelete"));
        m_deleteButton->flat = true;
        m_deleteButton->setMinimumSize(DeleteSize, DeleteSize);
        m_deleteButton->setMaximumSize(DeleteSize, DeleteSize);
        // setFixedSize has already given the entry its width, so the mark lands at x = 180 - 24 =
        // 156.
        m_deleteButton->move(width() - DeleteSize, DeleteTop);
    }
}

// Repeats the constructor's placement for the width now in force; an entry built without a mark
// has nothing to move.
void SnapshotUIItem::resizeEvent(QResizeEvent *event)
{
    ButtonWidget::resizeEvent(event);
    if (m_deleteButton)
        m_deleteButton->move(width() - DeleteSize, DeleteTop);
}
