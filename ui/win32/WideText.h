// The window's texts are UTF-8 everywhere but at the Win32 calls, which take
// UTF-16: the platform layer's conversions, and a control's whole text.
#pragma once

#include "platform/windows/Utf16.h"

#include <string>

namespace veltrane::win32 {

using platform::toUtf8;
using platform::toWide;

// The whole text of a window or control.
inline std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace veltrane::win32
