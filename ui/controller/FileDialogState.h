// The state that one file dialog of the form keeps between openings.
#pragma once

#include <string>

namespace veltrane::ui {

// One file dialog of the form: what it offers and what it kept from its last
// use. It lives as long as the form, so each opening starts where the last
// accepted one ended.
struct FileDialogState {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    // "Description|pattern|Description|pattern": the entries in the order
    // offered (a Win32 filter once each '|' becomes a NUL).
    std::string filter;
    // The entry preselected at the next opening, counted from 0 (Win32's
    // nFilterIndex counts from 1).
    int filterIndex = 0;
    // The full path chosen last; empty before the first choice.
    std::string fileName;
    // Added, without its dot, to a name typed without an extension; empty
    // for none.
    std::string defaultExtension;
};

} // namespace veltrane::ui
