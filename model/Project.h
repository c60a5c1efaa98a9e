#pragma once

#include "app/ProjectAccess.h"
#include "model/ElementHost.h"
#include "model/ProjectHooks.h"
#include "model/ProjectProperties.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QPointF>
#include <QRecursiveMutex>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>

class Area;
class MapPrimitive;
class QDataStream;
class QTimer;
class QFileDevice;
class WorkContext;

// A mark that a tool puts over the outputs; drawn with the output overlay.
struct OverlayGfxItem
{
    int kind = 0;
    QPointF a;
    QPointF b;
    QColor color;
};

// The document: owns every slice and group by id, keeps their display order,
// the current item and the selection, the output target size, the view
// options and the project properties, and writes and reads itself as a
// project body (Project_File.cpp). The undo history, the snapshots, the
// autosave file, the sources block and the network controller attach
// through hooks().
//
// Everything runs in the GUI thread. The output loop reads the items under
// the WorkContext's render lock and renders no frame while busy() is set;
// adding, deleting and clearing items and the update pass take that lock.
class Project : public QObject, public ProjectAccess, public ElementHost
{
    Q_OBJECT
    Q_PROPERTY(bool inputMode READ inputMode WRITE setInputMode NOTIFY inputModeChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString loadedFileName READ loadedFileName WRITE setLoadedFileName NOTIFY loadedFileNameChanged)

public:
    // Format version written by this program (2.3.0).
    static constexpr quint32 FormatVersion = 131840;
    // From here each primitive record is preceded by its i16 object type.
    static constexpr quint32 TypeWordVersion = 0x20003;
    static constexpr int FileHeaderSize = 28;
    static constexpr int ManyPrimitivesThreshold = 100;

    // Body modes of store().
    enum StoreMode { StoreFull = 0, StoreHistory = 1 };
    // Bits of restore()'s flags.
    enum RestoreFlag {
        KeepHeader = 1,     // element-id counter and options stay; the target size is read
        SkipSources = 2,    // the body holds no sources block
        SkipProperties = 4, // the body holds no properties block
        NoLoadSignals = 8,  // restoreFromBytes emits no load signals
        HistoryRestore = 15,
    };
    // The sixteen option bits of the file header.
    enum Option : quint32 {
        AllowOutside = 0x0001,
        AlwaysOnTop = 0x0002,
        SoloEdit = 0x0004,
        GuideHalves = 0x0008,
        GuideThirds = 0x0010,
        GuideQuarters = 0x0020,
        ReservedOption = 0x0040, // kept as read, no other use
        ShowMouse = 0x0080,
        ShowVertices = 0x0100,
        ShowGrid = 0x0200,
        ShowLabels = 0x0400,
        HighlightSlices = 0x0800,
        ShowSliceContent = 0x1000,
        ShowInfo = 0x2000,
        LiveMode = 0x4000,
        OutputOverlay = 0x8000, // always on here; ignored when reading
    };
    static constexpr quint32 DefaultOptions =
        AlwaysOnTop | ShowMouse | ShowVertices | ShowLabels | ShowSliceContent | ShowInfo | OutputOverlay;

    // Network controller calls, installed once for the process (the
    // controller is one per process); empty entries are skipped.
    static ProjectHooks &processHooks();
    // Run by every constructor (after the defaults are set): the place where
    // the undo history and the snapshots attach themselves to a new project.
    static void addConstructionHook(std::function<void(Project *)> hook);

    Project(WorkContext *context, const QString &instanceName = QString(), QObject *parent = nullptr);
    ~Project() override;

    WorkContext *context() const { return m_context; }
    QString instanceName() const { return m_instanceName; }
    ProjectHooks &hooks() { return m_hooks; }
    ProjectProperties &properties() { return m_properties; }
    const ProjectProperties &properties() const { return m_properties; }

    // --- content
    void addPrimitive(MapPrimitive *item);
    void addPrimitives(const QList<MapPrimitive *> &items);
    // A new four- or three-corner slice of this project, not yet added.
    Area *newQuadArea();
    Area *newTriangleArea();
    void deletePrimitives(const QList<int> &ids);
    void deletePrimitive(MapPrimitive *item);
    void clear();
    void newDefault();
    void initUntitled();

    // --- lookup and order
    MapPrimitive *primitiveById(int id) const override;
    MapPrimitive *primitiveByName(const QString &name) const;
    const QHash<int, MapPrimitive *> &primitivesById() const { return m_primitives; }
    const QMultiMap<int, MapPrimitive *> &displayOrder() const { return m_displayOrder; }
    QList<MapPrimitive *> orderedPrimitives(bool topLevelOnly = false) const;
    QList<Area *> areas(bool topLevelOnly = false) const;
    int primitiveCount() const { return m_primitives.size(); }
    bool isEmpty() const { return m_primitives.isEmpty(); }
    void reorder();
    void invalidateAllGeometry();
    void updateAllPrimitives();

    // --- current item and selection
    MapPrimitive *currentPrimitive() const override { return m_current; }
    // Makes item (null, or an item of this project) current; emits nothing.
    void setCurrentPrimitive(MapPrimitive *item);
    void selectCurrentOnly();
    QList<int> selectedIds() const;
    QList<Area *> selectedSlices() const;
    // The selected items and the current one, in the project's order
    // (orderedPrimitives(false)); the second keeps only map primitives
    // (slices and groups).
    QList<MapPrimitive *> selectedPrimitives() const;
    QList<MapPrimitive *> selectedMapPrimitives() const;
    // When the current item's id differs: the item of id becomes current and
    // alone selected, and currentPrimitiveChanged is emitted. An id that names
    // no item changes nothing.
    void makeCurrentById(int id);
    QList<MapPrimitive *> selectionRangeTo(MapPrimitive *clicked) const;
    // Selection steps over orderedPrimitives(false) (Project_Steps.cpp): the
    // next or previous item, wrapping at either end, becomes current and
    // alone selected; nothing without a current item. selectByIndex makes
    // the item at a valid index current and emits currentPrimitiveChanged
    // for any index.
    void selectNext();
    void selectPrevious();
    void selectByIndex(int index);
    // The current item's place in orderedPrimitives(false); 0 without a
    // current item, -1 when it is not listed.
    int currentPrimitiveIndex() const;
    void setAllCollapsed(bool collapsed);

    // --- geometry commands
    void fitSelectionToRect(const QRectF &rect, bool outputSide);
    void rotateSelectionCorners(int orientation, bool outputSide);
    QSize targetSize() const override { return m_targetSize; }
    // The largest target edge the current GL context allows (16384 without
    // an answer; 0 or less: no bound).
    static int maxTargetEdge();

    // --- item order (Project_Order.cpp) and grid generation (Project_Grid.cpp)
    void moveDown(int id);
    void moveUp(int id);
    void dropBefore(int targetId, int elementId, const QList<int> &ids);
    void dropAfter(int targetId, int elementId, const QList<int> &ids);
    void dropInside(int targetId, int elementId, const QList<int> &ids);
    void moveItems(int newOrder, MapPrimitive *target, int elementId, const QList<int> &ids);
    void generateGrid(int columns, int rows, int quality);
    void generateRadialGrid(int sectors, int rings);

    // --- options and view flags
    // The "UI_MODE" property of the common group: 1 when missing, 0 for a
    // value that is no number. Keyboard control picks the main window's key
    // scope by it.
    int uiMode() const;
    quint32 options() const { return m_options; }
    bool option(Option flag) const { return (m_options & flag) != 0; }
    void setOption(Option flag, bool on);
    void setOptions(quint32 options);
    bool inputMode() const { return m_inputMode; }
    int editMode() const { return m_editMode; }
    void setEditMode(int mode) { m_editMode = mode; }
    int adjustmentPattern() const override { return m_adjustmentPattern; }
    void setAdjustmentPattern(int pattern);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool syncIOEdit() const override { return m_syncIOEdit; }
    void setSyncIOEdit(bool on) { m_syncIOEdit = on; }
    QList<OverlayGfxItem> &overlayItems() { return m_overlayItems; }

    // --- state flags
    bool manyPrimitives() const { return m_manyPrimitives; }
    bool busy() const { return m_busy.load(); }
    void setBusy(bool on) { m_busy.store(on); }
    bool untitled() const { return m_untitled; }
    void setUntitled(bool on) { m_untitled = on; }
    bool saved() const { return m_saved; }
    void setSaved(bool on) { m_saved = on; }
    bool autosaveEnabled() const { return m_autosaveEnabled; }
    void setAutosaveEnabled(bool on) { m_autosaveEnabled = on; }
    bool restoreDisabled() const { return m_restoreDisabled; }
    void setRestoreDisabled(bool on) { m_restoreDisabled = on; }
    bool gestureInProgress() const { return m_gestureInProgress; }
    // A tool's gesture of several clicks (a warp line or rectangle being
    // placed, a mask figure being entered) holds a half-made operation:
    // while it is open no undo state is taken, and a state asked for
    // meanwhile (a panel's value, a message from outside) is taken once it
    // ends, as part of its step.
    void setGestureInProgress(bool on); // Project_History.cpp
    bool historySuspended() const { return m_historySuspended; }
    void setHistorySuspended(bool on) { m_historySuspended = on; }
    // The network node a body is being written for (null: for this program
    // itself). While set, store() leaves out the sources that node's
    // property group lists under "SKIP_SAVE_SET". Set and reset around one
    // store() by the project sync.
    QUuid storeTargetId() const { return m_storeTargetId; }
    void setStoreTargetId(const QUuid &id) { m_storeTargetId = id; }

    // --- names and files
    QString caption() const { return m_caption; }
    // Without every ".autosave".
    QString loadedFileName() const;
    // The stored path as it is.
    QString storedFileName() const { return m_loadedFileName; }
    QString projectFolder() const { return m_projectFolder; }
    QString autosaveFileName() const { return m_autosaveFileName; }
    void setAutosaveFileName(const QString &name) { m_autosaveFileName = name; }
    QString backgroundImagePath() const { return m_backgroundImagePath; }
    void setBackgroundImagePath(const QString &path);
    int elementIdCounter() const { return m_elementIdCounter; }
    void setElementIdCounter(int next);
    quint32 loadedVersion() const { return m_loadedVersion; }

    // --- global values kept in the properties
    float volume() const { return m_volume; }
    void setVolume(float volume);
    float globalOpacity() const { return m_globalOpacity; }
    void setGlobalOpacity(float opacity);
    QUuid currentSnapshotId() const { return m_currentSnapshotId; }
    void setCurrentSnapshotId(const QUuid &id);

    // --- file and body (Project_File.cpp)
    bool saveToDevice(QFileDevice *device, bool rememberFolder);
    bool loadFromFile(const QString &path, bool rememberFolder);
    // Replaces the project by a body that another program sent (a network
    // master's project, written by store() in full mode at this format
    // version): the same checks as a file's body, then the same signals as a
    // loaded file, keeping the file name. A damaged, cut or inconsistent body
    // is refused: the project stays as it was, a warning is logged, no load
    // signal is emitted, nobody is asked anything, and false is returned.
    bool loadFromBody(const QByteArray &body);
    // True while loadFromFile or loadFromBody runs.
    bool isLoading() const { return m_loading; }
    void store(QDataStream &stream, int mode);
    // Reads a body written by store(). Returns false when the body was
    // refused (a damaged header, a broken stream, an unsound group tree, a
    // refused sources block); the project is then left as it was.
    bool restore(QDataStream &stream, quint32 version, int flags);
    MapPrimitive *restorePrimitiveByObjectType(qint16 type, QDataStream &stream, quint32 version);

    // --- history
    // Offers the project's state to the history. Every change it finds
    // (against the state last taken or saved) marks the project unsaved and
    // reaches its backup, whatever the history does with the state: a state
    // it stores is written at once; one it holds back for a gesture or a
    // held step, or folds, within BackupDueMs (noteChange).
    // Nothing while a question asked in the middle of an edit is open: the
    // state is taken once it is answered.
    void captureHistoryState();
    // The project as it now stands is what its file holds (after a save).
    void resetChangeBaseline();
    // Runs `change`, a change of the project that is no edit: a part a tool
    // adds with its default values so that it can show it. When the project
    // stood at the history's state, the history takes the changed project
    // as that same state: the change is no step of its own, so it neither
    // gives an undo that changes nothing nor cuts the redo branch (an undo,
    // then a paint that adds the part, then Redo). The project is changed
    // all the same: unsaved, and its backup follows.
    void changeWithoutStep(const std::function<void()> &change);
    // A change of the project in this state: recorded (the history stored
    // it) or not, it marks the project unsaved and rewrites its backup,
    // unless nothing changed since the state last noted. A recorded state
    // is written at once. One the history holds back is written when the
    // history stores it or BackupDueMs after it came, whichever is first:
    // a fader's stream of values costs a write each BackupDueMs, not one
    // a value, and its newest value is in the backup soon after it stops.
    void noteChange(const QByteArray &state, bool recorded);
    static constexpr int BackupDueMs = 500;
    // The program ends now: what the history still holds back (a folded
    // state, a held step, a drag under way, a demand still queued) is taken,
    // and a backup write still owed is made at once, so that the backup
    // holds the project as it stands rather than up to BackupDueMs less. A
    // backup that holds it already is left as it is.
    void settleBackup();
    // Stores the newest edit before a step through the history: the state
    // an editor demanded whose capture is still queued, and the state
    // waiting in the history's fold. Undo then steps back over exactly that edit,
    // and Redo brings it back. Nothing while a gesture runs.
    void settleHistory();
    // Answers the history-state demands still queued, so that the edit they
    // were made for gets its own state before the next edit begins (a busy
    // event loop can hand two quick drags over in one pass, and the first
    // drag's state would then be taken after the second).
    void answerHistoryDemands();
    // The user begins a new gesture or command: the edit before becomes a
    // step of its own (its queued demand answered, its folded state stored),
    // and nothing of the new one folds into it.
    void markHistoryBoundary();
    // The project as a history state: the history-mode body, the snapshots'
    // record, and at the end the sources the state's items and snapshots
    // show, described as a load reads them (so that a restore can open a
    // source again that was let go since).
    QByteArray historyBytes();
    // The length of that description at the end of a history state (0 when
    // the state ends without one); the history leaves it out when it tests
    // a state for being unchanged.
    static int historySourcesLength(const QByteArray &state);
    // The whole tail that only a restore reads: the identities of the items'
    // masks and processors, then the sources' description (0 when the state
    // ends without the description). The history leaves it out likewise.
    static int historyTailLength(const QByteArray &state);
    void undo();
    void redo();
    void restoreFromBytes(const QByteArray &state, int flags);
    // The project as it now stands is no edit of the user's (an undo or
    // redo put it there, or the network changed the snapshots): the states
    // its notices ask for a moment later find it unchanged. Returns that
    // state (empty for a project without items).
    QByteArray rememberRestoredState();
    int historyPosition() const override; // Project_Undo.cpp

    // --- network identity
    QString networkName() const;
    void setNetworkName(const QString &name);
    void setNetworkMaster(bool master);
    void setNetworkEnabled(bool enabled);
    void updateNetworkIdentity();
    QUuid projectId() const;
    bool isNetworkEnabled() const;
    bool isNetworkMaster() const;

    // --- ProjectAccess
    Element *elementById(int id) const override;
    int takeNextElementId() override;
    bool hasSelectedSlices() const override;
    void setSourceOfSelectedSlices(AreaSource *source) override;

    // --- ElementHost
    int nextElementId() override;
    bool noMaskCache() const override;
    void primitiveChanged(int id) override;
    void iconInvalidated() override;
    void makeCanvasContextCurrent() override;
    bool closing() const override;

signals:
    void targetSizeChanged();
    void currentPrimitiveChanged();
    void inputModeChanged(bool inputMode);
    void editModeChanged(bool areaMode);
    void deletingElement(int id);
    void projectChanged();
    void captionChanged(const QString &caption);
    void loadedFileNameChanged(const QString &name);
    void newProjectLoaded();
    void startedLoadingNewProject();
    void projectStartSave();
    void projectClear();
    void alwaysTopChanged();
    void overlayGfxChanged();
    void volumeChanged();
    void audioMuteChanged();
    void globalFaderChanged();
    void historyRestored();
    void liveModeChanged();
    void snapshotChanged();
    void adjPatternChanged();
    void networkNameChanged();
    // A value the project's file holds beside its items changed: a switch
    // of the file's header (a view option, whatever set it: a menu, a key,
    // the desk), the background image, the element counter, the global
    // volume or opacity, the current snapshot, a project property. No undo
    // step records these: the project's value watch looks at the file.
    // The items' own changes reach the history and the parameter observer.
    void storedValueChanged();
    // A file load that began (startedLoadingNewProject) ends without a new
    // project, the open one left as it was. Emitted before the notice that
    // says why, so that what keeps quiet during a load goes on while that
    // notice is open.
    void loadRefused();

public slots:
    void setInputMode(bool on);
    void setCaption(const QString &text);
    void setLoadedFileName(const QString &name);
    void setTargetSize(QSize size);
    void addHistoryStateDemand();

private:
    // The selected items and the current one in the project's order.
    QList<MapPrimitive *> selectedInOrder(bool mapPrimitivesOnly) const;
    // Applies the target size and the slice numbers of reorder() to one item.
    void applyOrderToItem(MapPrimitive *item, int sliceIndex);
    void insertItemLocked(MapPrimitive *item);
    void removeTree(MapPrimitive *item);
    void collectTree(MapPrimitive *item, QList<MapPrimitive *> &out) const;
    // A new four-corner slice, for a project that must not stay empty.
    MapPrimitive *makeDefaultSlice();
    QRecursiveMutex *renderLock();
    void deleteItems(QList<MapPrimitive *> items);
    void applyBoundedTargetSize(QSize size);
    QString resolveProjectFolder();
    void readPropertiesIntoProject();
    void writePropertiesFromProject();
    bool openedFileRefused(const QString &text);
    // The end common to every load: current item, signals, history.
    void finishLoad();
    void makeUntitled(bool resetSliceNames);
    // A new or loaded project starts its history afresh with its own state.
    void takeFirstHistoryState();
    // Takes the state once the question open now is answered.
    void takeStateAfterAnswer();
    // Puts an undo or redo state into the project; the step is a change.
    void applyHistoryStep(const QByteArray &state);
    // The common end of both grid generators (Project_Grid.cpp).
    void finishGeneratedGrid();

    WorkContext *m_context = nullptr;
    QRecursiveMutex m_ownLock; // stands in for the render lock without a context
    ProjectHooks m_hooks;
    QString m_instanceName;

    int m_elementIdCounter = 0;
    QHash<int, MapPrimitive *> m_primitives; // owned
    QMultiMap<int, MapPrimitive *> m_displayOrder;
    MapPrimitive *m_current = nullptr;
    ProjectProperties m_properties;
    QUuid m_currentSnapshotId;

    QString m_caption;
    QString m_loadedFileName;
    QString m_projectFolder;
    QString m_autosaveFileName;
    QString m_backgroundImagePath = QStringLiteral("");
    QSize m_targetSize{1024, 768};
    quint32 m_loadedVersion = FormatVersion;
    float m_volume = 1.0f;
    float m_globalOpacity = 1.0f;
    int m_adjustmentPattern = 0;
    int m_editMode = 0;
    bool m_inputMode = false;
    quint32 m_options = DefaultOptions;
    bool m_readOnly = false;
    bool m_syncIOEdit = false;
    bool m_manyPrimitives = false;
    // Set by the GUI thread around loads and grid builds; the render thread reads it.
    std::atomic<bool> m_busy{false};
    bool m_untitled = false;
    bool m_saved = true;
    bool m_autosaveEnabled = true;
    bool m_restoreDisabled = false;
    bool m_gestureInProgress = false;
    // A state was asked for while the gesture above was open.
    bool m_historyOwed = false;
    // The base state of an emptied history is taken whatever runs.
    bool m_takingFirstState = false;
    // The state last noted as a change, or as saved or loaded.
    QByteArray m_changeBaseline;
    // Looks for the answer of a question that refused a state.
    QTimer *m_answerWait = nullptr;
    // Runs while a change the history holds back is not in the backup yet.
    QTimer *m_backupDue = nullptr;
    void writeBackup();
    static constexpr int AnswerLookMs = 100;
    bool m_historySuspended = false;
    bool m_loading = false;
    QUuid m_storeTargetId;
    QList<OverlayGfxItem> m_overlayItems;
};
