/*
 * Builds the widgets of the panel in one pass and leaves them in the public pointers of
 * Ui::OperateSystemForm. setupUi creates widgets, layouts and actions without texts and ends with
 * retranslateUi, which writes the texts into them; that half makes no widgets, so it can run again
 * by itself after a language change, but not before setupUi. The two editor tabs come out as
 * columns holding just a spacer, to be filled with rows while the panel is in use. Ownership is
 * Qt's: a widget ends up below the form through its parent argument, addTab or setWidget. No
 * signal is connected here.
 */
#include "ui/controlpanel/OperateSystemFormUi.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Ui {

namespace {

// Passing the parent to the constructor installs the layout on that widget, and a widget takes
// only one such layout. So this is for the outer layout of a widget; nested layouts are made
// without a parent and get theirs from addLayout.
QVBoxLayout *vbox(QWidget *parent, const char *name)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setObjectName(QLatin1String(name));
    return layout;
}

// One editor tab of the mapping: a scroll area whose contents end in a
// spacer, before which the assignment rows are inserted.
void buildEditorTab(QWidget *tab, QVBoxLayout *&tabLayout, const char *tabLayoutName, QScrollArea *&area,
                    const char *areaName, QWidget *&contents, const char *contentsName, QVBoxLayout *&rows,
                    const char *rowsName)
{
    // The reference parameters are outputs: they are the form's member pointers, set here, so both
    // editor tabs share this code and still have members of their own.
    tab->setAutoFillBackground(true);
    tabLayout = vbox(tab, tabLayoutName);
    tabLayout->setSpacing(4);
    tabLayout->setContentsMargins(0, 4, 0, 0);
    area = new QScrollArea(tab);
    area->setObjectName(QLatin1String(areaName));
    // The contents follow the size of the viewport, so rows use the full width of the tab and the
    // spacer has spare height to take up.
    area->setWidgetResizable(true);
    contents = new QWidget();
    contents->setObjectName(QLatin1String(contentsName));
    rows = vbox(contents, rowsName);
    rows->setSpacing(2);
    rows->setContentsMargins(4, 4, 0, 0);
    // Pushes the rows to the top and has to stay the last item, since rows are inserted in front
    // of the last item and not appended.
    rows->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Called after the layout is installed on contents, as the scroll area needs it to size the
    // widget. It also takes ownership, which is why contents was made without a parent.
    area->setWidget(contents);
    tabLayout->addWidget(area);
}

} // namespace

// Expects a form that has no layout yet and is meant to run once for it: a second run would make a
// second set of widgets and could not install another outer layout.
void OperateSystemForm::setupUi(QWidget *form)
{
    // A name the caller has already given is kept, so style sheets or lookups that use it go on
    // working.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("OperateSystemForm"));
    form->resize(882, 665);

    verticalLayout_3 = vbox(form, "verticalLayout_3");
    verticalLayout_3->setContentsMargins(8, 8, 8, 8);
    tabWidgetMain = new QTabWidget(form);
    tabWidgetMain->setObjectName(QStringLiteral("tabWidgetMain"));
    tabWidgetMain->setAutoFillBackground(false);
    tabWidgetMain->setUsesScrollButtons(false);

    // --- "Mapping"
    tabMapping = new QWidget();
    tabMapping->setObjectName(QStringLiteral("tabMapping"));
    tabMapping->setAutoFillBackground(true);
    verticalLayout_4 = vbox(tabMapping, "verticalLayout_4");
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(8);
    // A margin of -1 means not set: in a layout nested in another one it counts as 0, while a
    // layout installed on a widget takes the default of the style.
    verticalLayout->setContentsMargins(0, 0, 0, -1);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(-1, 8, -1, 0);
    // The buttons get tabMapping as parent at once, because horizontalLayout_2 is not yet part of
    // a widget's layout and could not give them one. The lambda copies the pointer, so it has to
    // come after tabMapping is made.
    auto mapButton = [tab = tabMapping](const char *name) {
        auto *button = new QPushButton(tab);
        button->setObjectName(QLatin1String(name));
        button->setMinimumHeight(46);
        return button;
    };
    pushButtonSaveApp = mapButton("pushButtonSaveApp");
    pushButtonLoadApp = mapButton("pushButtonLoadApp");
    pushButtonLoadDef = mapButton("pushButtonLoadDef");
    toolButtonClear = new QToolButton(tabMapping);
    toolButtonClear->setObjectName(QStringLiteral("toolButtonClear"));
    toolButtonClear->setMinimumSize(120, 46);
    // A press opens the button's menu at once and does not trigger an action of the button itself.
    // The menu is not attached here.
    toolButtonClear->setPopupMode(QToolButton::InstantPopup);
    toolButtonClear->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolButtonClear->setAutoRaise(false);
    toolButtonClear->setArrowType(Qt::DownArrow);
    // The casts give the braced list a single element type, which QPushButton and QToolButton
    // pointers do not have in common. The list order is the order from left to right.
    for (QWidget *button : {static_cast<QWidget *>(pushButtonSaveApp), static_cast<QWidget *>(pushButtonLoadApp),
                            static_cast<QWidget *>(pushButtonLoadDef), static_cast<QWidget *>(toolButtonClear)})
        horizontalLayout_2->addWidget(button);
    verticalLayout->addLayout(horizontalLayout_2);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(8);
    horizontalLayout->setContentsMargins(-1, 2, -1, -1);
    treeWidget = new QTreeWidget(tabMapping);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setColumnCount(3);
    // A right click shows the actions added to the tree itself. The actions made further down have
    // the form as parent, which alone does not put them into this menu; that takes
    // treeWidget->addAction.
    treeWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
    treeWidget->setFrameShape(QFrame::NoFrame);
    treeWidget->setFrameShadow(QFrame::Plain);
    treeWidget->setLineWidth(0);
    treeWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    treeWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeWidget->setDropIndicatorShown(false);
    treeWidget->setIconSize(QSize(16, 16));
    // The view takes one row's height for all of them, which speeds up a large tree but requires
    // that no row is made taller than the others.
    treeWidget->setUniformRowHeights(true);
    // With sorting on, an item can land elsewhere than where it was inserted and can move when its
    // text changes, so code that fills the tree should hold item pointers and not row numbers.
    treeWidget->setSortingEnabled(true);
    treeWidget->setAllColumnsShowFocus(true);
    // The viewport paints the area behind the rows, so the role is set there and not on the tree;
    // the rows then lie on the window colour.
    treeWidget->viewport()->setBackgroundRole(QPalette::Window);
    treeWidget->setAutoFillBackground(false);
    QHeaderView *header = treeWidget->header();
    header->setDefaultSectionSize(32);
    header->setCascadingSectionResizes(true);
    // Otherwise the last column, MIDI, which holds just a small icon, would take all the spare
    // width.
    header->setStretchLastSection(false);
    horizontalLayout->addWidget(treeWidget);

    tabWidgetMapItems = new QTabWidget(tabMapping);
    tabWidgetMapItems->setObjectName(QStringLiteral("tabWidgetMapItems"));
    tabWidgetMapItems->setMinimumWidth(250);
    tabWidgetMapItems->setMaximumWidth(700);
    tabWidgetPageKeys = new QWidget();
    tabWidgetPageKeys->setObjectName(QStringLiteral("tabWidgetPageKeys"));
    buildEditorTab(tabWidgetPageKeys, verticalLayout_2, "verticalLayout_2", scrollArea, "scrollArea",
                   scrollAreaWidgetContents, "scrollAreaWidgetContents", verticalLayout_5, "verticalLayout_5");
    // The title stays empty here; retranslateUi finds the tab by its page and sets it.
    tabWidgetMapItems->addTab(tabWidgetPageKeys, QString());
    tabWidgetMidi = new QWidget();
    tabWidgetMidi->setObjectName(QStringLiteral("tabWidgetMidi"));
    buildEditorTab(tabWidgetMidi, verticalLayout_7, "verticalLayout_7", scrollArea_2, "scrollArea_2",
                   scrollAreaWidgetContentsMidiMaps, "scrollAreaWidgetContentsMidiMaps", verticalLayout_midiMap,
                   "verticalLayout_midiMap");
    tabWidgetMapItems->addTab(tabWidgetMidi, QString());
    horizontalLayout->addWidget(tabWidgetMapItems);
    // Tree and editors share the width equally until the editors reach their maximum of 700. With
    // 1608 pixels, 1600 remain after the spacing of 8: half would be 800, so the editors stop at
    // 700 and the tree gets 900.
    horizontalLayout->setStretch(0, 1);
    horizontalLayout->setStretch(1, 1);
    // The form layout below is added with stretch 0, so extra height goes to the tree and the
    // editors, not to the detail fields.
    verticalLayout->addLayout(horizontalLayout, 100);

    formLayout_2 = new QFormLayout();
    formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
    formLayout_2->setVerticalSpacing(2);
    formLayout_2->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(tabMapping);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lineEditAddress = new QLineEdit(tabMapping);
    lineEditAddress->setObjectName(QStringLiteral("lineEditAddress"));
    lineEditAddress->setReadOnly(true);
    formLayout_2->addRow(label, lineEditAddress);
    label_2 = new QLabel(tabMapping);
    label_2->setObjectName(QStringLiteral("label_2"));
    comboBoxAliases = new QComboBox(tabMapping);
    comboBoxAliases->setObjectName(QStringLiteral("comboBoxAliases"));
    formLayout_2->addRow(label_2, comboBoxAliases);
    label_3 = new QLabel(tabMapping);
    label_3->setObjectName(QStringLiteral("label_3"));
    textEditDescription = new QTextEdit(tabMapping);
    textEditDescription->setObjectName(QStringLiteral("textEditDescription"));
    textEditDescription->setFixedHeight(160);
    // The description changes with the selection, and text set by code needs no undo history.
    textEditDescription->setUndoRedoEnabled(false);
    textEditDescription->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                 | Qt::LinksAccessibleByMouse | Qt::TextEditable);
    formLayout_2->addRow(label_3, textEditDescription);
    verticalLayout->addLayout(formLayout_2);
    verticalLayout_4->addLayout(verticalLayout);
    tabWidgetMain->addTab(tabMapping, QString());

    // --- "Settings"
    tabMidiSettings = new QWidget();
    tabMidiSettings->setObjectName(QStringLiteral("tabMidiSettings"));
    tabMidiSettings->setAutoFillBackground(true);
    verticalLayout_6 = vbox(tabMidiSettings, "verticalLayout_6");
    verticalLayout_6->setSpacing(8);
    // Only the top margin is fixed; the -1 sides come from the style, as this layout is installed
    // on the tab itself.
    verticalLayout_6->setContentsMargins(-1, 8, -1, -1);

    groupBox = new QGroupBox(tabMidiSettings);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    verticalLayout_9 = vbox(groupBox, "verticalLayout_9");
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    label_4 = new QLabel(groupBox);
    label_4->setObjectName(QStringLiteral("label_4"));
    horizontalLayout_4->addWidget(label_4);
    pushButtonMidiRefresh = new QPushButton(groupBox);
    pushButtonMidiRefresh->setObjectName(QStringLiteral("pushButtonMidiRefresh"));
    pushButtonMidiRefresh->setMinimumSize(80, 32);
    pushButtonMidiRefresh->setMaximumWidth(80);
    horizontalLayout_4->addWidget(pushButtonMidiRefresh);
    horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_9->addLayout(horizontalLayout_4);
    listWidgetMIDIInput = new QListWidget(groupBox);
    listWidgetMIDIInput->setObjectName(QStringLiteral("listWidgetMIDIInput"));
    listWidgetMIDIInput->setMaximumSize(400, 400);
    listWidgetMIDIInput->setFrameShape(QFrame::Box);
    listWidgetMIDIInput->setFrameShadow(QFrame::Plain);
    listWidgetMIDIInput->setLineWidth(1);
    listWidgetMIDIInput->setSelectionMode(QAbstractItemView::NoSelection);
    listWidgetMIDIInput->viewport()->setBackgroundRole(QPalette::Window);
    listWidgetMIDIInput->setAutoFillBackground(true);
    verticalLayout_9->addWidget(listWidgetMIDIInput);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    verticalLayout_9->addLayout(horizontalLayout_3);
    verticalLayout_6->addWidget(groupBox);

    groupBox_2 = new QGroupBox(tabMidiSettings);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    horizontalLayout_5 = new QHBoxLayout(groupBox_2);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    label_5 = new QLabel(groupBox_2);
    label_5->setObjectName(QStringLiteral("label_5"));
    horizontalLayout_5->addWidget(label_5);
    spinBoxOSCInputPort = new QSpinBox(groupBox_2);
    spinBoxOSCInputPort->setObjectName(QStringLiteral("spinBoxOSCInputPort"));
    spinBoxOSCInputPort->setMinimumSize(60, 32);
    // The range of a 16-bit port number. It must be set before the value: a new spin box ends at
    // 99, and 7555 would be cut down to that.
    spinBoxOSCInputPort->setRange(0, 65535);
    spinBoxOSCInputPort->setValue(7555);
    horizontalLayout_5->addWidget(spinBoxOSCInputPort);
    horizontalLayout_5->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_6->addWidget(groupBox_2);
    // Takes the height left over, so the two group boxes stay together at the top of the tab.
    verticalLayout_6->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabWidgetMain->addTab(tabMidiSettings, QString());

    verticalLayout_3->addWidget(tabWidgetMain);

    // The form owns the actions, so they live as long as it does, whichever menus they are added
    // to.
    auto action = [form](const char *name) {
        auto *a = new QAction(form);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actionCollapse_all = action("actionCollapse_all");
    actionExpand_all = action("actionExpand_all");
    actionClear_assignments = action("actionClear_assignments");
    actionUse_assignments_only_here = action("actionUse_assignments_only_here");
    actionClear_assignments_Midi = action("actionClear_assignments_Midi");
    actionUse_assignments_only_here_2 = action("actionUse_assignments_only_here_2");

    // Has to come after the last widget and action is made, since it uses their pointers
    // unchecked, and after the addTab calls, since it looks the tabs up by page.
    retranslateUi(form);
    tabWidgetMain->setCurrentIndex(0);
    tabWidgetMapItems->setCurrentIndex(0);
}

void OperateSystemForm::retranslateUi(QWidget *form)
{
    // The context must stay equal to the class name of the form: tr() in the form's own code uses
    // that name, so both find their texts under one context in the translation files.
    auto tr = [](const char *text) { return QCoreApplication::translate("OperateSystemForm", text); };
    form->setWindowTitle(tr("Form"));
    pushButtonSaveApp->setText(tr("Save as Default map"));
    pushButtonLoadApp->setText(tr("Load Default map"));
    pushButtonLoadDef->setText(tr("Load Factory map"));
    toolButtonClear->setText(tr("Clear map..."));
    QTreeWidgetItem *headerItem = treeWidget->headerItem();
    // The column numbers are shared with the code that sets the icons: 1 is the key column there
    // and 2 the MIDI column.
    headerItem->setText(0, tr("Address"));
    headerItem->setText(1, tr("Key"));
    headerItem->setText(2, tr("MIDI"));
    // Looking the index up by page keeps each title with its page if the order of the tabs
    // changes.
    tabWidgetMapItems->setTabText(tabWidgetMapItems->indexOf(tabWidgetPageKeys), tr("Keyboard"));
    tabWidgetMapItems->setTabText(tabWidgetMapItems->indexOf(tabWidgetMidi), tr("MIDI"));
    label->setText(tr("Address:"));
    label_2->setText(tr("Aliases:"));
    label_3->setText(tr("Description:"));
    tabWidgetMain->setTabText(tabWidgetMain->indexOf(tabMapping), tr("Mapping"));
    groupBox->setTitle(tr("MIDI"));
    label_4->setText(tr("Input devices:"));
    pushButtonMidiRefresh->setText(tr("Refresh"));
    groupBox_2->setTitle(tr("OSC"));
    label_5->setText(tr("Input port:"));
    tabWidgetMain->setTabText(tabWidgetMain->indexOf(tabMidiSettings), tr("Settings"));
    actionCollapse_all->setText(tr("Collapse all"));
    actionExpand_all->setText(tr("Expand all"));
    actionClear_assignments->setText(tr("Clear Keyboard assignments"));
    // The space at the end belongs to the source text by which a translation is found; without it,
    // existing translations of this entry would no longer match.
    actionUse_assignments_only_here->setText(tr("Remove all duplicate Key assignments "));
    actionUse_assignments_only_here->setToolTip(tr("Remove all duplicate Key assignments "));
    actionClear_assignments_Midi->setText(tr("Clear MIDI assignments"));
    actionUse_assignments_only_here_2->setText(tr("Remove all duplicate MIDI assignments "));
    actionUse_assignments_only_here_2->setToolTip(tr("Remove all duplicate MIDI assignments "));
}

} // namespace Ui
