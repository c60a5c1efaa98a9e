#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>

class MapPrimitive;
class Parameter;
class Project;

// Where a parameter of a project item lives, told by what outlasts the
// objects: the item's id, the part of the item that holds the parameter
// (its own list, a slice's colour and blend values, its corners, a
// processor of its chain, a vector or an image mask) and the parameter's
// position and name in that part's list. A mask or a processor is named by
// its identity (model/PartIdentity.h), not by its position in its list nor
// by its type: another mask may come to stand where it stood (one before it
// deleted, or put back by an undo), another processor of the same type may
// take its place.
//
// An undo or a redo rebuilds every item, with its masks, processors and
// parameters, as new objects under the same ids, and gives the masks and
// processors the identities they had. What waits for an answer about a
// parameter (a file picker) keeps its place instead of the object and finds
// the parameter now at that place when the answer comes. The place is gone
// when the item's id, the part or the parameter at that position is, or
// when the project was replaced: another project loaded meanwhile may use
// the same ids for other items.
//
// GUI thread only.
class ParameterPlace
{
public:
    enum class Part { None, Own, Values, Corners, Processor, VectorMask, ImageMask };

    ParameterPlace() = default;
    // The place of parameter among the project's items; no place (isValid
    // false) when no item of the project holds it.
    ParameterPlace(Project *project, const Parameter *parameter);

    bool isValid() const { return m_part != Part::None; }
    // The parameter now at the place, or null; then *gone, when given, says
    // what went ("the slice \"Slice 2\" (id 3) is no longer in the project").
    Parameter *find(QString *gone = nullptr) const;

    Part part() const { return m_part; }
    int itemId() const { return m_itemId; }
    QString name() const { return m_name; }

private:
    // The parameters of one part of an item, in a fixed order; empty when
    // the item has no such part.
    QList<Parameter *> partList(MapPrimitive *item) const;
    // The part, for a line of the log: "the image mask 1 of the slice ...".
    QString partText() const;
    QString itemText() const;

    QPointer<Project> m_project;
    QUuid m_projectId;
    int m_itemId = 0;
    QString m_itemName;
    bool m_itemIsGroup = false;
    Part m_part = Part::None;
    // The processor's type id, for the log.
    QString m_processorType;
    // The vector mask's side (0 output, 1 input).
    int m_side = 0;
    // The mask's position in its list when the place was named (vector
    // masks: of its side), for the log.
    int m_index = -1;
    // The mask's or the processor's identity.
    quint64 m_partIdentity = 0;
    int m_position = -1;
    QString m_name;
};
