// The Win32 API, for the Windows side of the platform layer and for the
// Windows window (ui/win32), which is built on it: the one header through
// which anything outside this folder reaches it. UTF-16 conversions and
// owned handles: Utf16.h.
#pragma once

#include <windows.h>
