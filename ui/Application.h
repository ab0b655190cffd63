// The application object's part: its names and version, and its look.
#pragma once

#include "ApplicationInfo.h"

class QApplication;

namespace veltrane::ui {

// Names, version, icon, style and font of the application; run once after the
// QApplication exists and before the window is made.
void setUpApplication(QApplication& application);

} // namespace veltrane::ui
