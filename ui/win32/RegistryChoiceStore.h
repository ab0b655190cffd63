// The remembered choices in the user's own registry key
// (HKEY_CURRENT_USER\Software\Veltrane\Veltrane GUI), never beside the program.
#pragma once

#include "ui/controller/RememberedChoices.h"

#include <string>

namespace veltrane::win32 {

// The key under HKEY_CURRENT_USER that the program keeps its choices in.
inline constexpr wchar_t DefaultSettingsKey[] = L"Software\\Veltrane\\Veltrane GUI";

class RegistryChoiceStore final : public ui::ChoiceStore {
public:
    // keyPath is under HKEY_CURRENT_USER; a test gives a key of its own.
    explicit RegistryChoiceStore(std::wstring keyPath = DefaultSettingsKey)
        : keyPath_(std::move(keyPath)) {}

    ui::RememberedChoices load() override;
    void save(const ui::RememberedChoices& choices) override;

private:
    std::wstring keyPath_;
};

} // namespace veltrane::win32
