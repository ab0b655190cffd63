// The application object's part: its names and version, and its look.
#pragma once

#include "ui/controller/ApplicationInfo.h"
#include "ui/controller/GuiCommandLine.h"

#include <QStringList>

class QApplication;
class QWidget;

namespace veltrane::ui {

// Names, version, icon, style and font of the application; run once after the
// QApplication exists and before the window is made.
void setUpApplication(QApplication& application);

// Closes window, through its own close path, whenever the system asks the
// program to end politely: a running conversion is waited for and its
// staging folder removed before the program ends.
class TForm1;
void closeOnEndRequest(TForm1& window);

// The files named on the command line, as a file manager's "Open with"
// hands them over: the audio files taken as if dropped on the window, the XA
// file as if picked; relative names from the current folder.
void takeCommandLine(TForm1& form, const GuiCommandLine& line);

} // namespace veltrane::ui
