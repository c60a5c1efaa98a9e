#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

class KorboNetworkController;
class ProjectSync;
class Project;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class WorkContext;

// "Network control": puts this node on the network and takes it off, names
// it, picks the interface and master or slave mode, and lists every program
// node and observer heard. On a master each row carries the buttons that
// attach, detach and take over slaves, push the project to a slave and send
// the observer program on that node's machine its commands (start, restart
// and stop the program, restart or power off the machine, install a
// package). It also wakes the offline saved slaves and edits the instance
// ids.
//
// Everything runs on the GUI thread. The panel never holds the controller's
// tables: each refresh works on copies and rebuilds every row; the row
// buttons keep only the ids they act on, so a refresh (the controller's
// networkChanged, queued, or a change of the live mode) never leaves a button
// pointing at something gone. Top-level window, made once by
// WorkContext::showNetworkSettings; it goes with its work context.
class NetworkSettingsForm : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkSettingsForm(WorkContext *context, QWidget *parent = nullptr);
    ~NetworkSettingsForm() override;

    // How "Refresh" and a renamed node hand the project to one node. The
    // project sync installs it where it is made; while it is not installed or
    // the work context holds no project sync, nothing goes on the wire.
    using ProjectDataSender = std::function<void(ProjectSync *sync, const QUuid &node)>;
    static void setProjectDataSender(ProjectDataSender sender);

    // The chosen installation package (file name without folder, and bytes).
    QString updateFileName() const { return m_updateFileName; }
    QByteArray updateData() const { return m_updateData; }

    // Row operations, bound to the ids of a row.
    void flashNode(const QUuid &node);
    void renameNode(const QUuid &node, const QString &name);
    void sendUpdatePackage(const QUuid &observer);
    void setUpdateFile(const QString &path);
    void fillInterfaceList();
    // Says, above the table, which other instances use this instance's id
    // and how to give one of them another (hidden while there is none).
    void showSameIdNote();
    // Says what this node did with a project that holds no settings of its
    // own but another node's (hidden otherwise).
    void showIdentityNote();

    // The largest package file the panel takes: its message (name and bytes)
    // must fit what a receiver of chunked transfers accepts.
    static qint64 maxUpdateFileBytes(const QString &fileName);

public slots:
    void refreshTable();
    void on_checkBoxEnable_toggled(bool checked);
    void on_lineEditName_editingFinished();
    void on_radioButtonMaster_toggled(bool checked);
    void on_pushButtonWakeUpLan_clicked();
    void on_checkBoxAutoSendWOL_clicked();
    void on_pushButtonBrowseUpdate_clicked();
    void on_pushButton_clicked();

private:
    struct Row;

    void buildForm();
    void setUpTable();
    // The rows in their order, and the observer heard at each address.
    QList<Row> assembleRows(QHash<quint32, QUuid> &observers) const;
    void fillRow(int index, const Row &row, const QHash<quint32, QUuid> &observers, bool master, bool live);
    QWidget *makeActionCell(const Row &row, const QUuid &observer, bool live);
    void updateModeLabel(bool master);
    void sendCommand(const QUuid &target, quint16 code, const QByteArray &payload = QByteArray());
    void sendProjectData(const QUuid &node);
    Project *project() const;

    QPointer<WorkContext> m_context;
    KorboNetworkController *m_network = nullptr;
    QByteArray m_updateData;
    QString m_updateFileName;

    QCheckBox *m_checkBoxEnable = nullptr;
    QLineEdit *m_lineEditName = nullptr;
    QComboBox *m_comboBoxIPaddr = nullptr;
    QPushButton *m_pushButtonId = nullptr;
    QLabel *m_labelMode = nullptr;
    QLabel *m_labelSameId = nullptr;
    QLabel *m_labelIdentity = nullptr;
    QRadioButton *m_radioButtonSlave = nullptr;
    QRadioButton *m_radioButtonMaster = nullptr;
    QPushButton *m_pushButtonWakeUpLan = nullptr;
    QCheckBox *m_checkBoxAutoSendWOL = nullptr;
    QLineEdit *m_lineEditUpdateFile = nullptr;
    QPushButton *m_pushButtonBrowseUpdate = nullptr;
    QTableWidget *m_tableWidget = nullptr;
};
