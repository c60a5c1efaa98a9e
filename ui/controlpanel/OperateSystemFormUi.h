#pragma once

class QAction;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace Ui {

// The control-system panel's widgets with their object names, in layout
// order: the "Mapping" tab (map buttons, address tree, the keyboard and MIDI
// editor tabs, the detail fields) and the "Settings" tab (MIDI inputs, OSC
// input port), and the actions of the tree. retranslateUi sets every text
// (context "OperateSystemForm").
class OperateSystemForm
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout_3;
    QTabWidget *tabWidgetMain;

    QWidget *tabMapping;
    QVBoxLayout *verticalLayout_4;
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout_2;
    QPushButton *pushButtonSaveApp;
    QPushButton *pushButtonLoadApp;
    QPushButton *pushButtonLoadDef;
    QToolButton *toolButtonClear;
    QHBoxLayout *horizontalLayout;
    QTreeWidget *treeWidget;
    QTabWidget *tabWidgetMapItems;
    QWidget *tabWidgetPageKeys;
    QVBoxLayout *verticalLayout_2;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QVBoxLayout *verticalLayout_5;
    QWidget *tabWidgetMidi;
    QVBoxLayout *verticalLayout_7;
    QScrollArea *scrollArea_2;
    QWidget *scrollAreaWidgetContentsMidiMaps;
    QVBoxLayout *verticalLayout_midiMap;
    QFormLayout *formLayout_2;
    QLabel *label;
    QLineEdit *lineEditAddress;
    QLabel *label_2;
    QComboBox *comboBoxAliases;
    QLabel *label_3;
    QTextEdit *textEditDescription;

    QWidget *tabMidiSettings;
    QVBoxLayout *verticalLayout_6;
    QGroupBox *groupBox;
    QVBoxLayout *verticalLayout_9;
    QHBoxLayout *horizontalLayout_4;
    QLabel *label_4;
    QPushButton *pushButtonMidiRefresh;
    QListWidget *listWidgetMIDIInput;
    QHBoxLayout *horizontalLayout_3;
    QGroupBox *groupBox_2;
    QHBoxLayout *horizontalLayout_5;
    QLabel *label_5;
    QSpinBox *spinBoxOSCInputPort;

    QAction *actionCollapse_all;
    QAction *actionExpand_all;
    QAction *actionClear_assignments;
    QAction *actionUse_assignments_only_here;
    QAction *actionClear_assignments_Midi;
    QAction *actionUse_assignments_only_here_2;
};

} // namespace Ui
