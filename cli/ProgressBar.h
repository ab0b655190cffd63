// A one-line progress bar on a terminal, redrawn in place; log lines are
// printed above it.
#pragma once

#include <ostream>
#include <string>

namespace veltrane::cli {

class ProgressBar {
public:
    explicit ProgressBar(std::ostream& terminal) : terminal_(terminal) {}
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction in 0..1; the bar is redrawn only when what it shows changes.
    void update(const std::string& label, double fraction);
    // Prints a line of text, keeping the bar below it.
    void printLine(const std::string& text);
    // Erases the bar from the terminal.
    void clear();

private:
    void draw();

    std::ostream& terminal_;
    std::string label_;
    int percent_ = -1;
    bool drawn_ = false;
};

} // namespace veltrane::cli
