// The application object's part: its names and version, its look, and its
// general error handling.
#pragma once

#include <QString>

#include <exception>

class QApplication;

namespace veltrane::ui {

class UserInteraction;

// The application's title, also the title of its general error box.
inline constexpr char ApplicationTitle[] = "Veltrane GUI";

// The program's version block.
struct VersionInfo {
    static constexpr char FileDescription[] = "Converts audio to XA";
    static constexpr char FileVersion[] = "1.0.0.0";
    static constexpr char ProductVersion[] = "1.0.0.0";
    static constexpr char ProductName[] = "Veltrane";
    static constexpr char InternalName[] = "veltrane";
};

// Names, version, icon, style and font of the application; run once after the
// QApplication exists and before the window is made.
void setUpApplication(QApplication& application);

// The general error handling: an error that leaves an event handler is shown
// in an error box titled with the application's title, its text followed by a
// period, and the program goes on.
void HandleException(UserInteraction& interaction, const std::exception& error);

// The error box's text for an error text: a period is added behind it unless
// it already ends in one.
QString exceptionMessageText(const QString& errorText);

} // namespace veltrane::ui
