// A one-line progress bar on a terminal, redrawn in place; log lines are
// printed above it. Where the terminal takes no escape codes (a Windows
// console without virtual-terminal processing), the line is redrawn with a
// carriage return and blanks only, so that no code is ever shown as text.
#pragma once

#include <ostream>
#include <string>

namespace veltrane::cli {

class ProgressBar {
public:
    explicit ProgressBar(std::ostream& terminal, bool takesEscapeCodes = true)
        : terminal_(terminal), takesEscapeCodes_(takesEscapeCodes) {}
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction in 0..1; the bar is redrawn only when what it shows changes.
    void update(const std::string& label, double fraction);
    // Prints a line of text, keeping the bar below it.
    void printLine(const std::string& text);
    // Erases the bar from the terminal.
    void clear();
    // Ends the bar's line where it stands, the bar left as it is shown, so
    // that what follows starts on a line of its own (after an interrupt,
    // whose "^C" the terminal has put behind the bar).
    void endLine();

private:
    void draw();
    // Takes the cursor to the start of the bar's line, erasing the line.
    void eraseLine();

    std::ostream& terminal_;
    bool takesEscapeCodes_;
    std::size_t drawnWidth_ = 0; // characters on the bar's line
    std::string label_;
    int percent_ = -1;
    bool drawn_ = false;
};

} // namespace veltrane::cli
