#pragma once

#include "platform/FfglPlugin.h"
#include "render/agent/AgentDescription.h"

#include <QString>

struct InstanceRecord;

// One effect instance in the host: one output position of one editor
// project. It publishes its position (name, viewport, input size) in the
// project's agents table, has the core start or bring forward the project's
// editor, and draws the scene the editor streams into the host's frame.
//
// Host thread only (every FFGL call); work on the registry, the editor and
// the agents table goes to the core thread through KorboCore.
class FFGLKorbo : public FfglPlugin
{
public:
    enum Parameter : std::uint32_t { OpenEditor = 0, ProjectName = 1, PositionName = 2, ShowInput = 3, BlackBG = 4 };
    static constexpr int projectNameTextSize = 200;

    FFGLKorbo();
    ~FFGLKorbo() override;

    std::uint32_t InitGL(const Ffgl::Viewport *viewport) override;
    std::uint32_t DeInitGL() override;
    const char *GetParameterDisplay(std::uint32_t index) override;
    std::uint32_t SetBoolParameter(std::uint32_t index, bool value) override;
    bool GetBoolParameter(std::uint32_t index) override;
    std::uint32_t SetTextParameter(std::uint32_t index, const char *text) override;
    const char *GetTextParameter(std::uint32_t index) override;
    std::uint32_t ProcessOpenGL(const Ffgl::ProcessOpenGLStruct *frame) override;

    // What the library hands the host: its information records and factory.
    static const FfglPluginDescriptor &descriptor();

    // For tests: the instance's own view of itself.
    QString instanceId() const { return m_instanceId; }
    const AgentDescription &description() const { return m_description; }
    InstanceRecord *record() const { return m_record; }

private:
    void fillProjectNameText();
    void rename(const QByteArray &newName);

    std::uint32_t m_frameCounter = 0;
    AgentDescription m_description;
    bool m_autoStartPending = true;
    InstanceRecord *m_record = nullptr; // owned by the core
    QString m_instanceId;               // the project name
    char m_projectNameText[projectNameTextSize] = {};
};
