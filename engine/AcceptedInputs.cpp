/*
 * Builds the table of accepted audio kinds from the entries of AcceptedInputs.def and answers from
 * it: whether an extension is listed, and the names or extensions as comma-separated text. The
 * queries all go through acceptedInputs(), so a new entry in the .def reaches each of them.
 */
#include "engine/AcceptedInputs.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace veltrane {

namespace {

// Splits at whitespace; a blank list gives an empty vector, so a kind may have no MIME types.
std::vector<std::string> words(const char* list) {
    std::istringstream in(list);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

} // namespace

const std::vector<AcceptedInput>& acceptedInputs() {
    // Each entry of the included file expands to one AcceptedInput. The table is built on the
    // first call and lives until the program ends, so callers may keep the reference.
    static const std::vector<AcceptedInput> table = {
#define VELTRANE_ACCEPTED_INPUT(name, extensions, mimeTypes)                                       \
    AcceptedInput{name, words(extensions), words(mimeTypes)},
#include "engine/AcceptedInputs.def"
#undef VELTRANE_ACCEPTED_INPUT
    };
    return table;
}

bool isAcceptedInputExtension(std::string_view extension) {
    std::string lower(extension);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(acceptedInputs().begin(), acceptedInputs().end(),
                       [&lower](const AcceptedInput& input) {
                           return std::find(input.extensions.begin(), input.extensions.end(),
                                            lower) != input.extensions.end();
                       });
}

std::string acceptedInputNames() {
    std::vector<std::string> names;
    for (const AcceptedInput& input : acceptedInputs()) {
        names.push_back(input.name);
    }
    return joined(names);
}

std::string acceptedInputExtensions() {
    std::vector<std::string> extensions;
    for (const AcceptedInput& input : acceptedInputs()) {
        extensions.insert(extensions.end(), input.extensions.begin(), input.extensions.end());
    }
    return joined(extensions);
}

} // namespace veltrane
