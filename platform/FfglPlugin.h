#pragma once

#include "platform/FfglAbi.h"

#include <QByteArray>
#include <QVector>

#include <functional>
#include <memory>

// Stands in for the plug-in SDK's base classes and dispatcher: the parameter
// list an effect declares, the virtual operations the function codes turn
// into, and the answers given without running plug-in code (parameter
// names, types and defaults, capabilities, input status, set time). Only
// GL effects with text, boolean and event parameters are covered.
//
// Host thread only: every call comes from the host's plugMain calls.
class FfglPlugin
{
public:
    struct ParameterInfo
    {
        char name[Ffgl::nameSize] = {};
        std::uint32_t type = Ffgl::TypeBoolean;
        float defaultValue = 0.0f;
        QByteArray defaultText; // text parameters, NUL-terminated when handed out
    };

    FfglPlugin();
    virtual ~FfglPlugin();

    FfglPlugin(const FfglPlugin &) = delete;
    FfglPlugin &operator=(const FfglPlugin &) = delete;

    // The virtual operations, in the SDK's slot order.
    virtual std::uint32_t InitGL(const Ffgl::Viewport *viewport);
    virtual std::uint32_t DeInitGL();
    virtual const char *GetParameterDisplay(std::uint32_t index);
    virtual std::uint32_t SetFloatParameter(std::uint32_t index, float value);
    virtual float GetFloatParameter(std::uint32_t index);
    virtual std::uint32_t SetBoolParameter(std::uint32_t index, bool value);
    virtual bool GetBoolParameter(std::uint32_t index);
    virtual std::uint32_t SetTextParameter(std::uint32_t index, const char *text);
    virtual const char *GetTextParameter(std::uint32_t index);
    virtual std::uint32_t ProcessOpenGL(const Ffgl::ProcessOpenGLStruct *frame);
    virtual std::uint32_t SetTime(double time);
    virtual std::uint32_t GetInputStatus(std::uint32_t index);

    int parameterCount() const { return m_parameters.size(); }
    // Null for an index outside the list.
    const ParameterInfo *parameter(std::uint32_t index) const;
    int minimumInputs() const { return m_minimumInputs; }
    int maximumInputs() const { return m_maximumInputs; }

protected:
    void setMinimumInputs(int count) { m_minimumInputs = count; }
    void setMaximumInputs(int count) { m_maximumInputs = count; }
    // Declares the next parameter; the name is cut to the 16-byte field.
    void addParameter(const char *name, std::uint32_t type, float defaultValue);
    void addTextParameter(const char *name, const QByteArray &defaultText);

private:
    QVector<ParameterInfo> m_parameters;
    int m_minimumInputs = 1;
    int m_maximumInputs = 1;
};

// What the library tells the host about itself, and how it makes instances.
struct FfglPluginDescriptor
{
    Ffgl::PluginInfo info;
    Ffgl::PluginExtendedInfo extendedInfo;
    // A new instance, or null when it cannot be made.
    std::function<std::unique_ptr<FfglPlugin>()> factory;
};

// The library-wide dispatcher behind plugMain: answers every function code
// for the descriptor's plug-in. Keeps one prototype instance, made on the
// first query that needs the parameter list and destroyed by Deinitialise.
namespace FfglEntry {

Ffgl::Mixed dispatch(const FfglPluginDescriptor &plugin, std::uint32_t code, Ffgl::Mixed input,
                     Ffgl::InstanceId instance);

// The prototype, or null; for tests.
FfglPlugin *prototype();

} // namespace FfglEntry
