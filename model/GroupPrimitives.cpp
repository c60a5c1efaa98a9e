#include "model/GroupPrimitives.h"

#include <atomic>

namespace {
std::atomic<int> groupCounter{1};
}

GroupPrimitives::GroupPrimitives(WorkContext *context) : MapPrimitive(context, 4)
{
    markAsGroup();
    setName(QStringLiteral("Group %1").arg(groupCounter.fetch_add(1)));
}

GroupPrimitives::GroupPrimitives(WorkContext *context, QDataStream &stream, quint32 version)
    : MapPrimitive(context, stream, version)
{
    markAsGroup();
}

GroupPrimitives::~GroupPrimitives() = default;

void GroupPrimitives::markAsGroup()
{
    m_flags |= GroupFlag;
    m_objectType = GroupObject;
}

int GroupPrimitives::nextGroupNumber()
{
    return groupCounter.load();
}

bool GroupPrimitives::sharesCurrentSource() const
{
    return true;
}

bool GroupPrimitives::isMeshValid() const
{
    return true;
}

bool GroupPrimitives::updateGeometry()
{
    if (!m_geometryDirty)
        return false;
    MapPrimitive::updateGeometry();
    return true;
}

// The appearance flag is left set: the group's buffer is rebuilt at every
// appearance pass, which costs one pass over at most 65 x 65 points.
bool GroupPrimitives::updateAppearance()
{
    if (m_appearanceDirty && glReady())
        buildVertexBuffer(m_meshInfo, true);
    return true;
}

MeshBufferInfo *GroupPrimitives::meshBufferInfo()
{
    return &m_meshInfo;
}
