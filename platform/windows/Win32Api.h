// The Win32 API, for the Windows side of the platform layer and for the
// Windows window (ui/win32), which is built on it: the one header through
// which anything outside this folder reaches it, the window's resource script
// included. UTF-16 conversions and owned handles: Utf16.h.
#pragma once

// No min and max macros: they would hide std::min and std::max. The C++
// library sets this too, but only where one of its headers comes first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#ifndef RC_INVOKED
// The common controls and the common file dialogs, which the window uses.
#include <commctrl.h>
#include <commdlg.h>
#endif
