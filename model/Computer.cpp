/*
 * Keeps one processor per type id and runs them in ascending order over a primitive's edges and
 * mesh. The hash holds the processors and m_ordered is its sorted view, which the passes walk, so
 * a change to the hash must be followed by rebuildOrder. Restoring first reads all records into a
 * temporary list and touches the chain after that has succeeded, so a broken stream leaves the
 * existing processors in place.
 */
#include "model/Computer.h"

#include "app/LogCategory.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/PrimitiveMesh.h"
#include "model/ProcessorRegistry.h"
#include "model/RecordIO.h"

#include <QDataStream>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <cmath>

Computer::Computer() : Processor(QStringLiteral("chain")) {}

// The primitive clears the chain; the chain itself deletes nothing.
Computer::~Computer() = default;

void Computer::addProcessor(Processor *processor)
{
    m_processorsByType.insert(processor->typeId(), processor);
    // A chain without a primitive adds the processor unattached; setPrimitive attaches it later.
    if (m_primitive)
        processor->setPrimitive(m_primitive);
    rebuildOrder();
}

Processor *Computer::processor(const QString &typeId) const
{
    // An unknown type id gives null.
    return m_processorsByType.value(typeId);
}

void Computer::clear()
{
    qDeleteAll(m_processorsByType);
    m_processorsByType.clear();
    // Empties the sorted list as well, which would otherwise still hold pointers to the deleted
    // processors.
    rebuildOrder();
}

void Computer::sortByOrder(QList<Processor *> &processors)
{
    // Equal orders by type id: the chain, and the records written from it,
    // never follow the hash's order.
    std::sort(processors.begin(), processors.end(), [](const Processor *a, const Processor *b) {
        return a->order() != b->order() ? a->order() < b->order() : a->typeId() < b->typeId();
    });
}

void Computer::rebuildOrder()
{
    m_ordered = m_processorsByType.values();
    sortByOrder(m_ordered);
}

void Computer::replaceProcessors(const QList<Processor *> &processors)
{
    // The old processors go first, so the list passed in must not contain one the chain already
    // holds. The chain takes over the new ones and deletes them in clear.
    qDeleteAll(m_processorsByType);
    m_processorsByType.clear();
    for (Processor *processor : processors) {
        m_processorsByType.insert(processor->typeId(), processor);
        if (m_primitive)
            processor->setPrimitive(m_primitive);
    }
    rebuildOrder();
}

void Computer::setPrimitive(MapPrimitive *primitive)
{
    m_primitive = primitive;
    // The local copy keeps the loop on a fixed list even if a call leads to rebuildOrder. It does
    // not keep the processors alive, so none may be deleted during the loop. The other passes
    // follow the same pattern.
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain)
        p->setPrimitive(primitive);
}

QList<ProcessorHandle> Computer::handles(int corner, int sub)
{
    // Bypassed processors are asked too, unlike in the edge and mesh passes.
    QList<ProcessorHandle> out;
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain)
        out += p->handles(corner, sub);
    return out;
}

void Computer::moveHandle(const ProcessorHandle &handle, const QPointF &position)
{
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain)
        p->moveHandle(handle, position);
}

void Computer::splitEdge(MapPrimitive *first, MapPrimitive *second, int corner, const QPointF &splitPoint)
{
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain)
        p->splitEdge(first, second, corner, splitPoint);
}

void Computer::processEdges()
{
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain) {
        if (!p->isBypassed())
            p->processEdges();
    }
}

void Computer::processSecondPass()
{
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain) {
        if (!p->isBypassed())
            p->processSecondPass();
    }
}

void Computer::applyToMesh(QPointF *grid)
{
    // No processor equals null, so the whole chain runs.
    applyToMeshUntil(nullptr, grid);
}

void Computer::applyToMeshUntil(Processor *stop, QPointF *grid)
{
    const QList<Processor *> chain = m_ordered;
    for (Processor *p : chain) {
        // Tested before the bypass, so the run ends at stop even when stop is bypassed; the grid
        // then holds the work of the processors ahead of it.
        if (p == stop)
            break;
        if (p->isBypassed())
            continue;
        p->applyToMesh(grid);
        // Checking after each processor lets the warning name the one that caused the bad points,
        // and hands the next one finite numbers.
        checkGrid(grid, p);
    }
}

bool Computer::checkGrid(QPointF *grid, const Processor *after)
{
    // Just the part of the grid in use is checked, or the full grid without a primitive. Rows
    // start at multiples of the stride whatever n is: row 2, column 3 lies at 2 * stride + 3.
    const int n = m_primitive ? m_primitive->subdivisions() : PrimitiveMesh::stride - 1;
    bool sound = true;
    for (int r = 0; r <= n; ++r) {
        for (int c = 0; c <= n; ++c) {
            QPointF &p = grid[r * PrimitiveMesh::stride + c];
            const double x = p.x();
            const double y = p.y();
            // NaN needs its own test because comparisons with it are false; infinities fail the
            // range test. The limits themselves count as sound, so a point replaced by (1000,1000)
            // does not raise the warning again after the next processor.
            if (std::isnan(x) || std::isnan(y) || x < -1000 || x > 1000 || y < -1000 || y > 1000) {
                p = QPointF(1000, 1000);
                sound = false;
            }
        }
    }
    if (!sound) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Computer::applyToMesh - processor %1 left mesh points out of range")
                                          .arg(after->typeId());
        if (m_primitive)
            m_primitive->markMeshInvalid();
    }
    return sound;
}

Processor *Computer::clone() const
{
    return nullptr;
}

void Computer::storeData(QDataStream &stream) const
{
    ComputerHeader header;
    // Must equal the number of records written below, which holds as long as m_ordered was rebuilt
    // after the last change to the hash.
    header.count = m_processorsByType.size();
    RecordIO::writeFixedHeader(stream, &header, sizeof(header));
    // In the order the chain runs: the same chain, the same bytes, in any
    // process. Readers take the records in any order.
    for (const Processor *p : m_ordered) {
        ProcessorRecordHeader record;
        record.valueCount = p->parameters().size();
        RecordIO::writeFixedHeader(stream, &record, sizeof(record));
        stream << p->typeId();
        for (const Parameter *parameter : p->parameters())
            parameter->save(stream);
    }
}

namespace {

// Values of a stored processor that no parameter takes are skipped in their
// stored form (a QVariant each) so that the next record starts in place.
bool skipValues(QDataStream &stream, qint64 count)
{
    return RecordIO::skipVariants(stream, count);
}

} // namespace

// On success the caller owns the processors in restored; on failure they are deleted and the list
// is emptied. The list has to be empty on entry, since discard deletes whatever it contains.
bool Computer::readRecords(QDataStream &stream, quint32 version, QVector<QPair<QString, Processor *>> &restored)
{
    ComputerHeader header;
    header.count = 0;
    if (!RecordIO::readFixedHeader(stream, &header, sizeof(header),
                                   "Computer::restoreData - len!=sizeof(ComputerHeader)"))
        return false;

    auto discard = [&restored] {
        for (const auto &entry : std::as_const(restored))
            delete entry.second;
        restored.clear();
        return false;
    };
    // A negative count runs the loop zero times and gives an empty but successful result.
    for (qint32 i = 0; i < header.count; ++i) {
        ProcessorRecordHeader record;
        record.valueCount = 0;
        if (!RecordIO::readFixedHeader(stream, &record, sizeof(record),
                                       "Computer::restoreData - len!=sizeof(ProcessorHeader)"))
            return discard();
        QString typeId;
        stream >> typeId;
        if (stream.status() != QDataStream::Ok)
            return discard();
        const qint64 values = qMax(0, record.valueCount);
        Processor *p = createProcessorByName(typeId);
        if (!p) {
            qCWarning(lcMsg).noquote() << QStringLiteral("Computer::restoreData - unknown processor type \"%1\" refused")
                                              .arg(typeId);
            // An unknown type does not fail the restore: its values are passed over and the
            // remaining records are still read.
            if (!skipValues(stream, values))
                return discard();
            continue;
        }
        restored.append({typeId, p});
        // Bridges records with more or fewer values than the processor has parameters. With 8
        // parameters, 10 stored values load 8 and skip 2, while 6 stored values leave the last 2
        // parameters as the constructor set them.
        const qint64 known = qMin<qint64>(values, p->parameters().size());
        for (int j = 0; j < known && stream.status() == QDataStream::Ok; ++j)
            p->loadParameter(j, stream, version);
        if (!skipValues(stream, values - known))
            return discard();
    }
    return true;
}

bool Computer::restoreData(QDataStream &stream, quint32 version)
{
    QVector<QPair<QString, Processor *>> restored;
    if (!readRecords(stream, version, restored))
        return false;
    for (const auto &entry : std::as_const(restored)) {
        // Covers both a processor already in the chain and an earlier record of the same type in
        // this stream, so the last record wins. Processors whose type is absent from the stream
        // stay.
        if (Processor *previous = m_processorsByType.value(entry.first))
            delete previous;
        m_processorsByType.insert(entry.first, entry.second);
    }
    rebuildOrder();
    return true;
}

// Builds processors without touching this chain; the caller owns what arrives in out. Earlier
// entries of out are dropped without being deleted, and after a failure it is empty.
bool Computer::readProcessors(QDataStream &stream, quint32 version, QList<Processor *> &out)
{
    out.clear();
    QVector<QPair<QString, Processor *>> restored;
    if (!readRecords(stream, version, restored))
        return false;
    if (restored.size() == 1) {
        out.append(restored.first().second);
        return true;
    }
    // As a chain keeps them: keyed by type id, then in running order.
    QHash<QString, Processor *> byType;
    for (const auto &entry : std::as_const(restored)) {
        // Of two records with the same type id the later one is kept and the earlier one deleted,
        // as in restoreData.
        if (Processor *previous = byType.value(entry.first))
            delete previous;
        byType.insert(entry.first, entry.second);
    }
    out = byType.values();
    sortByOrder(out);
    return true;
}
