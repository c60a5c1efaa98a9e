#pragma once

#include "model/AreaSource.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <functional>

class PresetSelectorParameter;
class QMLInstance;
class QOpenGLFramebufferObject;
class QQuickWindow;
class QScreen;
class ResSelectorParameter;
class WorkContext;

// A QML sketch as a media source (type 11): the sketch file is rendered
// off-screen by the process's QML render thread, through one QMLInstance,
// into the three textures of this source's frame ring. Fixed parameters (the
// editor window, rendering resolution, transparent background, full-screen UI,
// UI on start, reload, presets) come first, then the parameters the sketch
// declares. Stored with the project in a framed block; kept across reloads.
//
// GUI thread, except ensureFbo (render thread, under the hub's render lock)
// and transparentBackground (any thread).
class QMLEditorSource2 : public AreaSource
{
    Q_OBJECT
public:
    static constexpr int Type = 11;
    // Blocks from this version on hold the base record outside the block.
    static constexpr quint32 FramedVersion = 0x20300;
    // Blocks before this version count resolution entries from 2 on.
    static constexpr quint32 ShiftedResolutionVersion = 0x20204;
    static constexpr int FirstFramesCount = 4;
    // The custom popup's largest side; three slots of that size are more
    // than many drivers can give.
    static constexpr int MaxRenderSide = 16384;

    QMLEditorSource2(SourceHost *host, const QString &path, const QString &id);
    ~QMLEditorSource2() override;

    // Where a sketch path leads: the file found, or the bare file name with
    // *failed set. The executable's folder and the user's sketch folder are
    // parameters so that tests can name their own.
    static QString resolveSketchPath(const QString &path, const QString &executableFolder,
                                     const QString &sketchFolder, bool *failed);

    // AreaSource.
    void load() override;
    bool isLoaded() const override { return m_loaded; }
    bool isLoading() const override { return false; }
    bool isFailed() const override { return m_failed; }
    void unload() override;
    int sourceType() const override { return Type; }
    void createGLResources(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString caption() const override;
    QString typeName() const override { return QStringLiteral("QML sketch"); }
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    bool isPlaying() const override;

    // Used by the instance (render thread).
    QOpenGLFramebufferObject *ensureFbo(QOpenGLFramebufferObject *fbos[3], const QSize &size, bool keepRing);
    bool transparentBackground() const { return m_transparent.load(); }
    // The lock the UI view's texture reads and the instance's release share.
    QRecursiveMutex *textureLock() const { return m_sourceMutex.get(); }

    // Used by the instance, the UI view and the editor window.
    QMLInstance *instance() const { return m_instance; }
    QString qmlPath() const { return m_resolvedPath; }
    QString qmlSourceText() const;
    bool saveQml(const QString &text);
    bool saveQmlAs(const QString &path, const QString &text);
    QRect uiRect() const;
    // The whole render of the frame the output shows (the UI view draws its
    // UI area from it), whether the ring holds that render or its output cut.
    unsigned frontTexture();
    QSize renderSize() const;
    QQuickWindow *quickWindow() const;
    QOpenGLContext *glContext() const;
    QString uiScreenName() const { return m_uiScreenName; }
    void setUiScreenName(const QString &name) { m_uiScreenName = name; }
    int frameCount() const { return m_frameCount; }
    bool autoPausePending() const { return m_autoPausePending; }

    // The sketch's own parameters (joined by its SourceProperty items).
    const QList<Parameter *> &sketchParameters() const { return m_sketchParameters; }
    // A parameter joins: it takes a value kept by name, if any.
    void addSketchParameter(Parameter *parameter);
    void removeSketchParameter(Parameter *parameter);
    const QHash<QString, QVariant> &presetValues() const { return m_presetValues; }

    // Fixed parameters.
    ResSelectorParameter *resolutionParameter() const { return m_resolution; }
    PresetSelectorParameter *presetParameter() const { return m_presets; }
    Parameter *parameterByName(const QString &name) const;

    // Presets (QMLEditorSource2_Presets.cpp).
    void loadDefaultPreset();
    void loadPresetFile(const QString &path);
    // False when the stream held no sound values (nothing is applied then).
    bool loadPreset(QDataStream &stream);
    void savePreset(QDataStream &stream) const;
    bool savePresetFile(const QString &path) const;
    void savePresetAs(const QString &startPath);
    void removePresetFile(const QString &path);
    void presetCommand(int index);

    // The editor window of a sketch (its own class lives elsewhere); until
    // one is installed "UI window/Editor" logs that it has none.
    using EditorWindowFactory = std::function<QWidget *(QMLEditorSource2 *)>;
    static void setEditorWindowFactory(EditorWindowFactory factory);
    QWidget *editorWindow() const { return m_editorWindow; }

signals:
    void renderSizeChanged();
    void frameUpdated();
    void qmlLoaded();
    void fisrtFrameReady();
    // The output loop brought a newer frame to the ring's front: what the
    // UI view draws changed (output loop thread).
    void frameShown();

public slots:
    void openEditorWindow();
    void screenChanged(QScreen *screen);
    void renderSizeChangedSlot();
    void threadInitCompleted();
    void reload();
    void qmlLoadedSlot();
    void updateQmlRequest();
    void updateQml();
    // The output loop's second per-frame hook, run right after the base
    // source's, which brings the ring's newest frame to the front: tells
    // the views drawing the front when it changed (output loop thread).
    void frontChangeCheck();

private:
    void createFbos(QOpenGLFramebufferObject *fbos[3], const QSize &size, bool keepRing);
    // Gives the set's textures to the frame ring (render thread, texture lock held).
    void adoptRing(QOpenGLFramebufferObject *fbos[3], const QSize &size);
    void onFirstFrames();
    void applyRenderSize(const QSize &size);
    void applyPresetValues();
    // The sketch parameters' values by name: those the sketch's items hold
    // now over those held until the sketch loads (see m_heldValues).
    QHash<QString, QVariant> sketchValues() const;
    // Values chosen while no item holds them (a preset) replace held ones.
    void holdChosenValues(const QHash<QString, QVariant> &values);
    void announceLateParameters();
    void announceParameters();
    void releaseInstance();
    void makeEditorWindow();
    void setEditorFullScreen(bool on);

    QPointer<QWidget> m_editorWindow;
    QMLInstance *m_instance = nullptr;
    QByteArray m_snapshot;
    bool m_loaded = false;
    QList<Parameter *> m_sketchParameters;
    PresetSelectorParameter *m_presets = nullptr;
    Parameter *m_presetButtons = nullptr;
    Parameter *m_uiShow = nullptr;
    Parameter *m_transparentBg = nullptr;
    Parameter *m_fullscreen = nullptr;
    Parameter *m_showOnStart = nullptr;
    Parameter *m_reload = nullptr;
    ResSelectorParameter *m_resolution = nullptr;
    QTimer m_updateTimer;
    QString m_uiScreenName;
    QHash<QString, QVariant> m_presetValues;
    // The sketch parameters' values while the sketch has no items to hold
    // them: those the project file (or an undo state) brought before the
    // sketch first loaded, and the operator's values a reload took away.
    // Kept until a load brings the items back and applies them: a sketch
    // file that is missing or broken leaves no item to hold them, and the
    // next reload's snapshot, the project file and presets take them from
    // here.
    QHash<QString, QVariant> m_heldValues;
    // From construction and from each reload until the sketch has loaded.
    bool m_holdingValues = true;
    QString m_resolvedPath;
    bool m_failed = false;
    bool m_autoPausePending = true;
    int m_frameCount = 0;
    bool m_lateAnnouncePending = false;
    // Counts the announcements of the parameter list (GUI thread).
    quint64 m_parameterAnnouncements = 0;
    QMetaObject::Connection m_firstFramesConnection;
    // Read by the render thread for every frame.
    std::atomic<bool> m_transparent{false};
    // The textures the frame ring was given last, by slot. Written by the
    // render thread, read by the UI view; guarded by the texture lock.
    unsigned m_ringTextures[3] = {0, 0, 0};
    // The slot a ring shows before its first frame is published.
    static constexpr int InitialFrontSlot = 2;
    // The size the driver refused last (render thread); not tried again.
    QSize m_refusedSize;
    // The front texture frontChangeCheck saw last (output loop thread).
    unsigned m_shownTexture = 0;
    bool m_frontHook = false;
};
