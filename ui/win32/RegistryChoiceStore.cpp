/*
 * Keeps the remembered form choices as DWORD values under one per-user registry key, keyPath_.
 * Loading and saving each open and close the key themselves, so no handle outlives a call.
 * Registry errors are not reported: an unreadable value counts as absent, and a failed save is
 * dropped.
 */
#include "ui/win32/RegistryChoiceStore.h"

#include "platform/windows/Win32Api.h"

#include <optional>

namespace veltrane::win32 {

namespace {

// The game's value: 0 Driv3r, 1 Driver Parallel Lines; absent before a game
// was chosen.
constexpr wchar_t GameValue[] = L"Game";
constexpr wchar_t CompressAudioValue[] = L"CompressAudio";
constexpr wchar_t KeepPitchValue[] = L"KeepPitch";

std::optional<DWORD> readNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    // The size goes in as the buffer's capacity and comes back as the stored length, so a
    // REG_DWORD holding fewer than four bytes is refused too.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

void writeNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

} // namespace

ui::RememberedChoices RegistryChoiceStore::load() {
    ui::RememberedChoices choices;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return choices;
    }
    // A number above 1 leaves Game as it was default-constructed; without the range check a stored
    // 2 would load as gmDriv3r.
    if (const std::optional<DWORD> game = readNumber(key, GameValue); game && *game <= 1) {
        choices.Game = *game == 1 ? gmDriverParallelLines : gmDriv3r;
    }
    // A missing value reads as false, and any nonzero number as true.
    choices.CompressAudio = readNumber(key, CompressAudioValue).value_or(0) != 0;
    choices.KeepPitch = readNumber(key, KeepPitchValue).value_or(0) != 0;
    RegCloseKey(key);
    return choices;
}

void RegistryChoiceStore::save(const ui::RememberedChoices& choices) {
    HKEY key = nullptr;
    // Opens the key or, on the first save, creates it.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    if (choices.Game) {
        writeNumber(key, GameValue, *choices.Game == gmDriverParallelLines ? 1 : 0);
    } else {
        // Removing the value keeps an earlier game from coming back at the next load.
        RegDeleteValueW(key, GameValue);
    }
    writeNumber(key, CompressAudioValue, choices.CompressAudio ? 1 : 0);
    writeNumber(key, KeepPitchValue, choices.KeepPitch ? 1 : 0);
    RegCloseKey(key);
}

} // namespace veltrane::win32
