#include "ui/win32/Win32UserInteraction.h"

#include "platform/Process.h"

#include "ui/win32/WideText.h"

namespace veltrane::win32 {

namespace {

// Room for a long path ("\\?\" form), as the dialogs may return one.
constexpr DWORD FileNameCapacity = 32768;

} // namespace

std::wstring win32Filter(const std::string& filter) {
    std::wstring result = toWide(filter);
    for (wchar_t& character : result) {
        if (character == L'|') {
            character = L'\0';
        }
    }
    result += L'\0';
    result += L'\0';
    return result;
}

bool Win32UserInteraction::executeFileDialog(ui::FileDialogState& dialog) {
    const std::wstring filter = win32Filter(dialog.filter);
    const std::wstring defaultExtension = toWide(dialog.defaultExtension);
    std::vector<wchar_t> fileName(FileNameCapacity, L'\0');
    const std::wstring lastChoice = toWide(dialog.fileName);
    if (lastChoice.size() < fileName.size()) {
        lastChoice.copy(fileName.data(), lastChoice.size());
    }

    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner_;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = static_cast<DWORD>(dialog.filterIndex + 1);
    request.lpstrFile = fileName.data();
    request.nMaxFile = FileNameCapacity;
    request.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    // The XA file need not exist yet, and choosing an existing one asks
    // nothing: the conversion replaces it. The working folder stays as
    // it was; the program never reads it.
    request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (dialog.mode == ui::FileDialogState::Mode::Open) {
        // An input must be there: a typed name of no file is refused.
        request.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    }

    const bool accepted = dialog.mode == ui::FileDialogState::Mode::Save
                              ? GetSaveFileNameW(&request) != FALSE
                              : GetOpenFileNameW(&request) != FALSE;
    if (!accepted) {
        return false;
    }
    dialog.fileName = toUtf8(fileName.data());
    dialog.filterIndex = request.nFilterIndex > 0 ? static_cast<int>(request.nFilterIndex) - 1 : 0;
    return true;
}

void Win32UserInteraction::showMessage(const std::string& title, const std::string& text,
                                       ui::MessageIcon icon) {
    const UINT flags = MB_OK | (icon == ui::MessageIcon::Warning ? MB_ICONWARNING : MB_ICONERROR);
    MessageBoxW(owner_, toWide(text).c_str(), toWide(title).c_str(), flags);
}

bool Win32UserInteraction::askYesNo(const std::string& title, const std::string& text) {
    return MessageBoxW(owner_, toWide(text).c_str(), toWide(title).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void Win32UserInteraction::openWebPage(const std::string& address) {
    // A failure is not reported, as on every other platform.
    platform::openWebPage(address);
}

} // namespace veltrane::win32
