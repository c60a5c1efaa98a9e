#pragma once

#include "model/Processor.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>

#include <cstdint>
#include <cstddef>

#pragma pack(push, 1)
// Head of a stored chain: its own size and the number of processor records.
struct ComputerHeader
{
    std::int32_t size = 8;
    std::int32_t count = 0;
};
// Head of one stored processor: its own size and the number of values.
struct ProcessorRecordHeader
{
    std::int32_t size = 16;
    std::int32_t valueCount = 0;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(ComputerHeader) == 8);
static_assert(offsetof(ComputerHeader, count) == 4);
static_assert(sizeof(ProcessorRecordHeader) == 16);
static_assert(offsetof(ProcessorRecordHeader, valueCount) == 4);
static_assert(offsetof(ProcessorRecordHeader, reserved1) == 8);
static_assert(offsetof(ProcessorRecordHeader, reserved2) == 12);

// The processing chain of one primitive: at most one processor per type id,
// run in ascending order (perspective 1, spline 4, warp 500, blend 1000).
// Used only in the GUI thread, under the render lock during updates.
class Computer : public Processor
{
    Q_OBJECT

public:
    Computer();
    ~Computer() override;

    void addProcessor(Processor *processor);
    Processor *processor(const QString &typeId) const;
    void clear();
    void rebuildOrder();
    const QList<Processor *> &ordered() const { return m_ordered; }
    const QHash<QString, Processor *> &processorsByType() const { return m_processorsByType; }

    void setPrimitive(MapPrimitive *primitive) override;
    QList<ProcessorHandle> handles(int corner, int sub) override;
    void moveHandle(const ProcessorHandle &handle, const QPointF &position) override;
    void splitEdge(MapPrimitive *first, MapPrimitive *second, int corner,
                   const QPointF &splitPoint) override;
    void processEdges() override;
    void processSecondPass() override;
    // After each processor the grid is checked: a point outside -1000..1000
    // or not a number becomes (1000, 1000) and marks the mesh invalid.
    void applyToMesh(QPointF *grid) override;
    Processor *clone() const override;
    virtual void applyToMeshUntil(Processor *stop, QPointF *grid);

    void storeData(QDataStream &stream) const;
    // Reads a stored chain into this (cleared) chain. Unknown type ids are
    // refused with a log line and their values skipped. Returns false, adding
    // nothing, when the stream fails.
    bool restoreData(QDataStream &stream, quint32 version);
    // Reads a stored chain without a chain object: the processors it holds
    // in the order a chain runs them (one per type id, the last read wins).
    // The caller owns them. Returns false, with nothing in out, when the
    // stream fails.
    static bool readProcessors(QDataStream &stream, quint32 version, QList<Processor *> &out);
    // Deletes the processors held and takes these (ordered as above).
    void replaceProcessors(const QList<Processor *> &processors);

private:
    // The records of a stored chain in the order read; false when the stream failed.
    static bool readRecords(QDataStream &stream, quint32 version, QVector<QPair<QString, Processor *>> &out);
    static void sortByOrder(QList<Processor *> &processors);
    bool checkGrid(QPointF *grid, const Processor *after);

    QHash<QString, Processor *> m_processorsByType;
    QList<Processor *> m_ordered;
};
