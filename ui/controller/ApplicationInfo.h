// The program's names and version, the same for every window.
#pragma once

namespace veltrane::ui {

// The application's title (the taskbar's text), also the title of its
// general error box.
inline constexpr char ApplicationTitle[] = "Veltrane GUI";

// The main window's caption, also the title of the request's message boxes.
inline constexpr char FormCaption[] = "Veltrane GUI - v1.0";

// The program's version block.
struct VersionInfo {
    static constexpr char FileDescription[] = "Converts audio to XA";
    static constexpr char FileVersion[] = "1.0.0.0";
    static constexpr char ProductVersion[] = "1.0.0.0";
    static constexpr char ProductName[] = "Veltrane";
    static constexpr char InternalName[] = "veltrane";
};

} // namespace veltrane::ui
