#pragma once

#include "render/OutputProjectLink.h"

#include <QMutex>
#include <QPointer>
#include <QUuid>

#include <memory>

class Project;
class ProjectRenderScene;

// The output loop's and output window's link to the program's Project: the
// loading state, target size, options and property data come from the
// project, and the window's compositor draws the project's slices through a
// ProjectRenderScene. The network state is handed in by the network side
// (setNetworkState); without one the network counts as off.
//
// Threads: lives in the GUI thread. The loop reads isLoading, the target
// size, the options and the frame gates on the render thread under the render
// lock, where the project's items stay put; the network state is kept in a
// copy of its own under a mutex because the GUI thread may change it at any
// time.
class ProjectOutputLink : public OutputProjectLink
{
    Q_OBJECT
public:
    explicit ProjectOutputLink(Project *project, QObject *parent = nullptr);
    ~ProjectOutputLink() override;

    Project *project() const;
    ProjectRenderScene *scene() const { return m_scene.get(); }

    // GUI thread: the node's network state as the network controller sees it.
    // masterOfSlave: on a slave, the id of the master it is attached to;
    // self: this node's own id, which names its mapping in the project its
    // master sent.
    void setNetworkState(bool enabled, bool master, const QUuid &masterOfSlave, const QUuid &self = QUuid());

    bool isLoading() const override;
    void updateSourceLayers() override;
    QSize targetSize() const override;
    bool liveMode() const override;
    bool alwaysOnTop() const override;
    bool infoCaptionEnabled() const override;
    bool networkEnabled() const override;
    QString networkName() const override;
    QString projectCaption() const override;
    bool windowFrameAllowed() const override;
    bool destinationsAllowed() const override;
    QByteArray propertyData(const QString &key) const override;
    void setPropertyData(const QString &key, const QByteArray &data) override;
    RenderScene *renderScene() override;

private:
    struct NetworkState
    {
        bool enabled = false;
        bool master = false;
        QUuid masterOfSlave;
        QUuid self;
        QUuid currentSnapshot;
    };
    NetworkState networkState() const;
    bool option(quint32 flag) const;

    QPointer<Project> m_project;
    std::unique_ptr<ProjectRenderScene> m_scene;

    mutable QMutex m_networkMutex; // guards m_network
    NetworkState m_network;
};
