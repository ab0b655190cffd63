#include "cli/ProgressBar.h"

#include <algorithm>

namespace veltrane::cli {

namespace {

constexpr int BarWidth = 30;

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
        eraseLine();
        terminal_.flush();
        drawn_ = false;
    }
}

void ProgressBar::endLine() {
    if (drawn_) {
        terminal_ << "\n";
        terminal_.flush();
        drawn_ = false;
        drawnWidth_ = 0;
    }
}

void ProgressBar::eraseLine() {
    if (takesEscapeCodes_) {
        // Carriage return, then erase to the end of the line.
        terminal_ << "\r\x1b[K";
    } else if (drawnWidth_ > 0) {
        terminal_ << '\r' << std::string(drawnWidth_, ' ') << '\r';
    }
    drawnWidth_ = 0;
}

void ProgressBar::draw() {
    const int filled = percent_ * BarWidth / 100;
    const std::string line = label_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                             std::string(static_cast<std::size_t>(BarWidth - filled), '.') + "] " +
                             std::to_string(percent_) + "%";
    if (takesEscapeCodes_ || !drawn_) {
        eraseLine();
        terminal_ << line;
    } else {
        // Written over the bar that stands there, blanking what is longer.
        terminal_ << '\r' << line
                  << std::string(drawnWidth_ > line.size() ? drawnWidth_ - line.size() : 0, ' ');
    }
    drawnWidth_ = std::max(drawnWidth_, line.size());
    terminal_.flush();
    drawn_ = true;
}

} // namespace veltrane::cli
