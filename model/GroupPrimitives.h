#pragma once

#include "model/MapPrimitive.h"
#include "model/MeshBufferInfo.h"

// A group: a four-corner primitive whose quad carries its members. Members
// are listed in linkedIds and name the group as parentId; their polygons are
// relative to the group's quads, so moving or warping the group moves them.
class GroupPrimitives : public MapPrimitive
{
    Q_OBJECT

public:
    explicit GroupPrimitives(WorkContext *context);
    // A group read from a project stream; keeps its stored name.
    GroupPrimitives(WorkContext *context, QDataStream &stream, quint32 version);
    ~GroupPrimitives() override;

    bool sharesCurrentSource() const override;
    // A group never reports an invalid mesh.
    bool isMeshValid() const override;
    bool updateGeometry() override;
    bool updateAppearance() override;
    MeshBufferInfo *meshBufferInfo() override;

    // Makes this item a group (kind flag and object type) without touching
    // the name counter; used for groups read from a stream.
    void markAsGroup();

    // The process-wide counter of group names; starts at 1, never reset.
    static int nextGroupNumber();

private:
    MeshBufferInfo m_meshInfo;
};
