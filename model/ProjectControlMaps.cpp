/*
 * Lets the control system's maps read and write the open project's properties. Each access goes
 * through a small store that forwards to the property table, so it lands in the group that is
 * current at that moment. The load and save signals of the same project tell the maps when to read
 * and when to write.
 */
#include "model/ProjectControlMaps.h"

#include "app/WorkContext.h"
#include "control/OperateSystemController.h"
#include "model/Project.h"
#include "model/ProjectProperties.h"

#include <QPointer>

namespace ProjectControlMaps {

namespace {

class PropertiesStore : public ProjectMapsStore
{
public:
    explicit PropertiesStore(ProjectProperties &properties)
        : m_properties(properties)
    {
    }
    bool hasData(const QString &key) const override { return m_properties.containsData(key); }
    QByteArray data(const QString &key) const override { return m_properties.data(key); }
    void setData(const QString &key, const QByteArray &data) override { m_properties.setData(key, data); }
    QVariant value(const QString &key) const override { return m_properties.value(key); }
    void setValue(const QString &key, const QVariant &value) override { m_properties.setValue(key, value); }

private:
    // A reference, not a copy: a store must not be used after the properties it wraps are gone.
    ProjectProperties &m_properties;
};

} // namespace

void install()
{
    ProjectMapsHooks hooks;
    hooks.store = [](WorkContext *context) -> std::unique_ptr<ProjectMapsStore> {
        Project *project = context->project();
        if (!project)
            return nullptr;
        return std::make_unique<PropertiesStore>(project->properties());
    };
    hooks.watch = [](WorkContext *context, QObject *receiver, std::function<void()> loaded,
                     std::function<void()> saving) {
        Project *project = context->project();
        if (!project)
            return;
        // Direct connections run the callbacks inside the emit, so what is written on
        // projectStartSave is in the properties before the emitting code goes on.
        QObject::connect(project, &Project::newProjectLoaded, receiver, std::move(loaded), Qt::DirectConnection);
        QObject::connect(project, &Project::projectStartSave, receiver, std::move(saving), Qt::DirectConnection);
    };
    OperateSystemController::setProjectMapsHooks(std::move(hooks));
}

} // namespace ProjectControlMaps
