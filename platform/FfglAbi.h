#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The binary interface between a FreeFrame GL video host and an effect
// library, written for this project: the one exported entry point, its
// function codes, the records it passes and the values it answers. It stands
// in for the plug-in SDK's headers, which are not used here; it holds only
// what the host plug-in and our test host exchange (no audio, no threading
// or timing extensions, no host-side helpers).
//
// One entry point: plugMain(code, input, instance) -> Mixed. Every value
// crosses as a Mixed (8 bytes): 32-bit results and codes in `uintValue`,
// addresses in `pointerValue`. Parameter values are floats carried by their
// 32-bit pattern in `uintValue`; text parameters travel as a pointer to NUL-
// terminated 8-bit text.
namespace Ffgl {

union Mixed
{
    std::uint32_t uintValue;
    void *pointerValue;
};
static_assert(sizeof(Mixed) == 8, "a mixed value is 8 bytes");

using InstanceId = void *;
using EntryPoint = Mixed (*)(std::uint32_t code, Mixed input, InstanceId instance);
inline constexpr const char *entryPointName = "plugMain";

inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t failure = 0xFFFFFFFFu;

// Function codes.
enum Code : std::uint32_t {
    GetInfo = 0,
    Initialise = 1,
    Deinitialise = 2,
    GetNumParameters = 4,
    GetParameterName = 5,
    GetParameterDefault = 6,
    GetParameterDisplay = 7,
    SetParameter = 8,
    GetParameter = 9,
    GetPluginCaps = 10,
    GetExtendedInfo = 13,
    GetParameterType = 15,
    GetInputStatus = 16,
    ProcessOpenGL = 17,
    InstantiateGL = 18,
    DeinstantiateGL = 19,
    SetTime = 20,
};

// Capability codes asked with GetPluginCaps.
enum Capability : std::uint32_t {
    CapProcessOpenGL = 4,
    CapSetTime = 5,
    CapMinimumInputFrames = 10,
    CapMaximumInputFrames = 11,
};

// Parameter types answered by GetParameterType.
enum ParameterType : std::uint32_t {
    TypeBoolean = 0,
    TypeEvent = 1,
    TypeStandard = 10,
    TypeText = 100,
};

enum PluginType : std::uint32_t { Effect = 0, Source = 1 };

// Input status answered by GetInputStatus for a valid input.
inline constexpr std::uint32_t inputInUse = 1;

inline constexpr int nameSize = 16;

struct PluginInfo
{
    std::uint32_t apiMajorVersion;
    std::uint32_t apiMinorVersion;
    char uniqueId[4];        // not NUL-terminated
    char name[nameSize];     // NUL-padded, not terminated when 16 long
    std::uint32_t pluginType;
};
static_assert(sizeof(PluginInfo) == 32, "plug-in information is 32 bytes");
static_assert(offsetof(PluginInfo, uniqueId) == 8, "layout");
static_assert(offsetof(PluginInfo, name) == 12, "layout");
static_assert(offsetof(PluginInfo, pluginType) == 28, "layout");

struct PluginExtendedInfo
{
    std::uint32_t pluginMajorVersion;
    std::uint32_t pluginMinorVersion;
    const char *description;
    const char *about;
    std::uint32_t extendedDataSize;
    void *extendedDataBlock;
};
static_assert(offsetof(PluginExtendedInfo, description) == 8, "layout");
static_assert(offsetof(PluginExtendedInfo, about) == 16, "layout");
static_assert(offsetof(PluginExtendedInfo, extendedDataSize) == 24, "layout");
static_assert(offsetof(PluginExtendedInfo, extendedDataBlock) == 32, "layout");
static_assert(sizeof(PluginExtendedInfo) == 40, "extended information is 40 bytes");

// The host's viewport, handed to InstantiateGL.
struct Viewport
{
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(Viewport) == 16, "viewport is 16 bytes");

// One input texture of a frame. Width and Height are the used part of a
// texture allocated HardwareWidth by HardwareHeight.
struct TextureInfo
{
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint32_t HardwareWidth;
    std::uint32_t HardwareHeight;
    std::uint32_t Handle; // the GL texture name
};
static_assert(sizeof(TextureInfo) == 20, "texture information is 20 bytes");

// The argument of ProcessOpenGL: the host's context is current, HostFBO is
// bound (0: the window's own framebuffer) and the viewport is set.
struct ProcessOpenGLStruct
{
    std::uint32_t numInputTextures;
    TextureInfo **inputTextures;
    std::uint32_t HostFBO;
};
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8, "layout");
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16, "layout");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "process record is 24 bytes");

// The argument of SetParameter.
struct SetParameterStruct
{
    std::uint32_t parameterNumber;
    Mixed newValue;
};
static_assert(offsetof(SetParameterStruct, newValue) == 8, "layout");
static_assert(sizeof(SetParameterStruct) == 16, "set-parameter record is 16 bytes");

inline Mixed fromUint(std::uint32_t value)
{
    Mixed m;
    m.pointerValue = nullptr;
    m.uintValue = value;
    return m;
}

inline Mixed fromPointer(const void *pointer)
{
    Mixed m;
    m.pointerValue = const_cast<void *>(pointer);
    return m;
}

inline Mixed fromFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return fromUint(bits);
}

inline float toFloat(Mixed m)
{
    float value;
    std::memcpy(&value, &m.uintValue, sizeof value);
    return value;
}

} // namespace Ffgl
