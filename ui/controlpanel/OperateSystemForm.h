#pragma once

#include "control/ControlArgKind.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class OSCPort;
class OperatedItem;
class QListWidgetItem;
class QModelIndex;
class QTreeWidgetItem;
class WorkContext;
struct KeyEditorRow;
struct MidiEditorRow;
struct lot;

namespace Ui {
class OperateSystemForm;
}

// The control-system panel: every control address of the running program as
// a tree of address segments, the detail of the selected operation and the
// editors of its keyboard and MIDI assignments; a second tab with the MIDI input
// devices and the OSC input port. It keeps no data of its own: the maps
// belong to the key manager and the MIDI controller, the addresses to the
// control-system controller, the port to the work context.
//
// Made once by the work context on the first request and kept for the run;
// it outlives the main window and its OSC port, so the port is looked up in
// the work context at each use. GUI thread only.
class OperateSystemForm : public QWidget
{
    Q_OBJECT
public:
    explicit OperateSystemForm(WorkContext *context, QWidget *parent = nullptr);
    ~OperateSystemForm() override;

    Ui::OperateSystemForm *form() const { return ui; }
    // The rows of the keyboard tab, in order; the add-new row is last.
    const QList<KeyEditorRow *> &keyEditorRows() const { return keyRows; }
    bool isCapturingKey() const { return captureRow != nullptr; }
    // The groups of the MIDI tab, in order; the add-new group is last.
    const QList<MidiEditorRow *> &midiEditorRows() const { return midiRows; }
    bool isLearningMidi() const { return learnHash != 0; }

protected slots:
    void generateTree();
    void currentChanged(QTreeWidgetItem *current, QTreeWidgetItem *old);
    void startKeyCapture(KeyEditorRow *row);
    void unsetKey(KeyEditorRow *row);
    void paramValueChanged(KeyEditorRow *row);
    void startMidiCapture(MidiEditorRow *row);
    // The end of a MIDI learn: the controller learned hashItem for addr, or
    // the pending learn is cancelled (its own group's hash).
    void stopMidiCapture(const QString &addr, uint hashItem);
    void deleteMidiMap(MidiEditorRow *row);

private slots:
    void on_pushButtonSaveApp_clicked();
    void on_pushButtonLoadApp_clicked();
    void on_pushButtonLoadDef_clicked();
    void midiInputActiveChanged(QListWidgetItem *item);
    void on_pushButtonMidiRefresh_clicked();
    void on_actionCollapse_all_triggered();
    void on_actionExpand_all_triggered();
    void on_actionClear_assignments_triggered();
    void on_actionUse_assignments_only_here_triggered();
    void on_actionClear_assignments_Midi_triggered();
    void on_treeWidget_expanded(const QModelIndex &index);
    void on_treeWidget_collapsed(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void connectWidgets();
    void createClearMenu();
    OperatedItem *currentOperatedItem() const;
    void clearEditors();
    void showEditors(OperatedItem *item);
    // Drops the rows and builds those of the current operation again, so the
    // rows show the maps as they are now.
    void rebuildEditors();
    bool buildKeyEditors(OperatedItem *item);
    void addKeyValueEditor(KeyEditorRow *row, const QVariant &value);
    QVariant rowValue(const KeyEditorRow *row) const;
    void setCurrentRowIcon(int column, const QString &path);
    void restoreExpansion();
    void restoreLevel(const QModelIndex &parent);
    void fillMidiInputs();
    bool buildMidiEditors(OperatedItem *item);
    // The row and the operation of an address in the current tree, or null.
    lot *nodeOfAddress(const QString &address) const;
    // Column 2 of every operation's row shows whether its address has MIDI
    // assignments (a learned message may have moved from another address).
    void refreshMidiIcons();

    // MIDI learn. endMidiLearn leaves the learn without touching the groups
    // or the records; cancelMidiLearn ends it as a click on a learn button
    // does.
    void endMidiLearn();
    void cancelMidiLearn();

    // Key capture. endKeyCapture leaves the capture without touching the
    // rows; cancelKeyCapture also shows the rows again.
    bool capturing() const;
    void endKeyCapture();
    void cancelKeyCapture();

    // The OSC input port, looked up in the work context.
    OSCPort *inputPort() const;
    void followInputPort();
    void applyPortBox();

    WorkContext *context;
    lot *root = nullptr;
    QList<KeyEditorRow *> keyRows;
    // One of keyRows while a key is captured; the capture always ends before
    // its row is freed.
    KeyEditorRow *captureRow = nullptr;
    int capturedKey = 0;
    int capturedModifiers = 0;
    QList<MidiEditorRow *> midiRows;
    // The group being learned: its hash, all bits set for a new assignment,
    // 0 when no learn is pending. The address and argument kinds are those of
    // the operation the learn started for, kept with it: the selection may
    // change before the learned message comes back.
    uint learnHash = 0;
    QString m_learnAddress;
    QList<ControlArgKind> m_learnKinds;
    QStringList expandedKeys;
    Ui::OperateSystemForm *ui;

    // The port whose changes the spin box follows.
    QPointer<OSCPort> m_followedPort;
};
