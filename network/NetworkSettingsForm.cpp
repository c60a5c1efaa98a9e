/*
 * Builds the network panel and turns its controls into project settings and messages to other
 * nodes. refreshTable() is the centre: controller signals and live mode changes lead to it, it
 * copies the project's settings into the top controls, and it rebuilds the node table from the
 * peers and saved slaves of the controller. Rows are plain copies, and the widgets made for them
 * keep node ids, so a click still names its node after the peer list has changed. Commands pass
 * through sendCommand(), project data through a sender function installed from outside, and the
 * update file is held in memory between its choice and its sending.
 */
#include "network/NetworkSettingsForm.h"

#include "app/FileDialogs.h"
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/ProjectProperties.h"
#include "network/KorboNetworkController.h"
#include "network/MachineIDDialog.h"
#include "network/NetworkCommand.h"
#include "network/ProjectSync.h"
#include "network/TableSortItem.h"
#include "widgets/ButtonWidget.h"
#include "widgets/CannotActNote.h"
#include "widgets/DeckHeaderWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace NetworkWire;

namespace {

// One sender shared by all panels of the process. It starts out empty, and sendProjectData() does
// nothing until setProjectDataSender() has filled it.
NetworkSettingsForm::ProjectDataSender &projectDataSender()
{
    static NetworkSettingsForm::ProjectDataSender sender;
    return sender;
}

const char notRunningTip[] = "KORBO Observer is not running";
const char notRunningTipDot[] = "KORBO Observer is not running.";

constexpr int NameColumnWidth = 200;
constexpr int RowHeight = 36;
constexpr int CellHeight = 30;
constexpr int ButtonMinWidth = 70;
// Three buttons of ButtonMinWidth and the two gaps of 2 between them: 3 * 70 + 2 * 2 = 214. Start
// slave thus takes the place that Refresh, Restart and Stop need at their minimum widths in other
// rows.
constexpr int StartSlaveMinWidth = 214;
// Sort keys of the row order: this node, then masters, then by address.
constexpr quint64 SelfKey = 0x1000000000ull;
// Both keys lie above the 32 bits of an address. The largest key of a master that is not this node
// is 0x200000000 + 0xFFFFFFFF = 0x2FFFFFFFF, still below SelfKey, so the three ranks cannot
// overlap.
constexpr quint64 MasterKey = 0x200000000ull;

// Made without an owner; the layout that receives it through addItem() deletes it.
QSpacerItem *expandingSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

// One table row: a copy of a peer's announce, or an offline saved slave
// (magic 0).
struct NetworkSettingsForm::Row
{
    // Zeroed by default, so a row built from a saved slave keeps magic 0 unless someone writes it.
    // live() depends on this.
    NetworkAnnounce announce{};
    quint32 address = 0;

    bool live() const { return announce.magic != 0; }
    QUuid id() const { return readUuid(announce.entityId); }
    QUuid masterId() const { return readUuid(announce.masterId); }
    QString name() const { return QString::fromLocal8Bit(readText(announce.nodeName, sizeof announce.nodeName)); }
    QString version() const { return QString::fromLocal8Bit(readText(announce.version, sizeof announce.version)); }
};

void NetworkSettingsForm::setProjectDataSender(ProjectDataSender sender)
{
    projectDataSender() = std::move(sender);
}

// buildForm() comes first because the steps after it use the widgets it makes. Notes and
// interfaces are also read once directly, since the controller may have raised their signals
// before this panel was connected.
NetworkSettingsForm::NetworkSettingsForm(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_network(KorboNetworkController::instance())
{
    buildForm();

    // Queued, so the table is rebuilt from the event loop and not inside the controller's emit. A
    // button's click handler calls the controller; a direct rebuild at that moment would delete
    // the button while its click is still being handled.
    connect(m_network, &KorboNetworkController::networkChanged, this, &NetworkSettingsForm::refreshTable,
            Qt::QueuedConnection);
    connect(m_network, &KorboNetworkController::availableNetworksChanged, this,
            &NetworkSettingsForm::fillInterfaceList, Qt::QueuedConnection);
    connect(m_network, &KorboNetworkController::sameIdHeard, this, &NetworkSettingsForm::showSameIdNote,
            Qt::QueuedConnection);
    connect(m_network, &KorboNetworkController::sameIdCleared, this, &NetworkSettingsForm::showSameIdNote,
            Qt::QueuedConnection);
    showSameIdNote();

    // Filled before the selection signal is connected, so showing the current interface does not
    // select it again.
    fillInterfaceList();
    connect(m_comboBoxIPaddr, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && index < m_network->interfaces().size())
            m_network->selectInterface(index);
    });

    setUpTable();

    // Only the project present now is connected. The lambda still asks project() again when it
    // runs, so it reads the name from whatever project the context holds at that time, or does
    // nothing when there is none.
    if (Project *p = project()) {
        connect(p, &Project::networkNameChanged, this, [this] {
            if (Project *current = project())
                m_lineEditName->setText(current->networkName());
        });
        connect(p, &Project::liveModeChanged, this, &NetworkSettingsForm::refreshTable);
    }
    // The panel reads its project through the work context: it goes with it.
    if (context)
        connect(context, &QObject::destroyed, this, &QObject::deleteLater);

    refreshTable();
}

NetworkSettingsForm::~NetworkSettingsForm() = default;

// Serves both the heard and the cleared signal: it reads the full list of notes each time, one per
// line, so it needs no memory of what was shown before.
void NetworkSettingsForm::showSameIdNote()
{
    const QStringList notes = m_network->sameIdNotes();
    m_labelSameId->setText(notes.join(QLatin1Char('\n')));
    m_labelSameId->setVisible(!notes.isEmpty());
}

void NetworkSettingsForm::showIdentityNote()
{
    // Each refresh comes through here and so does the signal itself, so the connection below is
    // made unique; otherwise every refresh would add one more call per signal.
    ProjectSync *sync = m_context ? m_context->projectSync() : nullptr;
    // The sync may be made after the panel: it is looked up on each refresh.
    if (sync)
        connect(sync, &ProjectSync::identityNoteChanged, this, &NetworkSettingsForm::showIdentityNote,
                Qt::UniqueConnection);
    const QString note = sync ? sync->identityNote() : QString();
    m_labelIdentity->setText(note);
    m_labelIdentity->setVisible(!note.isEmpty());
}

// May return null, without a context or with a context that has no project. Callers check the
// result each time and do not store it.
Project *NetworkSettingsForm::project() const
{
    return m_context ? m_context->project() : nullptr;
}

// Creates the widgets with neutral start values; the real ones are read from the project in
// refreshTable(). Signals are connected at the very end for that reason.
void NetworkSettingsForm::buildForm()
{
    setObjectName(QStringLiteral("NetworkSettingsForm"));
    resize(1433, 561);
    setWindowTitle(tr("Network control"));

    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(8);
    verticalLayout_2->setContentsMargins(8, 8, 8, 8);

    // First row: enabling, name, interface, ids, mode label.
    auto *horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(-1, 0, -1, -1);
    m_checkBoxEnable = new QCheckBox(tr("Run in the Network under the name:"), this);
    m_checkBoxEnable->setObjectName(QStringLiteral("checkBoxEnable"));
    horizontalLayout_2->addWidget(m_checkBoxEnable);
    m_lineEditName = new QLineEdit(this);
    m_lineEditName->setObjectName(QStringLiteral("lineEditName"));
    m_lineEditName->setMinimumHeight(46);
    m_lineEditName->setMaximumHeight(46);
    m_lineEditName->setMaxLength(64);
    m_lineEditName->setText(QStringLiteral("KorboNode1"));
    m_lineEditName->setCursorPosition(10);
    m_lineEditName->setCursorMoveStyle(Qt::LogicalMoveStyle);
    m_lineEditName->setClearButtonEnabled(false);
    horizontalLayout_2->addWidget(m_lineEditName);
    m_comboBoxIPaddr = new QComboBox(this);
    m_comboBoxIPaddr->setObjectName(QStringLiteral("comboBox_IPaddr"));
    m_comboBoxIPaddr->setMinimumHeight(46);
    m_comboBoxIPaddr->setMaximumHeight(46);
    horizontalLayout_2->addWidget(m_comboBoxIPaddr);
    m_pushButtonId = new QPushButton(tr("Instance's ID"), this);
    m_pushButtonId->setObjectName(QStringLiteral("pushButton"));
    m_pushButtonId->setMinimumHeight(46);
    horizontalLayout_2->addWidget(m_pushButtonId);
    horizontalLayout_2->addItem(expandingSpacer());
    m_labelMode = new QLabel(this);
    m_labelMode->setObjectName(QStringLiteral("labelMode"));
    m_labelMode->setTextFormat(Qt::PlainText);
    m_labelMode->setWordWrap(false);
    horizontalLayout_2->addWidget(m_labelMode);
    verticalLayout_2->addLayout(horizontalLayout_2);

    // Shown once another instance is heard with this instance's id.
    m_labelSameId = new QLabel(this);
    m_labelSameId->setObjectName(QStringLiteral("labelSameId"));
    m_labelSameId->setTextFormat(Qt::PlainText);
    m_labelSameId->setWordWrap(true);
    m_labelSameId->setStyleSheet(QStringLiteral("color: #e0a030;"));
    m_labelSameId->hide();
    verticalLayout_2->addWidget(m_labelSameId);

    // Shown when the project loaded holds another node's settings only.
    m_labelIdentity = new QLabel(this);
    m_labelIdentity->setObjectName(QStringLiteral("labelIdentity"));
    m_labelIdentity->setTextFormat(Qt::PlainText);
    m_labelIdentity->setWordWrap(true);
    m_labelIdentity->setStyleSheet(QStringLiteral("color: #e0a030;"));
    m_labelIdentity->hide();
    verticalLayout_2->addWidget(m_labelIdentity);

    // Second row: mode, wake-on-LAN, update package.
    auto *horizontalLayout_3 = new QHBoxLayout;
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(8);
    horizontalLayout_3->setContentsMargins(-1, 0, -1, -1);

    auto *groupBox_2 = new QGroupBox(tr("Mode:"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    groupBox_2->setFlat(false);
    groupBox_2->setCheckable(false);
    auto *horizontalLayout = new QHBoxLayout(groupBox_2);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(16);
    // The two radio buttons exclude each other because they share groupBox_2 as parent. Moving one
    // to another parent would let both be checked at once.
    m_radioButtonSlave = new QRadioButton(tr("Slave"), groupBox_2);
    m_radioButtonSlave->setObjectName(QStringLiteral("radioButtonSlave"));
    m_radioButtonSlave->setChecked(true);
    horizontalLayout->addWidget(m_radioButtonSlave);
    m_radioButtonMaster = new QRadioButton(tr("Master"), groupBox_2);
    m_radioButtonMaster->setObjectName(QStringLiteral("radioButtonMaster"));
    horizontalLayout->addWidget(m_radioButtonMaster);
    horizontalLayout->addItem(expandingSpacer());
    horizontalLayout_3->addWidget(groupBox_2, 1);

    auto *groupBox_3 = new QGroupBox(tr("Wakeup on LAN"), this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto *horizontalLayout_4 = new QHBoxLayout(groupBox_3);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    m_pushButtonWakeUpLan = new QPushButton(tr("Send WOL"), groupBox_3);
    m_pushButtonWakeUpLan->setObjectName(QStringLiteral("pushButtonWakeUpLan"));
    m_pushButtonWakeUpLan->setMinimumSize(120, 32);
    m_pushButtonWakeUpLan->setToolTip(QString());
    m_pushButtonWakeUpLan->setStatusTip(tr("Send WakeOnLAN magick packet to all offlines slaves."));
    horizontalLayout_4->addWidget(m_pushButtonWakeUpLan);
    m_checkBoxAutoSendWOL = new QCheckBox(tr("Auto-send WOL on the project startup."), groupBox_3);
    m_checkBoxAutoSendWOL->setObjectName(QStringLiteral("checkBoxAutoSendWOL"));
    horizontalLayout_4->addWidget(m_checkBoxAutoSendWOL);
    horizontalLayout_4->addItem(expandingSpacer());
    horizontalLayout_3->addWidget(groupBox_3, 2);

    auto *groupBox_4 = new QGroupBox(tr("Update"), this);
    groupBox_4->setObjectName(QStringLiteral("groupBox_4"));
    auto *horizontalLayout_5 = new QHBoxLayout(groupBox_4);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    auto *label = new QLabel(tr("Install file:"), groupBox_4);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout_5->addWidget(label);
    m_lineEditUpdateFile = new QLineEdit(groupBox_4);
    m_lineEditUpdateFile->setObjectName(QStringLiteral("lineEditUpdateFile"));
    m_lineEditUpdateFile->setReadOnly(true);
    m_lineEditUpdateFile->setMinimumSize(250, 32);
    horizontalLayout_5->addWidget(m_lineEditUpdateFile);
    m_pushButtonBrowseUpdate = new QPushButton(tr("Browse..."), groupBox_4);
    m_pushButtonBrowseUpdate->setObjectName(QStringLiteral("pushButtonBrowseUpdate"));
    m_pushButtonBrowseUpdate->setMinimumHeight(32);
    horizontalLayout_5->addWidget(m_pushButtonBrowseUpdate);
    horizontalLayout_5->addItem(expandingSpacer());
    horizontalLayout_3->addWidget(groupBox_4, 2);
    verticalLayout_2->addLayout(horizontalLayout_3);

    // The node table.
    auto *groupBox = new QGroupBox(tr("Network:"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_tableWidget = new QTableWidget(groupBox);
    m_tableWidget->setObjectName(QStringLiteral("tableWidget"));
    m_tableWidget->setFrameShape(QFrame::NoFrame);
    m_tableWidget->setAutoScroll(false);
    // Cells are not edited in place. Names are edited in the DeckHeaderWidget that fillRow() lays
    // over the first column.
    m_tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableWidget->setAlternatingRowColors(true);
    m_tableWidget->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableWidget->setSortingEnabled(true);
    // Hidden until refreshTable() has set column labels, which depend on the master or slave mode.
    m_tableWidget->horizontalHeader()->setVisible(false);
    m_tableWidget->verticalHeader()->setVisible(false);
    verticalLayout->addWidget(m_tableWidget);
    verticalLayout_2->addWidget(groupBox);

    // The slots named after their objects.
    connect(m_checkBoxEnable, &QCheckBox::toggled, this, &NetworkSettingsForm::on_checkBoxEnable_toggled);
    connect(m_lineEditName, &QLineEdit::editingFinished, this, &NetworkSettingsForm::on_lineEditName_editingFinished);
    // One connection covers both radio buttons: choosing Slave unchecks Master, which also raises
    // its toggled signal.
    connect(m_radioButtonMaster, &QRadioButton::toggled, this, &NetworkSettingsForm::on_radioButtonMaster_toggled);
    connect(m_pushButtonWakeUpLan, &QPushButton::clicked, this, &NetworkSettingsForm::on_pushButtonWakeUpLan_clicked);
    // clicked, unlike toggled, is not raised by setChecked(). Refreshing this box from the project
    // therefore does not write the setting back.
    connect(m_checkBoxAutoSendWOL, &QCheckBox::clicked, this, &NetworkSettingsForm::on_checkBoxAutoSendWOL_clicked);
    connect(m_pushButtonBrowseUpdate, &QPushButton::clicked, this,
            &NetworkSettingsForm::on_pushButtonBrowseUpdate_clicked);
    // m_pushButtonId has the plain object name pushButton, which is where the slot's bare name
    // comes from.
    connect(m_pushButtonId, &QPushButton::clicked, this, &NetworkSettingsForm::on_pushButton_clicked);
}

void NetworkSettingsForm::setUpTable()
{
    // Seven is the column count of the master's table; refreshTable() changes it to six when this
    // node is a slave.
    m_tableWidget->setColumnCount(7);
    m_tableWidget->viewport()->setBackgroundRole(QPalette::Window);
    m_tableWidget->viewport()->setAutoFillBackground(false);
    m_tableWidget->sortByColumn(0, m_tableWidget->horizontalHeader()->sortIndicatorOrder());
    QPalette palette = m_tableWidget->palette();
    // darker(120) divides the brightness by 1.2, so a value of 120 becomes 100. The brush is set
    // for the three colour groups so that alternate rows keep it when the window is inactive or
    // the table is disabled.
    const QBrush alternate(UiColors::color(UiColor::DarkControl).darker(120), Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::AlternateBase, alternate);
    m_tableWidget->setPalette(palette);
    m_tableWidget->viewport()->setPalette(palette);
}

void NetworkSettingsForm::fillInterfaceList()
{
    // Refilling is no choice of the user: the controller keeps its interface.
    const QSignalBlocker blocker(m_comboBoxIPaddr);
    m_comboBoxIPaddr->clear();
    // The entries are added in the order of interfaces(), because the box's index is later used as
    // an index into that list.
    const QList<NetworkInterfaceInfo> list = m_network->interfaces();
    const QHostAddress local = m_network->localAddress();
    int current = -1;
    for (int i = 0; i < list.size(); ++i) {
        m_comboBoxIPaddr->addItem(list[i].ip.toString() + QStringLiteral(" [") + list[i].hardwareAddress
                                  + QLatin1Char(']'));
        // The first match wins when two interfaces carry the same address.
        if (current < 0 && list[i].ip == local)
            current = i;
    }
    if (current >= 0)
        m_comboBoxIPaddr->setCurrentIndex(current);
}

// --- the table

QList<NetworkSettingsForm::Row> NetworkSettingsForm::assembleRows(QHash<quint32, QUuid> &observers) const
{
    // Saved slaves matter to a master only. On a slave node the hash stays empty, and the table
    // lists just the peers that were heard.
    const bool master = m_network->isMaster();
    QHash<QUuid, NetworkSlave> saved = master ? m_network->slaves() : QHash<QUuid, NetworkSlave>();
    const QHash<QUuid, NetworkPeer> peers = m_network->peers();
    const QUuid self = m_network->entityId();

    observers.clear();
    QHash<quint32, QUuid> programs;
    QList<Row> rows;
    for (auto it = peers.constBegin(); it != peers.constEnd(); ++it) {
        if (it->announce.roles & RoleObserver) {
            observers.insert(it->address, it->id());
            continue;
        }
        // What is left in saved after this loop was not heard as a program, so no slave is listed
        // both as a peer and as an offline entry.
        saved.remove(it->id());
        programs.insert(it->address, it->id());
        rows.append(Row{it->announce, it->address});
    }
    // Must follow the loop above, which completes the set of program addresses. An observer gets a
    // row of its own only where no program was heard at its address, which is the case Start slave
    // is for.
    for (auto it = observers.constBegin(); it != observers.constEnd(); ++it) {
        if (programs.contains(it.key()))
            continue;
        const auto peer = peers.constFind(it.value());
        if (peer != peers.constEnd())
            rows.append(Row{peer->announce, peer->address});
    }
    for (const NetworkSlave &slave : std::as_const(saved)) {
        // Entries marked connected are not offline, so they are skipped even when no peer was
        // found for them.
        if (slave.connected)
            continue;
        Row row;
        // The cut to 63 is made after the conversion and so counts bytes of the local encoding,
        // not characters.
        writeText(row.announce.nodeName, sizeof row.announce.nodeName, slave.displayText().toLocal8Bit().left(63));
        writeUuid(row.announce.entityId, slave.id);
        // A saved slave belongs to this master. Naming it here makes makeActionCell() offer Detach
        // for the offline row rather than Attach.
        writeUuid(row.announce.masterId, self);
        row.address = slave.address.toIPv4Address();
        rows.append(row);
    }

    auto key = [&self](const Row &row) {
        quint64 k = 0xFFFFFFFFull - row.address;
        if (row.id() == self)
            k += SelfKey;
        if (row.announce.roles & RoleMaster)
            k += MasterKey;
        return k;
    };
    // The peers come out of a QHash in no fixed order, so this gives the rows a repeatable order
    // by rank and address. Rows with equal keys, such as two programs at one address, keep the
    // order in which they were added.
    std::stable_sort(rows.begin(), rows.end(), [&key](const Row &a, const Row &b) { return key(a) > key(b); });
    return rows;
}

// Rebuilds everything on each call instead of updating single cells. Setting the top controls may
// raise their toggled signals, whose slots then write back the values just read from the project.
void NetworkSettingsForm::refreshTable()
{
    showIdentityNote();
    Project *p = project();
    // False without a project as well. The code after the early return may therefore use p without
    // another check.
    const bool enabled = p && p->isNetworkEnabled();
    if (p) {
        m_checkBoxEnable->setChecked(p->isNetworkEnabled());
        // A name being typed is the operator's until the edit ends; a
        // refresh brought by the network must not take it away.
        if (!m_lineEditName->isModified())
            m_lineEditName->setText(p->networkName());
        const bool masterMode = p->properties().boolValue(QStringLiteral("NETWORK_MASTER"), false);
        // Both buttons must be set. Qt ignores setChecked(false) on the checked button of an
        // exclusive pair, so going from Master to Slave happens in the second call, which checks
        // Slave and thereby unchecks Master.
        m_radioButtonMaster->setChecked(masterMode);
        m_radioButtonSlave->setChecked(!masterMode);
        m_checkBoxAutoSendWOL->setChecked(p->properties().boolValue(QStringLiteral("AUTO_SEND_WOL"), true));
    }

    // Read before clear(), which resets the current cell. Both are -1 when there was none, and
    // restoring that leaves no current cell again.
    const int currentRow = m_tableWidget->currentRow();
    const int currentColumn = m_tableWidget->currentColumn();
    // Stops repainting during the rebuild. Each way out of this method has to switch updates on
    // again, or the table would stay frozen on screen.
    m_tableWidget->setUpdatesEnabled(false);
    m_tableWidget->clear();

    // The table follows the mode the controller is in, while the radio buttons above show the
    // project's setting.
    const bool master = m_network->isMaster();
    const QStringList headers = master
        ? QStringList{tr("Server name"), tr("Status"), tr("Action"), tr("IP"), tr("OSC port"), tr("Version"),
                      tr("Message")}
        : QStringList{tr("Server name"), tr("Status"), tr("IP"), tr("OSC port"), tr("Version"), tr("Message")};
    // clear() removed the labels too, so they are set anew. The master has the extra Action column
    // at index 2, which moves IP and the columns after it one to the right; fillRow() relies on
    // the same layout.
    m_tableWidget->setColumnCount(headers.size());
    m_tableWidget->setHorizontalHeaderLabels(headers);
    m_tableWidget->horizontalHeader()->setVisible(true);
    m_tableWidget->setEnabled(enabled);
    m_labelMode->setVisible(enabled);

    if (!enabled) {
        // clear() keeps the number of rows, so they are removed explicitly.
        m_tableWidget->setRowCount(0);
        m_tableWidget->setUpdatesEnabled(true);
        m_tableWidget->repaint();
        return;
    }

    QHash<quint32, QUuid> observers;
    const QList<Row> rows = assembleRows(observers);
    // This is the project's live mode, which locks some buttons. It has nothing to do with
    // Row::live(), which tells whether a peer was heard.
    const bool live = p->option(Project::LiveMode);
    // With sorting on, setting an item in the sort column could move its row at once, and the next
    // cells for the same index would land in another node's row. Switching it on again below sorts
    // the finished table by the header's current column.
    m_tableWidget->setSortingEnabled(false);
    m_tableWidget->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        fillRow(i, rows[i], observers, master, live);

    QHeaderView *header = m_tableWidget->horizontalHeader();
    m_tableWidget->resizeColumnsToContents();
    // Fitted to contents first, then the name column is put back to its fixed start width,
    // whatever the names need.
    header->resizeSection(0, NameColumnWidth);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    m_tableWidget->setSortingEnabled(true);
    updateModeLabel(master);
    m_tableWidget->setCurrentCell(currentRow, currentColumn);
    m_tableWidget->setUpdatesEnabled(true);
}

// The index is valid for this call only, since sorting may move the row later. For that reason the
// handlers connected here capture the node's id and not the index.
void NetworkSettingsForm::fillRow(int index, const Row &row, const QHash<quint32, QUuid> &observers, bool master,
                                  bool live)
{
    const QUuid self = m_network->entityId();
    const QUuid id = row.id();
    const bool own = id == self;
    const bool observer = row.announce.roles & RoleObserver;
    const QString name = row.name();

    auto *nameItem = new TableSortItem;
    // The item carries the name as sort data, while the widget laid over the cell shows it and
    // takes the edits.
    nameItem->setData(TableSortItem::SortRole, name);
    m_tableWidget->setItem(index, 0, nameItem);
    auto *header = new DeckHeaderWidget(name);
    header->setFixedHeight(CellHeight);
    header->setHighlight(-1);
    header->setStatusTip(tr("The node name. Can be edited. Use mouse click to send a flash into the output."));
    // Flashing and renaming are thus offered for other program nodes, not for this node or an
    // observer.
    header->setEnabled(!observer && !own);
    connect(header, &DeckHeaderWidget::mouseClick, this, [this, id] { flashNode(id); });
    connect(header, &DeckHeaderWidget::textChanged, this, [this, id](const QString &text) { renameNode(id, text); });
    m_tableWidget->setCellWidget(index, 0, header);

    QString status;
    // The order of the tests decides: this node reads Current even when it is the master.
    if (own)
        status = tr("Current");
    else if (observer)
        status = tr("Observer");
    else if (row.announce.roles & RoleMaster)
        status = tr("Master");
    else
        status = tr("Slave");
    m_tableWidget->setItem(index, 1, new QTableWidgetItem(status));

    // The later columns are counted from here. OSC port, version and message are 4, 5 and 6 on a
    // master and 3, 4 and 5 on a slave.
    const int ipColumn = master ? 3 : 2;
    auto *ipItem = new TableSortItem(QHostAddress(row.address).toString());
    ipItem->setData(TableSortItem::SortRole, QVariant::fromValue<uint>(row.address));
    m_tableWidget->setItem(index, ipColumn, ipItem);

    // An offline saved slave has no announce to read, so these cells stay without items. A heard
    // peer with port 0 shows N/A instead.
    if (row.live()) {
        const quint16 osc = row.announce.oscPort;
        m_tableWidget->setItem(index, ipColumn + 1,
                               new QTableWidgetItem(osc == 0 ? tr("N/A") : QString::number(osc)));
        m_tableWidget->setItem(index, ipColumn + 2, new QTableWidgetItem(row.version()));
        m_tableWidget->setItem(index, ipColumn + 3, new QTableWidgetItem(QString()));
    }

    // Actions exist on a master, for nodes other than itself. value() yields a null id when no
    // observer was heard at the row's address, and the cell disables the buttons that need one.
    // For an observer's own row it yields that observer.
    if (master && !own)
        m_tableWidget->setCellWidget(index, 2, makeActionCell(row, observers.value(row.address), live));
    m_tableWidget->setRowHeight(index, RowHeight);
}

// Chooses the buttons by the row's role and its master. In live mode Detach, Re-Attach, Stop and
// Update are disabled, while Attach, Refresh, Restart and the two PC buttons do not depend on it.
// The cell has no parent here; setCellWidget() in fillRow() takes ownership.
QWidget *NetworkSettingsForm::makeActionCell(const Row &row, const QUuid &observer, bool live)
{
    auto *cell = new QWidget;
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // Appends to the layout, so the order of the calls below is the order on screen.
    auto button = [cell, layout](const QString &text, int minWidth = ButtonMinWidth) {
        auto *b = new ButtonWidget(cell, text);
        b->setFixedHeight(CellHeight);
        b->setMinimumWidth(minWidth);
        b->adjustFontSize(true);
        layout->addWidget(b);
        return b;
    };
    // Each button keeps the ids it acts on, never a row or a peer.
    const QUuid id = row.id();
    const QUuid self = m_network->entityId();
    const bool hasObserver = !observer.isNull();
    const bool isMasterRow = row.announce.roles & RoleMaster;
    const bool isObserverRow = row.announce.roles & RoleObserver;

    // Three cases by the master the row announces: none gives Attach, this node gives Detach,
    // another one gives Re-Attach. Masters and observers cannot be attached and get none of them.
    if (!isMasterRow && !isObserverRow) {
        const QUuid rowMaster = row.masterId();
        ButtonWidget *b;
        if (rowMaster.isNull()) {
            b = button(tr("Attach"));
            connect(b, &ButtonWidget::clicked, this, [this, id] { m_network->attachSlave(id); });
        } else if (rowMaster == self) {
            b = button(tr("Detach"));
            b->setEnabled(!live);
            connect(b, &ButtonWidget::clicked, this, [this, id] { m_network->detachSlave(id); });
        } else {
            // Taking a slave over from the master it follows is the
            // operator's explicit choice.
            b = button(tr("Re-Attach"));
            b->setEnabled(!live);
            connect(b, &ButtonWidget::clicked, this,
                    [this, id] { m_network->attachSlave(id, KorboNetworkController::AttachMode::TakeOver); });
        }
    }

    if (isObserverRow) {
        ButtonWidget *start = button(tr("Start slave"), StartSlaveMinWidth);
        start->setEnabled(hasObserver);
        connect(start, &ButtonWidget::clicked, this,
                [this, observer] { sendCommand(observer, CMD_OBSERVER_START); });
    } else {
        ButtonWidget *refresh = button(tr("Refresh"));
        // Both conditions are needed: an offline saved slave names this node as its master too,
        // but nothing is there to receive the data.
        refresh->setEnabled(row.masterId() == self && row.live());
        connect(refresh, &ButtonWidget::clicked, this, [this, id] { sendProjectData(id); });

        ButtonWidget *restart = button(tr("Restart"));
        // Restart and Stop are addressed to the observer at the row's address, not to the program
        // itself, so they are unavailable without one.
        restart->setEnabled(hasObserver);
        if (!hasObserver)
            restart->setStatusTip(tr(notRunningTip));
        connect(restart, &ButtonWidget::clicked, this,
                [this, observer] { sendCommand(observer, CMD_OBSERVER_RESTART); });

        ButtonWidget *stop = button(tr("Stop"));
        stop->setEnabled(hasObserver && !live);
        if (!hasObserver)
            stop->setStatusTip(tr(notRunningTip));
        connect(stop, &ButtonWidget::clicked, this, [this, observer] { sendCommand(observer, CMD_OBSERVER_STOP); });
    }

    layout->addSpacing(4);
    ButtonWidget *pcRestart = button(tr("PC Rst"));
    pcRestart->setEnabled(hasObserver);
    ButtonWidget *pcOff = button(tr("PC Off"));
    pcOff->setEnabled(hasObserver);
    if (!hasObserver) {
        pcRestart->setStatusTip(tr(notRunningTipDot));
        pcOff->setStatusTip(tr(notRunningTipDot));
    }
    connect(pcRestart, &ButtonWidget::clicked, this, [this, observer] { sendCommand(observer, CMD_PC_RESTART); });
    connect(pcOff, &ButtonWidget::clicked, this, [this, observer] { sendCommand(observer, CMD_PC_OFF); });

    layout->addSpacing(4);
    ButtonWidget *update = button(tr("Update"));
    update->setEnabled(hasObserver && !live);
    if (!hasObserver)
        update->setStatusTip(tr(notRunningTipDot));
    connect(update, &ButtonWidget::clicked, this, [this, observer] { sendUpdatePackage(observer); });
    return cell;
}

void NetworkSettingsForm::updateModeLabel(bool master)
{
    if (master) {
        // Counts the controller's saved slaves, including those that are offline at the moment.
        m_labelMode->setText(tr("The number of attached slaves: %1").arg(m_network->slaves().size()));
        return;
    }
    const QUuid attachedTo = m_network->masterId();
    if (attachedTo.isNull())
        m_labelMode->setText(tr("Not attached"));
    else
        m_labelMode->setText(tr("Attached to: %1").arg(m_network->peerName(attachedTo)));
}

// --- row operations

void NetworkSettingsForm::sendCommand(const QUuid &target, quint16 code, const QByteArray &payload)
{
    // A null target would be a broadcast to every program instance: the
    // panel's commands go to one node only.
    if (target.isNull())
        return;
    m_network->send(target, m_network->command(code), payload, false);
}

// Sent to the program itself, unlike the observer commands, so no observer is needed on that
// machine.
void NetworkSettingsForm::flashNode(const QUuid &node)
{
    sendCommand(node, CMD_FLASH);
}

// The name goes into the property group of that node, not of this one. It is stored before sending
// because the sender gets just the sync and the node id and is not told the name.
void NetworkSettingsForm::renameNode(const QUuid &node, const QString &name)
{
    if (Project *p = project())
        p->properties().group(node).values.insert(QStringLiteral("NETWORK_NAME"), name);
    sendProjectData(node);
}

// Quietly does nothing while there is no context, no sync or no installed sender.
void NetworkSettingsForm::sendProjectData(const QUuid &node)
{
    ProjectSync *sync = m_context ? m_context->projectSync() : nullptr;
    if (!sync || !projectDataSender())
        return;
    projectDataSender()(sync, node);
}

qint64 NetworkSettingsForm::maxUpdateFileBytes(const QString &fileName)
{
    // QDataStream framing: the name as a u32 length and UTF-16 characters,
    // the bytes after a u32 length.
    return qint64(KorboNetworkController::MaxIncomingTransferBytes) - 8 - 2 * qint64(fileName.size());
}

// Keeps m_updateFileName and m_updateData in step: a name remains only when the bytes held belong
// to it. The name is set early because the size limit depends on its length, and the failing ways
// out below take it back.
void NetworkSettingsForm::setUpdateFile(const QString &path)
{
    // Nothing chosen (a cancelled dialog) leaves no name, as at the start.
    if (path.isEmpty()) {
        // sendUpdatePackage() opens the file dialog again when the name is empty, even though the
        // earlier bytes are still held.
        m_updateFileName = QString();
        return;
    }
    // A file that is gone changes nothing: the name stays the one of the
    // bytes held, so a package never goes out under another file's name.
    if (!QFile::exists(path))
        return;
    m_updateFileName = QFileInfo(path).fileName();
    QFile file(path);
    const qint64 limit = maxUpdateFileBytes(m_updateFileName);
    // Checked before reading: a package too large to be sent is never read
    // whole into memory.
    if (file.size() > limit) {
        m_lineEditUpdateFile->setText(tr("The file is too large to send: %1 bytes (at most %2).")
                                          .arg(file.size())
                                          .arg(limit));
        m_updateFileName = QString(QLatin1String(""));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_lineEditUpdateFile->setText(tr("can't open file..."));
        m_updateFileName = QString(QLatin1String(""));
        return;
    }
    // One byte more than allowed tells a file that grew since it was measured.
    QByteArray data = file.read(limit + 1);
    // With a limit of 100 bytes, a file that grew to 150 after the size check yields 101 bytes
    // here and is refused. The error is tested as well, since a failed read may return fewer bytes
    // and would otherwise pass for a short file.
    if (file.error() != QFileDevice::NoError || data.size() > limit) {
        m_lineEditUpdateFile->setText(file.error() != QFileDevice::NoError
                                          ? tr("can't open file...")
                                          : tr("The file is too large to send: %1 bytes (at most %2).")
                                                .arg(data.size())
                                                .arg(limit));
        m_updateFileName = QString(QLatin1String(""));
        return;
    }
    // Replaced only after all checks, so a failed choice does not touch the bytes held before.
    m_updateData = data;
    qDebug().noquote() << "Set install file '" + m_updateFileName + "', size:" << m_updateData.size();
    m_lineEditUpdateFile->setText(m_updateFileName);
}

// Works from the bytes in memory, so one choice serves several observers, and a later change of
// the file on disk is not picked up until it is chosen again.
void NetworkSettingsForm::sendUpdatePackage(const QUuid &observer)
{
    if (m_updateFileName.isEmpty() || m_updateData.isEmpty())
        on_pushButtonBrowseUpdate_clicked();
    QByteArray package;
    {
        // The stream version is fixed so that the encoding does not change with the Qt version;
        // the reading side needs a matching one. maxUpdateFileBytes() counts exactly these two
        // fields, so adding or changing one means changing that sum too. The inner scope ends the
        // stream before the package is used.
        QDataStream out(&package, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        out << m_updateFileName << m_updateData;
    }
    sendCommand(observer, CMD_UPDATE_PACKAGE, package);
}

// --- top controls

void NetworkSettingsForm::on_checkBoxEnable_toggled(bool checked)
{
    qDebug() << "Enable Network toggled:" << int(checked);
    // Also reached when refreshTable() sets the box, and then it passes on the value the project
    // already has.
    if (Project *p = project())
        p->setNetworkEnabled(checked);
}

// Qt raises this on Enter and when the field loses focus. Clearing the modified flag ends the edit
// and lets refreshTable() write project names into the field again.
void NetworkSettingsForm::on_lineEditName_editingFinished()
{
    if (Project *p = project())
        p->setNetworkName(m_lineEditName->text());
    m_lineEditName->setModified(false);
}

// The argument is ignored and the button asked instead; the slot runs both when Master is checked
// and when it is unchecked.
void NetworkSettingsForm::on_radioButtonMaster_toggled(bool)
{
    if (Project *p = project())
        p->setNetworkMaster(m_radioButtonMaster->isChecked());
}

// Tells the user at the button why nothing can be done: network off, not a master, or no slave to
// wake. The button's own text is put into the message.
void NetworkSettingsForm::on_pushButtonWakeUpLan_clicked()
{
    const QString command = m_pushButtonWakeUpLan->text();
    if (!m_network->isEnabled()) {
        tellCannotAct(m_pushButtonWakeUpLan, tr("%1: the network is not enabled.").arg(command));
        return;
    }
    if (!m_network->isMaster()) {
        tellCannotAct(m_pushButtonWakeUpLan, tr("%1: only the master wakes its slaves.").arg(command));
        return;
    }
    const QHash<QUuid, NetworkSlave> saved = m_network->slaves();
    int woken = 0;
    for (const NetworkSlave &slave : saved) {
        if (!slave.connected) {
            // Sent as a broadcast because a machine that is switched off does not answer address
            // lookups, so a packet to its own IP might not be delivered. The count is of packets
            // requested, not of machines that woke up.
            m_network->wakeOnLan(slave.macText, QHostAddress::Broadcast);
            ++woken;
        }
    }
    if (woken == 0)
        tellCannotAct(m_pushButtonWakeUpLan, tr("%1: no saved slave is offline.").arg(command));
}

// The choice goes to two places: the project, from which refreshTable() reads it back, and the
// controller, which is told even without a project.
void NetworkSettingsForm::on_checkBoxAutoSendWOL_clicked()
{
    const bool on = m_checkBoxAutoSendWOL->isChecked();
    if (Project *p = project())
        p->properties().setValue(QStringLiteral("AUTO_SEND_WOL"), on);
    m_network->setAutoWakeOnLan(on);
}

// Runs on the button and also from sendUpdatePackage() when no file is held. The dialog is modal,
// so setUpdateFile() has finished when this returns.
void NetworkSettingsForm::on_pushButtonBrowseUpdate_clicked()
{
    const QString path =
        askOpenFileName(this, tr("Choice the KORBO 2 update file."), QString(), tr("MSI (*.msi)"));
    setUpdateFile(path);
}

void NetworkSettingsForm::on_pushButton_clicked()
{
    // The result is not needed, as run() stores the ids itself and nothing in this panel shows
    // them.
    MachineIDDialog::run(this);
}
