/*
 * Turns the host's function codes into calls on plug-in objects and supplies default answers for
 * operations a plug-in does not override. One prototype, built on demand, answers questions about
 * parameters and input counts; live instances do the work and are known to the host by handle.
 * dispatch deals with the library-wide codes first, then looks the handle up before passing on the
 * rest. A new instance gets its declared defaults, then InitGL, and only then becomes a handle.
 * The prototype and the instance set are shared statics without a lock, so calls must not overlap.
 */
#include "platform/FfglPlugin.h"

#include <QDebug>
#include <QSet>

#include <cstring>

FfglPlugin::FfglPlugin() = default;
FfglPlugin::~FfglPlugin() = default;

// Success by default, because instantiate discards an instance whose InitGL answers anything else.
std::uint32_t FfglPlugin::InitGL(const Ffgl::Viewport *)
{
    return Ffgl::success;
}

std::uint32_t FfglPlugin::DeInitGL()
{
    return Ffgl::success;
}

const char *FfglPlugin::GetParameterDisplay(std::uint32_t)
{
    return nullptr;
}

// instantiate sends every declared default through its setter, so a class that declares a standard
// parameter and does not override this cannot be instantiated.
std::uint32_t FfglPlugin::SetFloatParameter(std::uint32_t, float)
{
    return Ffgl::failure;
}

float FfglPlugin::GetFloatParameter(std::uint32_t)
{
    return 0.0f;
}

std::uint32_t FfglPlugin::SetBoolParameter(std::uint32_t, bool)
{
    return Ffgl::failure;
}

bool FfglPlugin::GetBoolParameter(std::uint32_t)
{
    return false;
}

std::uint32_t FfglPlugin::SetTextParameter(std::uint32_t, const char *)
{
    return Ffgl::failure;
}

const char *FfglPlugin::GetTextParameter(std::uint32_t)
{
    return nullptr;
}

std::uint32_t FfglPlugin::ProcessOpenGL(const Ffgl::ProcessOpenGLStruct *)
{
    return Ffgl::failure;
}

std::uint32_t FfglPlugin::SetTime(double)
{
    return Ffgl::failure;
}

std::uint32_t FfglPlugin::GetInputStatus(std::uint32_t index)
{
    return index == 0 ? Ffgl::inputInUse : Ffgl::failure;
}

// The comparison is unsigned, so 0xFFFFFFFF is refused instead of becoming -1. The pointer leads
// into the list and holds only until another parameter is added.
const FfglPlugin::ParameterInfo *FfglPlugin::parameter(std::uint32_t index) const
{
    return index < std::uint32_t(m_parameters.size()) ? &m_parameters.at(int(index)) : nullptr;
}

void FfglPlugin::addParameter(const char *name, std::uint32_t type, float defaultValue)
{
    // A fresh ParameterInfo has a zeroed name, so a 10-byte name leaves six NULs after it, while a
    // 20-byte one keeps its first 16 bytes.
    ParameterInfo info;
    // The field is NUL-padded; a 16-byte name fills it without a terminator.
    std::memcpy(info.name, name, ::strnlen(name, sizeof info.name));
    info.type = type;
    info.defaultValue = defaultValue;
    m_parameters.append(info);
}

void FfglPlugin::addTextParameter(const char *name, const QByteArray &defaultText)
{
    addParameter(name, Ffgl::TypeText, 0.0f);
    m_parameters.last().defaultText = defaultText;
}

namespace FfglEntry {

namespace {

using namespace Ffgl;

std::unique_ptr<FfglPlugin> &prototypeSlot()
{
    static std::unique_ptr<FfglPlugin> instance;
    return instance;
}

// The instances handed to the host; a handle that is not one of them is refused.
QSet<FfglPlugin *> &liveInstances()
{
    static QSet<FfglPlugin *> instances;
    return instances;
}

// Builds the prototype on first need and reuses it afterwards. If the factory returns null, the
// slot stays empty and the next query tries again. InitGL is not called on the prototype, so a
// plug-in has to declare its parameters by the time its factory returns.
FfglPlugin *ensurePrototype(const FfglPluginDescriptor &plugin)
{
    std::unique_ptr<FfglPlugin> &slot = prototypeSlot();
    if (!slot && plugin.factory)
        slot = plugin.factory();
    return slot.get();
}

FfglPlugin *liveInstance(InstanceId id)
{
    auto *instance = static_cast<FfglPlugin *>(id);
    // Only the address is compared, so an unknown handle is turned down without being
    // dereferenced.
    return instance && liveInstances().contains(instance) ? instance : nullptr;
}

Mixed fail()
{
    return fromUint(failure);
}

Mixed result(std::uint32_t value)
{
    return fromUint(value);
}

// A set through the parameter's type: text to the text setter, boolean and
// event to the boolean setter, anything else (unknown indexes) to the float
// setter.
std::uint32_t setParameter(FfglPlugin *instance, std::uint32_t index, Mixed value)
{
    const FfglPlugin::ParameterInfo *info = instance->parameter(index);
    const std::uint32_t type = info ? info->type : TypeStandard;
    switch (type) {
    case TypeText:
        return instance->SetTextParameter(index, static_cast<const char *>(value.pointerValue));
    case TypeBoolean:
    case TypeEvent:
        // Booleans arrive as floats too: 0.0 is false and any other value, such as 0.5, is true.
        return instance->SetBoolParameter(index, toFloat(value) != 0.0f);
    default:
        return instance->SetFloatParameter(index, toFloat(value));
    }
}

Mixed getParameter(FfglPlugin *instance, std::uint32_t index)
{
    const FfglPlugin::ParameterInfo *info = instance->parameter(index);
    const std::uint32_t type = info ? info->type : TypeStandard;
    switch (type) {
    case TypeText:
        return fromPointer(instance->GetTextParameter(index));
    case TypeBoolean:
        // Booleans leave as 1.0 or 0.0, the form setParameter reads back. An event takes the
        // default branch and is answered by the float getter.
        return fromFloat(instance->GetBoolParameter(index) ? 1.0f : 0.0f);
    default:
        return fromFloat(instance->GetFloatParameter(index));
    }
}

Mixed instantiate(const FfglPluginDescriptor &plugin, const Viewport *viewport)
{
    if (!plugin.factory)
        return fail();
    std::unique_ptr<FfglPlugin> instance = plugin.factory();
    if (!instance)
        return fail();
    // The defaults go through the setters, as a host would set them.
    for (int i = 0; i < instance->parameterCount(); ++i) {
        // A copy, so the entry stays steady while the setter runs. The text pointer is sure to
        // last only for this pass; a setter that keeps the text needs its own copy.
        const FfglPlugin::ParameterInfo info = *instance->parameter(std::uint32_t(i));
        Mixed value = fromFloat(info.defaultValue);
        QByteArray text = info.defaultText;
        if (info.type == TypeText)
            value = fromPointer(text.constData());
        if (setParameter(instance.get(), std::uint32_t(i), value) != success)
            return fail();
    }
    // Runs after the defaults, so InitGL can already use them. On failure the instance is
    // destroyed without a DeInitGL call.
    if (instance->InitGL(viewport) != success)
        return fail();
    FfglPlugin *handle = instance.release();
    liveInstances().insert(handle);
    return fromPointer(handle);
}

} // namespace

FfglPlugin *prototype()
{
    return prototypeSlot().get();
}

Mixed dispatch(const FfglPluginDescriptor &plugin, std::uint32_t code, Mixed input, InstanceId id)
{
    switch (code) {
    case GetInfo:
        return fromPointer(&plugin.info);
    case Initialise:
        return result(success);
    case Deinitialise:
        // Drops the prototype only; live instances remain. Name and default text pointers handed
        // out earlier end with it, and a later query builds a new one.
        prototypeSlot().reset();
        qDebug("FFGL::deInitialise\n");
        return result(success);
    case GetExtendedInfo:
        return fromPointer(&plugin.extendedInfo);
    case GetNumParameters: {
        FfglPlugin *proto = ensurePrototype(plugin);
        return proto ? result(std::uint32_t(proto->parameterCount())) : fail();
    }
    case GetParameterName: {
        FfglPlugin *proto = ensurePrototype(plugin);
        // An unknown index yields a null pointer, not the failure code. A 16-byte name has no
        // terminator, so the reader must stop after 16 bytes.
        const FfglPlugin::ParameterInfo *info = proto ? proto->parameter(input.uintValue) : nullptr;
        return info ? fromPointer(info->name) : fromPointer(nullptr);
    }
    case GetParameterDefault: {
        FfglPlugin *proto = ensurePrototype(plugin);
        const FfglPlugin::ParameterInfo *info = proto ? proto->parameter(input.uintValue) : nullptr;
        if (!info)
            return fail();
        if (info->type == TypeText)
            return fromPointer(info->defaultText.constData());
        return fromFloat(info->defaultValue);
    }
    case GetParameterType: {
        FfglPlugin *proto = ensurePrototype(plugin);
        const FfglPlugin::ParameterInfo *info = proto ? proto->parameter(input.uintValue) : nullptr;
        return info ? result(info->type) : fail();
    }
    case GetPluginCaps: {
        FfglPlugin *proto = ensurePrototype(plugin);
        switch (input.uintValue) {
        case CapProcessOpenGL:
            return result(1);
        case CapMinimumInputFrames:
            return result(proto ? std::uint32_t(proto->minimumInputs()) : 1);
        case CapMaximumInputFrames:
            return result(proto ? std::uint32_t(proto->maximumInputs()) : 1);
        default:
            return result(0);
        }
    }
    case InstantiateGL:
        return instantiate(plugin, static_cast<const Viewport *>(input.pointerValue));
    case SetTime:
        // A null time pointer is passed on as time 0.0.
        if (FfglPlugin *instance = liveInstance(id))
            return result(instance->SetTime(input.pointerValue ? *static_cast<const double *>(input.pointerValue) : 0.0));
        return fail();
    default:
        break;
    }

    // The rest act on one of the host's instances.
    FfglPlugin *instance = liveInstance(id);
    if (!instance)
        return fail();
    switch (code) {
    case GetParameterDisplay:
        return fromPointer(instance->GetParameterDisplay(input.uintValue));
    case SetParameter: {
        const auto *set = static_cast<const SetParameterStruct *>(input.pointerValue);
        return set ? result(setParameter(instance, set->parameterNumber, set->newValue)) : fail();
    }
    case GetParameter:
        return getParameter(instance, input.uintValue);
    case GetInputStatus:
        return result(instance->GetInputStatus(input.uintValue));
    case ProcessOpenGL: {
        const auto *frame = static_cast<const ProcessOpenGLStruct *>(input.pointerValue);
        return frame ? result(instance->ProcessOpenGL(frame)) : fail();
    }
    case DeinstantiateGL:
        // DeInitGL comes first, while the object is still whole. The handle leaves the set before
        // the delete, so the set never holds a freed address.
        instance->DeInitGL();
        liveInstances().remove(instance);
        delete instance;
        return result(success);
    default:
        return fail();
    }
}

} // namespace FfglEntry
