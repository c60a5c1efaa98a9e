#pragma once

#include "model/PartIdentity.h"
#include "model/ProcessorHandle.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

class MapPrimitive;
class Parameter;
class QDataStream;

// One step that reshapes a primitive's geometry after its corners and edges
// are computed and before it is drawn. Settings are Parameters, saved in list
// order. New processors are clones of the registered prototypes.
class Processor : public QObject
{
    Q_OBJECT

public:
    explicit Processor(const QString &name);
    ~Processor() override;

    Processor(const Processor &) = delete;
    Processor &operator=(const Processor &) = delete;

    virtual bool isBypassed() const;
    virtual void setPrimitive(MapPrimitive *primitive);
    virtual QList<ProcessorHandle> handles(int corner, int sub);
    virtual void moveHandle(const ProcessorHandle &handle, const QPointF &position);
    virtual void splitEdge(MapPrimitive *first, MapPrimitive *second, int corner,
                           const QPointF &splitPoint);
    virtual void processEdges() = 0;
    virtual void processSecondPass() = 0;
    // grid: 65 x 65 points, row-major, rows and columns 0..n in use.
    virtual void applyToMesh(QPointF *grid) = 0;
    virtual Processor *clone() const = 0;
    // Reads the stored value of parameter index; version is the file's format
    // version, for parameters whose stored form changed between versions.
    virtual void loadParameter(int index, QDataStream &stream, quint32 version);

    // The common part of every clone: order, type id, by-pass and the
    // parameter values (set quietly). Both processors are of the same class.
    void copyFrom(const Processor *other);

    // The processor's identity (model/PartIdentity.h): a clone is another
    // processor, with an identity of its own; an undo gives the rebuilt
    // processor the one it had.
    quint64 identity() const { return m_identity; }
    void setIdentity(quint64 identity) { m_identity = identity; }

    int order() const { return m_order; }
    const QString &typeId() const { return m_typeId; }
    const QString &name() const { return m_name; }
    Parameter *byPass() const { return m_byPass; }
    MapPrimitive *primitive() const { return m_primitive; }
    const QList<Parameter *> &parameters() const { return m_parameters; }

protected:
    int m_order = 0;
    QString m_typeId;
    QString m_name;
    Parameter *m_byPass = nullptr;
    MapPrimitive *m_primitive = nullptr;
    QList<Parameter *> m_parameters;

private:
    quint64 m_identity = PartIdentity::next();
};
