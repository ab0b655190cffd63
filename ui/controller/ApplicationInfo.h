// The program's names and version, the same for every window.
#pragma once

#include "VeltraneVersion.h"

namespace veltrane::ui {

// The application's title (the taskbar's text), also the title of its
// general error box.
inline constexpr char ApplicationTitle[] = "Veltrane GUI";

// The main window's caption, also the title of the request's message boxes.
inline constexpr char FormCaption[] = "Veltrane GUI - v1.0";

// The program's version block. The version and copyright come from the
// build (project(VERSION) in CMakeLists.txt).
struct VersionInfo {
    static constexpr char FileDescription[] = "Converts audio to XA";
    static constexpr char FileVersion[] = VELTRANE_VERSION_QUAD;
    static constexpr char ProductVersion[] = VELTRANE_VERSION_QUAD;
    static constexpr char ProductName[] = "Veltrane";
    static constexpr char InternalName[] = "veltrane";
    static constexpr char LegalCopyright[] = VELTRANE_COPYRIGHT;
};

} // namespace veltrane::ui
