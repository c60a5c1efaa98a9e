#pragma once

#include "render/agent/SceneMessage.h"
#include "render/agent/SceneRecords.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>

class DataStreamSupport;
struct GLFunctionTable;

// One OpenGL buffer or texture of a render slot.
struct GLResourceRecord
{
    enum Kind { ArrayBuffer = 1, ElementBuffer = 2, Texture2D = 3 };

    qint32 id = 0;
    qint32 kind = 0;
    qint32 variant = 0;
    quint32 name = 0;
    quint32 size = 0; // bytes of an array buffer, indexes of an element buffer, texture width
    quint32 height = 0;
    quint32 pixelFormat = 0;
    quint32 internalFormat = 0;
    quint8 updated = 0; // uploaded during the current build
    qint16 tag = 0;     // content version of the last upload

    // Records with equal keys are one resource of a slot. The id, variant and
    // kind are kept whole (a size is not part of the key: an upload of another
    // size re-specifies the same object).
    quint64 key() const
    {
        return (quint64(quint32(id)) << 32) | (quint64(quint16(variant)) << 8) | quint8(kind);
    }
};

// One area of a received scene, with the GL names of its resources written
// into the stored record in place of the message's blob indexes.
struct ReceivedArea
{
    Scene::AreaRecord record;
    QVector<QByteArray> masks; // whole mask headers, offset 8 holding the texture name
    bool inputPass = false;    // something to draw into the input-side mask buffer
    bool outputPass = false;   // something to draw into the output-side mask buffer
};

struct RenderSlot
{
    QHash<quint64, GLResourceRecord> resources; // this slot's own objects
    QVector<ReceivedArea> areas;
    Scene::Header header; // as received; zero before the first message

    RenderSlot();
};

// The scene that the program last sent for one project, as OpenGL objects.
// Each message is parsed, checked against itself and the GL limits, built into
// the build slot and then swapped with the active slot, which the renderers
// draw. A refused message changes nothing: the previous scene stays.
//
// Threads: the core thread (stream, messages, builds; the context shared with
// the host current) and the host thread (the renderers, which hold mutex() for
// a whole frame and read only the active slot and the two scene flags).
class RenderData : public QObject
{
    Q_OBJECT
public:
    // Mask records an area may carry; more refuses the message.
    static constexpr int maxMasksPerArea = 256;

    explicit RenderData(const QString &projectName, QObject *parent = nullptr);
    ~RenderData() override;

    QString projectName() const { return m_projectName; }

    // Core thread: a new reader of the project's data window and its thread.
    void startStream();
    // Core thread: stops reading; the last scene stays and is drawn.
    void stopStream();
    bool isReceiving() const { return m_stream != nullptr; }

    // Renderer side, with mutex() held.
    QMutex *mutex() { return &m_mutex; }
    int activeSlot() const { return m_active; }
    const RenderSlot &slot(int index) const { return m_slots[index & 1]; }
    const QVector<ReceivedArea> &activeAreas() const { return m_slots[m_active].areas; }
    const Scene::Header &activeHeader() const { return m_slots[m_active].header; }
    const ReceivedArea &activeArea(int index) const { return m_slots[m_active].areas.at(index); }

    // Bits 0 (edit view) and 2 (input view) of the last accepted header's flags.
    bool editView() const { return m_editView.load(); }
    bool inputView() const { return m_inputView.load(); }

    // Messages refused since construction, for diagnostics and tests.
    int refusedMessages() const { return m_refused; }

    // The blend quads of an area: its own quad, then one per enabled edge;
    // four vertices of (x, y, r, g, b, a) floats each.
    static QByteArray buildBlendQuads(const Scene::AreaRecord &record);

    // What the build would hand to OpenGL, checked against the message and
    // the driver's largest texture side: false, with the reason, when
    // anything would reach past its blob or past the limits.
    static bool checkScene(const ParsedScene &scene, int maxTextureSize, QString *error);

public slots:
    // Core thread, context current: one complete message.
    void recievedData(const QByteArray &data);

private:
    struct Blobs
    {
        const QByteArray *message = nullptr;
        QVector<ParsedScene::Span> spans;
        const char *data(int index) const;
        int size(int index) const;
    };

    void buildGLResources(const ParsedScene &scene, const Blobs &blobs, bool changed);
    bool obtainGLResource(GLResourceRecord &record, const void *data, qint16 tag, bool force);
    void createGLResource(GLResourceRecord &record, const void *data);
    void updateGLResource(GLResourceRecord &record, const void *data);
    void deleteGLObject(const GLResourceRecord &record);
    void releaseSlotResources(int slot);

    QString m_projectName;
    DataStreamSupport *m_stream = nullptr; // owned; core thread only
    RenderSlot m_slots[2];
    int m_active = 0; // guarded by m_mutex for writes; the renderer reads it under it
    int m_build = 1;
    QMutex m_mutex;
    std::atomic<bool> m_editView{false};
    std::atomic<bool> m_inputView{false};
    int m_refused = 0;
};
