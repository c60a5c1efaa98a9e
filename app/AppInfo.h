#pragma once

#include <QString>

// The program's identity: the QSettings organisation and application, the
// version shown in the banner and the edition name.
namespace AppInfo {

inline constexpr const char *organization = "SAFFRELL";
inline constexpr const char *applicationName = "Korbo2Vuze";
inline constexpr const char *organizationDomain = "saffrell.com";
inline constexpr const char *version = "2.3.0";
inline constexpr const char *buildNumber = "2790";
inline constexpr const char *fullVersion = "2.3.0.2790";
inline constexpr const char *editionName = "KORBO 2 Vuze (64 bits)";
inline constexpr const char *mainWindowTitle = "KORBO 2";

// Format versions are 0xMMmmpp; 0x20300 is 2.3.0.
inline constexpr qint32 formatVersion = 0x20300;

} // namespace AppInfo
