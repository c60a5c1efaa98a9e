/*
 * Records where a parameter sits among a project's items and later finds the parameter that sits
 * there now, even if the objects were rebuilt. The constructor searches each item's parts and
 * keeps ids, names and a position instead of pointers to the items; find() goes back from those to
 * an item, a part's list and an entry. Both take a part's parameters from the same list, so the
 * order of that list gives a recorded position its meaning. The text functions use recorded
 * values, because the item may already be gone.
 */
#include "model/ParameterPlace.h"

#include "model/Area.h"
#include "model/Computer.h"
#include "model/MaskBase.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/VectorMask.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ParameterPlace", text);
}

// A slice's colour and blend values, which its own list leaves to their tools.
QList<Parameter *> valueList(const Area *slice)
{
    return slice->colourParameters() + slice->blendParameters();
}

QList<Parameter *> cornerList(const MapPrimitive *item)
{
    return item->inputCornerParameters() + item->outputCornerParameters();
}

QList<Parameter *> processorList(const Processor *processor)
{
    // The bypass goes last, so its position equals the length of the processor's own list: 4 after
    // four parameters.
    return processor->parameters() + QList<Parameter *>{processor->byPass()};
}

QList<Parameter *> vectorMaskList(VectorMask *mask)
{
    return {&mask->invert, &mask->edgeSmooth, &mask->absoluteCoordinates};
}

// The mask's listed parameters, then its placement, which the list leaves
// to the canvas.
QList<Parameter *> imageMaskList(MaskBase *mask)
{
    QList<Parameter *> out = mask->parameters();
    for (Parameter *p : {mask->anchorXParameter(), mask->anchorYParameter(), mask->moveXParameter(),
                         mask->moveYParameter(), mask->scaleXParameter(), mask->scaleYParameter(),
                         mask->rotateParameter()}) {
        // Skips null and what the mask already lists, so a parameter listed there keeps its
        // earlier position and is not entered twice.
        if (p && !out.contains(p))
            out.append(p);
    }
    return out;
}

} // namespace

// The first list that holds the parameter ends the search; with no match every member keeps its
// default, so the part stays None.
ParameterPlace::ParameterPlace(Project *project, const Parameter *parameter)
{
    if (!project || !parameter)
        return;
    // Writes the members only on a hit, so a miss leaves nothing behind for the next list; the
    // callers add side, index and identity afterwards.
    auto found = [&](MapPrimitive *item, Part part, const QList<Parameter *> &list) {
        const int position = list.indexOf(const_cast<Parameter *>(parameter));
        if (position < 0)
            return false;
        m_project = project;
        m_projectId = project->projectId();
        m_itemId = item->id();
        m_itemName = item->name();
        m_itemIsGroup = item->hasFlags(Element::GroupFlag);
        m_part = part;
        m_position = position;
        m_name = parameter->name();
        return true;
    };
    for (MapPrimitive *item : project->orderedPrimitives(false)) {
        if (const QList<Parameter *> *own = item->parameters()) {
            if (found(item, Part::Own, *own))
                return;
        }
        auto *slice = qobject_cast<Area *>(item);
        if (slice && found(item, Part::Values, valueList(slice)))
            return;
        // Corner editors are made on first use; a parameter among them was.
        if (item->cornerParametersMade() && found(item, Part::Corners, cornerList(item)))
            return;
        for (Processor *processor : item->processors().ordered()) {
            if (found(item, Part::Processor, processorList(processor))) {
                m_processorType = processor->typeId();
                m_partIdentity = processor->identity();
                return;
            }
        }
        if (slice) {
            for (int side = 0; side < 2; ++side) {
                const QList<VectorMask *> &masks = slice->masks(side);
                for (int i = 0; i < masks.size(); ++i) {
                    if (found(item, Part::VectorMask, vectorMaskList(masks.at(i)))) {
                        // partList() searches only the recorded side, so the side is needed to
                        // find the mask again, while the index serves the message text.
                        m_side = side;
                        m_index = i;
                        m_partIdentity = masks.at(i)->identity();
                        return;
                    }
                }
            }
        }
        const QList<MaskBase *> &images = item->imageMasks();
        for (int i = 0; i < images.size(); ++i) {
            if (found(item, Part::ImageMask, imageMaskList(images.at(i)))) {
                m_index = i;
                m_partIdentity = images.at(i)->identity();
                return;
            }
        }
    }
}

QList<Parameter *> ParameterPlace::partList(MapPrimitive *item) const
{
    switch (m_part) {
    case Part::Own: {
        const QList<Parameter *> *own = item->parameters();
        return own ? *own : QList<Parameter *>();
    }
    case Part::Values: {
        auto *slice = qobject_cast<Area *>(item);
        return slice ? valueList(slice) : QList<Parameter *>();
    }
    case Part::Corners:
        return cornerList(item);
    case Part::Processor: {
        // Matched by identity alone, so a processor moved from first to third in the chain is
        // still found.
        for (const Processor *processor : item->processors().ordered()) {
            if (processor->identity() == m_partIdentity)
                return processorList(processor);
        }
        return {};
    }
    case Part::VectorMask: {
        auto *slice = qobject_cast<Area *>(item);
        for (VectorMask *mask : slice ? slice->masks(m_side) : QList<VectorMask *>()) {
            if (mask->identity() == m_partIdentity)
                return vectorMaskList(mask);
        }
        return {};
    }
    case Part::ImageMask: {
        for (MaskBase *mask : item->imageMasks()) {
            if (mask->identity() == m_partIdentity)
                return imageMaskList(mask);
        }
        return {};
    }
    case Part::None:
        break;
    }
    return {};
}

Parameter *ParameterPlace::find(QString *gone) const
{
    // Sets the reason only if the caller asked for one; a successful find() leaves *gone as it
    // was.
    auto fail = [gone](const QString &why) -> Parameter * {
        if (gone)
            *gone = why;
        return nullptr;
    };
    if (!isValid())
        return fail(tr("the parameter belongs to no project item"));
    Project *project = m_project.data();
    // The guarded pointer is null once the project object is destroyed; comparing ids also catches
    // a surviving object that now carries another project id.
    if (!project || project->projectId() != m_projectId)
        return fail(tr("the project it belonged to was replaced"));
    MapPrimitive *item = project->primitiveById(m_itemId);
    if (!item)
        return fail(tr("%1 is no longer in the project").arg(itemText()));
    const QList<Parameter *> list = partList(item);
    // A missing part and a part with no parameters both come back as an empty list, so they share
    // this message.
    if (list.isEmpty())
        return fail(tr("%1 is gone").arg(partText()));
    // value() gives null past the end: position 5 in a list that shrank to 4 entries ends in the
    // message below.
    Parameter *parameter = list.value(m_position);
    // The part's list changed its layout (another source, another mask kind):
    // what stands at the position now is another parameter.
    if (!parameter || parameter->name() != m_name)
        return fail(tr("\"%1\" of %2 is gone").arg(m_name, partText()));
    return parameter;
}

QString ParameterPlace::itemText() const
{
    // Both values go through one arg() call, so a "%2" inside an item's name is not taken for the
    // id's placeholder.
    return (m_itemIsGroup ? tr("the group \"%1\" (id %2)") : tr("the slice \"%1\" (id %2)"))
        .arg(m_itemName, QString::number(m_itemId));
}

// Mask numbers count from 1, so index 0 reads as mask 1, and they tell where the mask stood when
// the place was recorded. The item's own list and the slice values read simply as the item.
QString ParameterPlace::partText() const
{
    switch (m_part) {
    case Part::Corners:
        return tr("the corners of %1").arg(itemText());
    case Part::Processor:
        return tr("the processor \"%1\" of %2").arg(m_processorType, itemText());
    case Part::VectorMask:
        return (m_side == 1 ? tr("the input vector mask %1 of %2") : tr("the output vector mask %1 of %2"))
            .arg(QString::number(m_index + 1), itemText());
    case Part::ImageMask:
        return tr("the image mask %1 of %2").arg(QString::number(m_index + 1), itemText());
    case Part::Own:
    case Part::Values:
    case Part::None:
        break;
    }
    return itemText();
}
