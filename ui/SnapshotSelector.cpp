#include "ui/SnapshotSelector.h"

#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "network/KorboNetworkController.h"
#include "ui/SnapshotUIItem.h"
#include "widgets/CannotActNote.h"
#include "widgets/IconStylizer.h"
#include "widgets/LineEditWidget.h"
#include "widgets/PopupWindow.h"

#include <QResizeEvent>

namespace {

// The number of the next proposed name "Snapshot %1". Process-wide: every
// press of "+" takes one, whether or not a snapshot results.
int nextSnapshotNumber = 1;

constexpr int AddIconScheme = 0;
constexpr int NameEditLeft = 5;
constexpr int NameEditTop = 11;
constexpr int NameEditHeight = 24;
// The name field leaves the button's right end (the drop-down mark) free.
constexpr int NameEditInset = 22;

} // namespace

SnapshotSelector::SnapshotSelector(WorkContext *context, QWidget *parent)
    : PopupButtonWidget(QString(), {}, 1, parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("SnapshotSelector"));
    ProjectSnapshots *service = snapshots();
    setText(service ? service->currentSnapshotName() : QString());
    setFixedWidth(SelectorWidth);

    m_nameEdit = new LineEditWidget(QString(), this);
    m_nameEdit->setObjectName(QStringLiteral("snapshotNameEdit"));
    m_nameEdit->setFocusPolicy(Qt::WheelFocus);
    m_nameEdit->hide();
    connect(m_nameEdit, &LineEditWidget::cancelEdit, this, &SnapshotSelector::closeNameEdit);

    setText(service ? service->currentSnapshotName() : QString());
    textAlignment = Qt::AlignLeft | Qt::AlignVCenter;

    if (Project *project = context ? context->project() : nullptr)
        connect(project, &Project::snapshotChanged, this, &SnapshotSelector::fetchSnapshots);
    connect(KorboNetworkController::instance(), &KorboNetworkController::networkChanged, this,
            &SnapshotSelector::networkChanged, Qt::QueuedConnection);

    m_addButton = new ButtonWidget(QString(), this,
                                   IconStylizer::get(QStringLiteral(":/img/images/smallPlus.png"), AddIconScheme),
                                   nullptr, nullptr);
    m_addButton->setObjectName(QStringLiteral("snapshotAdd"));
    m_addButton->flat = true;
    m_addButton->setMinimumSize(AddButtonSize, AddButtonSize);
    m_addButton->setMaximumSize(AddButtonSize, AddButtonSize);
    connect(m_addButton, &ButtonWidget::clicked, this, &SnapshotSelector::addSnapshot);
    placeChildren();

    // The panel opens with the current entry focused.
    connect(this, &ButtonWidget::clicked, this, [this] {
        if (m_currentItem && popup()->isVisible())
            m_currentItem->setFocus(Qt::OtherFocusReason);
    });

    fetchSnapshots();
    // A network already on when the selector is made is shown at once.
    if (KorboNetworkController::instance()->isEnabled())
        networkChanged();
}

ProjectSnapshots *SnapshotSelector::snapshots() const
{
    return ProjectSnapshots::of(m_context ? m_context->project() : nullptr);
}

QList<SnapshotUIItem *> SnapshotSelector::entries() const
{
    QList<SnapshotUIItem *> list;
    for (QWidget *item : items()) {
        if (auto *entry = qobject_cast<SnapshotUIItem *>(item))
            list.append(entry);
    }
    return list;
}

void SnapshotSelector::placeChildren()
{
    m_nameEdit->setGeometry(NameEditLeft, NameEditTop, width() - NameEditInset, NameEditHeight);
    m_addButton->setGeometry(width() - AddButtonSize, 0, AddButtonSize, AddButtonSize);
}

void SnapshotSelector::resizeEvent(QResizeEvent *event)
{
    PopupButtonWidget::resizeEvent(event);
    placeChildren();
}

void SnapshotSelector::fetchSnapshots()
{
    if (m_fetching) {
        m_fetchAgain = true;
        return;
    }
    m_fetching = true;
    do {
        m_fetchAgain = false;
        rebuild();
    } while (m_fetchAgain);
    m_fetching = false;
}

void SnapshotSelector::rebuild()
{
    ProjectSnapshots *service = snapshots();
    Project *project = m_context ? m_context->project() : nullptr;
    const bool network = KorboNetworkController::instance()->isEnabled();
    const ProjectSnapshotMap visible = service ? service->visibleSnapshots() : ProjectSnapshotMap();
    const QUuid currentId = project ? project->currentSnapshotId() : QUuid();

    SnapshotUIItem *current = nullptr;
    QList<QWidget *> list;
    for (auto it = visible.cbegin(); it != visible.cend(); ++it) {
        const ProjectSnapshot &s = it.value();
        const QUuid id = it.key();
        QString caption = s.name;
        bool deletable = false;
        if (network) {
            // The project's own snapshots stay out; the null one stands for
            // this machine.
            if (s.nodeId.isNull() && !id.isNull())
                continue;
            if (id.isNull())
                caption = QStringLiteral("Local");
        } else {
            if (!s.nodeId.isNull())
                continue;
            deletable = !id.isNull();
        }
        auto *item = new SnapshotUIItem(caption, id, deletable);
        // Context this: a selector that is gone takes its connections along.
        connect(item, &ButtonWidget::clicked, this, [this, item] { snapshotChanged(item); });
        if (ButtonWidget *x = item->deleteButton()) {
            // Deleting rebuilds this list inside the click; the entry goes
            // with the deferred deletion of layoutItems.
            connect(x, &ButtonWidget::clicked, this, [this, id] {
                if (ProjectSnapshots *owner = snapshots())
                    owner->deleteSnapshot(id);
            });
        }
        list.append(item);
        if (id == currentId)
            current = item;
    }

    if (!current && !list.isEmpty()) {
        // The project switches to the null snapshot; its signal asks for a
        // rebuild, done when this one ends. A node whose own snapshot is
        // current (a slave switched off) keeps the mapping it shows as its
        // local one: the null snapshot holds what its master last had there.
        if (service) {
            if (!currentId.isNull() && currentId == KorboNetworkController::instance()->entityId())
                service->saveSnapshot(QUuid());
            service->selectSnapshot(QUuid());
        }
        current = static_cast<SnapshotUIItem *>(list.first());
    }
    m_currentItem = current;
    setItems(list);
    layoutItems();

    const QString name = service ? service->currentSnapshotName() : QString();
    setText(name);
    // An open name field keeps what the operator is typing.
    if (m_nameEdit->isHidden())
        m_nameEdit->setText(name);
}

void SnapshotSelector::snapshotChanged(SnapshotUIItem *item)
{
    // Entries live in the panel, not under the selector: a disabled
    // selector (a slave's) does not disable them.
    if (!item || !isEnabled())
        return;
    hidePopup();
    setText(item->text());
    if (ProjectSnapshots *service = snapshots())
        service->selectSnapshot(item->snapshotId());
}

void SnapshotSelector::addSnapshot()
{
    if (KorboNetworkController::instance()->isEnabled())
        return;
    Project *project = m_context ? m_context->project() : nullptr;
    m_nameProject = project;
    m_nameProjectId = project ? project->projectId() : QUuid();
    m_nameEdit->setText(QStringLiteral("Snapshot %1").arg(nextSnapshotNumber++));
    m_nameEdit->show();
    m_nameEdit->raise();
    m_nameEdit->setFocus(Qt::OtherFocusReason);
    m_nameEdit->selectAll();
    connect(m_nameEdit, &QLineEdit::editingFinished, this, &SnapshotSelector::addSnapshot2, Qt::UniqueConnection);
}

void SnapshotSelector::addSnapshot2()
{
    // Hiding the field takes its focus, which finishes editing once more.
    disconnect(m_nameEdit, &QLineEdit::editingFinished, this, &SnapshotSelector::addSnapshot2);
    const QString name = m_nameEdit->text().trimmed();
    Project *project = m_context ? m_context->project() : nullptr;
    if (!name.isEmpty() && !(project && project == m_nameProject && project->projectId() == m_nameProjectId)) {
        m_nameEdit->hide();
        tellCannotAct(this, tr("New snapshot \"%1\": the project was replaced before the name was confirmed; no "
                               "snapshot was made.")
                                .arg(name));
        return;
    }
    ProjectSnapshots *service = snapshots();
    if (service && !name.isEmpty()) {
        if (!service->hasSnapshotNamed(name))
            service->addSnapshot(name, QUuid::createUuid(), QUuid());
        else
            tellCannotAct(this, tr("New snapshot: a snapshot named \"%1\" already exists.").arg(name));
    }
    m_nameEdit->hide();
}

void SnapshotSelector::closeNameEdit()
{
    disconnect(m_nameEdit, &QLineEdit::editingFinished, this, &SnapshotSelector::addSnapshot2);
    m_nameEdit->hide();
}

void SnapshotSelector::networkChanged()
{
    KorboNetworkController *network = KorboNetworkController::instance();
    if (network->isEnabled()) {
        setEnabled(network->isMaster());
        // An open panel would let a slave choose all the same.
        if (!isEnabled())
            hidePopup();
        closeNameEdit();
        m_nameEdit->setEnabled(false);
        m_addButton->hide();
        setStatusTip(tr("The selector of remote slaves in the network."));
    } else {
        setEnabled(true);
        m_nameEdit->setEnabled(true);
        m_addButton->show();
        setStatusTip(tr("The selector of mapping configuration snapshots. Push 'plus' button to create new snapshot."));
    }
    fetchSnapshots();
}
