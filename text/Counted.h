// A count with its noun in the number it takes: "1 job", "2 jobs".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// count and the noun, plural (noun + "s") unless the count is 1.
inline std::string counted(std::int64_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " ";
    text += noun;
    if (count != 1) {
        text += "s";
    }
    return text;
}

} // namespace veltrane
