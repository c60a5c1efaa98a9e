/*
 * Answers the render side from a Project held by a QPointer, so reads of the project test for null
 * and fall back once it is destroyed. Network state takes another path: setNetworkState and the
 * snapshotChanged handler write m_network under its mutex, and the frame gates decide on a copy of
 * it.
 */
#include "render/ProjectOutputLink.h"

#include "render/ProjectRenderScene.h"

#include "model/Area.h"
#include "model/Project.h"

#include <QMutexLocker>

ProjectOutputLink::ProjectOutputLink(Project *project, QObject *parent)
    : OutputProjectLink(parent)
    , m_project(project)
    , m_scene(std::make_unique<ProjectRenderScene>(project))
{
    if (!project)
        return;
    connect(project, &Project::targetSizeChanged, this, &OutputProjectLink::targetSizeChanged);
    connect(project, &Project::alwaysTopChanged, this, &OutputProjectLink::alwaysTopChanged);
    connect(project, &Project::networkNameChanged, this, &OutputProjectLink::networkNameChanged);
    // The snapshot id is a field the GUI thread rewrites; the render thread
    // reads the copy taken here.
    connect(project, &Project::snapshotChanged, this, [this] {
        if (Project *p = m_project.data()) {
            QMutexLocker lock(&m_networkMutex);
            m_network.currentSnapshot = p->currentSnapshotId();
        }
    });
    // The signal reports later changes only, so the present id is read once here.
    m_network.currentSnapshot = project->currentSnapshotId();
}

// Defined here because the unique_ptr needs the complete ProjectRenderScene, which the header only
// declares.
ProjectOutputLink::~ProjectOutputLink() = default;

void ProjectOutputLink::setNetworkState(bool enabled, bool master, const QUuid &masterOfSlave, const QUuid &self)
{
    // Lives outside the locked block so that the signal goes out after the unlock: a directly
    // connected slot that asks for the network state would otherwise deadlock on this
    // non-recursive mutex.
    bool changed = false;
    {
        QMutexLocker lock(&m_networkMutex);
        changed = m_network.enabled != enabled;
        m_network.enabled = enabled;
        m_network.master = master;
        m_network.masterOfSlave = masterOfSlave;
        m_network.self = self;
        if (Project *p = m_project.data())
            m_network.currentSnapshot = p->currentSnapshotId();
    }
    // The caption shows the node name only while the network is on.
    if (changed)
        emit networkNameChanged();
}

ProjectOutputLink::NetworkState ProjectOutputLink::networkState() const
{
    QMutexLocker lock(&m_networkMutex);
    // The copy is made before the lock is released, so its fields belong together.
    return m_network;
}

bool ProjectOutputLink::option(quint32 flag) const
{
    Project *p = m_project.data();
    // Requires every bit of flag: with flag 6, options of 2 give 2, not 6, and the answer is
    // false.
    return p && (p->options() & flag) == flag;
}

bool ProjectOutputLink::isLoading() const
{
    Project *p = m_project.data();
    // A missing project counts as loading, unlike in the base class, which keeps the loop from
    // rendering.
    return !p || p->busy();
}

void ProjectOutputLink::updateSourceLayers()
{
    Project *p = m_project.data();
    if (!p)
        return;
    const QList<Area *> areas = p->areas(false);
    for (Area *area : areas)
        area->updateSourceLayers();
}

QSize ProjectOutputLink::targetSize() const
{
    Project *p = m_project.data();
    return p ? p->targetSize() : OutputProjectLink::targetSize();
}

bool ProjectOutputLink::liveMode() const
{
    return option(Project::LiveMode);
}

bool ProjectOutputLink::alwaysOnTop() const
{
    return option(Project::AlwaysOnTop);
}

bool ProjectOutputLink::infoCaptionEnabled() const
{
    return option(Project::OutputOverlay | Project::ShowInfo);
}

bool ProjectOutputLink::networkEnabled() const
{
    return networkState().enabled;
}

QString ProjectOutputLink::projectCaption() const
{
    const Project *p = project();
    return p ? p->caption() : QString();
}

QString ProjectOutputLink::networkName() const
{
    Project *p = m_project.data();
    return p ? p->networkName() : QString();
}

bool ProjectOutputLink::windowFrameAllowed() const
{
    const NetworkState n = networkState();
    if (!n.enabled)
        return true;
    // A master shows its own mapping only; a slave only what its master sent:
    // its own mapping, which the project it received makes current (under
    // this node's id), or one under the master's id.
    if (n.master)
        return n.currentSnapshot.isNull();
    // The null test matters while this node's id is unset: a null current snapshot would otherwise
    // equal the null self and let the frame through.
    return n.currentSnapshot == n.masterOfSlave || (!n.self.isNull() && n.currentSnapshot == n.self);
}

bool ProjectOutputLink::destinationsAllowed() const
{
    const NetworkState n = networkState();
    // Looser than windowFrameAllowed: a slave passes here whatever its snapshot is.
    return !(n.enabled && n.master && !n.currentSnapshot.isNull());
}

QByteArray ProjectOutputLink::propertyData(const QString &key) const
{
    Project *p = m_project.data();
    return p ? p->properties().data(key) : QByteArray();
}

void ProjectOutputLink::setPropertyData(const QString &key, const QByteArray &data)
{
    // Without a project the data is dropped; the base class's hash does not step in.
    if (Project *p = m_project.data())
        p->properties().setData(key, data);
}

RenderScene *ProjectOutputLink::renderScene()
{
    // The link keeps ownership, and the scene exists even when there is no project.
    return m_scene.get();
}

Project *ProjectOutputLink::project() const
{
    return m_project.data();
}
