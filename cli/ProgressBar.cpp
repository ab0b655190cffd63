#include "ProgressBar.h"

#include <algorithm>

namespace veltrane::cli {

namespace {

constexpr int BarWidth = 30;
// Carriage return, then erase to the end of the line.
constexpr const char* EraseLine = "\r\x1b[K";

} // namespace

void ProgressBar::update(const std::string& label, double fraction) {
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (drawn_ && label == label_ && percent == percent_) {
        return;
    }
    label_ = label;
    percent_ = percent;
    draw();
}

void ProgressBar::printLine(const std::string& text) {
    const bool wasDrawn = drawn_;
    clear();
    terminal_ << text << "\n";
    // A finished stage is not drawn again under the lines that follow it.
    if (wasDrawn && percent_ < 100) {
        draw();
    } else {
        terminal_.flush();
    }
}

void ProgressBar::clear() {
    if (drawn_) {
        terminal_ << EraseLine;
        terminal_.flush();
        drawn_ = false;
    }
}

void ProgressBar::draw() {
    const int filled = percent_ * BarWidth / 100;
    terminal_ << EraseLine << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(BarWidth - filled), '.') << "] " << percent_
              << "%";
    terminal_.flush();
    drawn_ = true;
}

} // namespace veltrane::cli
