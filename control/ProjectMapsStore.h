#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class WorkContext;

// The open project's side of the control maps: the entries of its current
// property group and its load and save announcements. The project lives in a
// layer above this one, which installs the hooks at start-up
// (OperateSystemController::setProjectMapsHooks).
class ProjectMapsStore
{
public:
    virtual ~ProjectMapsStore() = default;
    virtual bool hasData(const QString &key) const = 0;
    virtual QByteArray data(const QString &key) const = 0; // empty when absent
    virtual void setData(const QString &key, const QByteArray &data) = 0;
    virtual QVariant value(const QString &key) const = 0; // invalid when absent
    virtual void setValue(const QString &key, const QVariant &value) = 0;
};

struct ProjectMapsHooks
{
    // The context's project's current property group; null without a project.
    std::function<std::unique_ptr<ProjectMapsStore>(WorkContext *)> store;
    // Calls loaded after each newProjectLoaded() and saving at each
    // projectStartSave() of the context's project, within the emission; the
    // connections end with receiver.
    std::function<void(WorkContext *, QObject *receiver, std::function<void()> loaded, std::function<void()> saving)>
        watch;
};
