/*
 * Turns a mask's parameters into the packed record that the renderers read, and stores and
 * restores them. updateShaderData is the centre: it takes the target's aspect, builds the
 * placement matrix with transform, adds the levels and publishes the result under the render lock.
 * The level parameters call it themselves when changed; the placement parameters have an empty
 * callback, so code that sets them has to call it afterwards.
 */
#include "model/MaskBase.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/RecordIO.h"
#include "model/StoreBlock.h"

#include <QDataStream>
#include <QMutexLocker>

namespace {

Parameter *placement(const QString &name, double value, double maximum)
{
    auto *p = new Parameter(name, Parameter::TYPE_DOUBLE, false, value, [](const QVariant &) {});
    p->setMinimum(0.0);
    p->setMaximum(maximum);
    return p;
}

} // namespace

MaskBase::MaskBase(WorkContext *context) : m_context(context)
{
    auto level = [this](const QString &name, int type, const QVariant &value) {
        auto *p = new Parameter(name, type, true, value, [this](const QVariant &) {
            updateShaderData();
            emit changed();
        });
        if (type == Parameter::TYPE_DOUBLE) {
            p->setMinimum(0.0);
            p->setMaximum(1.0);
        }
        return p;
    };
    m_anchorX = placement(QStringLiteral("anchorX"), 0.5, 1);
    m_anchorY = placement(QStringLiteral("anchorY"), 0.5, 1);
    m_moveX = placement(QStringLiteral("moveX"), 0.0, 1);
    m_moveY = placement(QStringLiteral("moveY"), 0.0, 1);
    m_scaleX = placement(QStringLiteral("scaleX"), 1.0, 1);
    m_scaleY = placement(QStringLiteral("scaleY"), 1.0, 1);
    m_rotate = placement(QStringLiteral("rotate"), 0.0, 360);
    m_invert = level(QStringLiteral("Invert"), Parameter::TYPE_BOOL, false);
    m_lockAspect = level(QStringLiteral("Lock aspect ratio"), Parameter::TYPE_BOOL, false);
    m_offset = level(QStringLiteral("Offset"), Parameter::TYPE_DOUBLE, 0.5);
    m_offset->setStartsGroup(true);
    m_offset->setGroupCaption(QStringLiteral("Mask properties"));
    m_contrast = level(QStringLiteral("Contrast"), Parameter::TYPE_DOUBLE, 0.0);
    m_threshold = level(QStringLiteral("Threshold"), Parameter::TYPE_DOUBLE, 0.0);
    // The placement follows the output's aspect, for masks of slices and of
    // groups alike, and also when a loaded project brings another size.
    if (Project *project = context ? context->project() : nullptr)
        connect(project, &Project::targetSizeChanged, this, &MaskBase::projectSizeChanged);
    // Needs all the parameters above to exist, since transform reads them. Virtual calls in a
    // constructor reach the MaskBase versions, so a subclass with a picture has to update again
    // once it has one.
    updateShaderData();
}

MaskBase::~MaskBase()
{
    // The level callbacks capture this, so the parameters must not outlive the mask.
    // storedParameters() would miss the two anchors.
    qDeleteAll(QList<Parameter *>{m_invert, m_anchorX, m_anchorY, m_moveX, m_moveY, m_scaleX, m_scaleY, m_rotate,
                                  m_lockAspect, m_contrast, m_offset, m_threshold});
}

QSize MaskBase::size() const
{
    // An invalid QSize is -1 by -1, and those numbers go into the shader record as they are.
    return QSize();
}

QSizeF MaskBase::sizeF() const
{
    return QSizeF();
}

unsigned MaskBase::texture() const
{
    return 0;
}

QList<Parameter *> MaskBase::parameters()
{
    return {m_offset, m_contrast, m_threshold, m_invert, m_lockAspect};
}

void MaskBase::render(const DrawFunction &)
{
}

QByteArray MaskBase::imageData() const
{
    return QByteArray();
}

bool MaskBase::takeChanged()
{
    return true;
}

quint32 MaskBase::contentHash() const
{
    return 0;
}

void MaskBase::setOwner(MapPrimitive *owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    emit ownerChanged();
}

void MaskBase::setUniformScale(double s)
{
    m_scaleX->setDoubleValue(s);
    m_scaleY->setDoubleValue(s);
    updateShaderData();
}

void MaskBase::toggleStretchAndReset()
{
    m_fill = !m_fill;
    m_moveX->setDoubleValue(0.0);
    m_moveY->setDoubleValue(0.0);
    updateShaderData();
    m_scaleX->setDoubleValue(1.0);
    m_scaleY->setDoubleValue(1.0);
    updateShaderData();
    m_rotate->setDoubleValue(0.0);
    updateShaderData();
}

void MaskBase::projectSizeChanged()
{
    updateShaderData();
}

// This order is the record format, and restore counts on exactly ten entries. The anchors are left
// out, so a restore does not move them.
QList<Parameter *> MaskBase::storedParameters() const
{
    return {m_moveX, m_moveY, m_scaleX, m_scaleY, m_rotate, m_invert, m_lockAspect, m_offset, m_contrast, m_threshold};
}

double MaskBase::targetAspect() const
{
    QSize size;
    // An input mask of a slice with its own source is placed on that source's frame, other masks
    // on the output size, which also stands in for an empty frame. A size of 1920 x 1080 gives
    // about 1.78.
    if (m_side) {
        if (auto *slice = qobject_cast<const Area *>(m_owner)) {
            if (!slice->showsDefaultSource())
                size = slice->source()->frameSize();
        }
    }
    if (size.isEmpty())
        size = ElementHost::of(m_context)->targetSize();
    // Without a usable size the mask is placed as on a square target.
    if (size.width() <= 0 || size.height() <= 0)
        return 1.0;
    return double(size.width()) / double(size.height());
}

// QTransform applies the last call first: a point is taken relative to the anchor, scaled,
// rotated, then fitted to the target and moved back. Splitting the fit into p before and q after
// the rotation lets the rotation run in equal units on both axes, so a turned mask is not skewed.
QTransform MaskBase::transform(double aspect) const
{
    const QSizeF image = sizeF();
    const double r = aspect > 0.0 ? 1.0 / aspect : 1.0;
    // A mask without a picture is handled as one of the target's own shape.
    const double a = image.width() > 0.0 && image.height() > 0.0 ? image.height() / image.width() : r;
    double px = 1.0, py = 1.0, qx = 1.0, qy = 1.0;
    if (a == r) {
        px = 1.0 / r;
        qx = r;
    } else if (a > r) {
        // On a target of aspect 2, r is 0.5 and a square picture has a = 1. The total x scale qx *
        // px is then 0.5 * 2 = 1 with m_fill, which stretches it over the whole width, and 0.5 * 1
        // = 0.5 without, which keeps the picture square at full height.
        qx = r;
        px = m_fill ? 1.0 / r : 1.0 / a;
    } else {
        qy = 1.0 / r;
        py = m_fill ? r : a;
    }
    const double sx = m_scaleX->toDouble();
    const double sy = m_lockAspect->toBool() ? sx : m_scaleY->toDouble();
    const double ax = m_anchorX->toDouble();
    const double ay = m_anchorY->toDouble();
    QTransform t;
    t.translate(ax + m_moveX->toDouble(), ay + m_moveY->toDouble());
    t.scale(qx, qy);
    t.rotate(m_rotate->toDouble(), Qt::ZAxis);
    t.scale(sx * px, sy * py);
    t.translate(-ax, -ay);
    return t;
}

void MaskBase::updateShaderData()
{
    MaskShaderData data;
    data.size = 108;
    data.kind = 1;
    data.texture = texture();
    const QTransform t = transform(targetAspect());
    const float matrix[16] = {float(t.m11()), float(t.m12()), 0, float(t.m13()), float(t.m21()), float(t.m22()),
                              0,              float(t.m23()), 0, 0,              1,              0,
                              float(t.dx()),  float(t.dy()),  0, float(t.m33())};
    std::copy(matrix, matrix + 16, data.transform);
    data.contrast = float(m_contrast->toDouble());
    data.threshold = float(m_threshold->toDouble());
    // Offset 0.5 is neutral: the range 0..1 becomes -0.5..0.5.
    data.bright = float(m_offset->toDouble() - 0.5);
    data.changed = takeChanged() ? 1 : 0;
    data.contentHash = contentHash();
    const QSize s = size();
    data.width = s.width();
    data.height = s.height();
    data.side = m_side ? 1 : 0;
    {
        // The record is built outside the lock and copied in one step, so a reader under the lock
        // sees no half-written data. A null mutex makes QMutexLocker do nothing.
        QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
        m_shaderData = data;
    }
    if (m_owner)
        m_owner->setMaskFramebufferValid(m_side ? 1 : 0, false);
}

MaskShaderData MaskBase::shaderDataCopy() const
{
    QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
    return m_shaderData;
}

void MaskBase::store(QDataStream &stream)
{
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    block << m_fill << m_enabled << m_side;
    for (Parameter *p : storedParameters())
        p->save(block);
}

bool MaskBase::restore(QDataStream &stream, quint32 version)
{
    StoreBlock block(stream, StoreBlock::Read, version);
    if (stream.status() != QDataStream::Ok)
        return false;
    bool fill = false, enabled = true, side = false;
    block >> fill >> enabled >> side;
    QList<QVariant> values;
    // Stops at the first broken value; the check below then returns before the list, which may be
    // shorter than ten, is indexed.
    for (int i = 0; i < 10 && block.status() == QDataStream::Ok; ++i) {
        QVariant v;
        RecordIO::readVariant(block, v);
        values << v;
    }
    if (block.status() != QDataStream::Ok)
        return false;
    m_fill = fill;
    m_enabled = enabled;
    m_side = side;
    const QList<Parameter *> targets = storedParameters();
    for (int i = 0; i < targets.size(); ++i)
        targets[i]->setValueQuiet(values[i]);
    updateShaderData();
    return true;
}
