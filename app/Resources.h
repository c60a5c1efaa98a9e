#pragma once

#include <QString>

// The compiled-in resource trees (every resources/**/*.qrc: images and icons,
// shaders, QML, the Quick Controls 2 configuration). They are registered
// during static initialisation once this file is linked and unregistered at
// exit; main calls registerResources() as well, which links it and makes the
// order explicit. Idempotent.
void registerResources();

// Font families the program asks for by name. None of them ships with Debian:
// the Windows user-interface family and the display font are mapped onto
// DejaVu through Qt's font substitution (fontconfig then finds the files).
namespace FontNames {
inline constexpr const char *userInterface = "Segoe UI";
inline constexpr const char *display = "Digital Dismay";
inline constexpr const char *displayFile = ":/res/Digital Dismay.otf";
inline constexpr const char *userInterfaceFallback = "DejaVu Sans";
inline constexpr const char *displayFallback = "DejaVu Sans Mono";
} // namespace FontNames

// Adds the compiled-in display font to the font database when it is present
// and installs the substitutions above. Needs the GUI application object.
// Returns the family to use for the display font.
QString installApplicationFonts();
