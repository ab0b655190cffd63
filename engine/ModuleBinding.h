// A module loaded at run time, held together with its table of entry points.
//
// A table is made from the X-macro list of entry points in the module's
// public header, so that no name is written out twice:
//
//     struct CodecEntryPoints {
//         CODEC_ENTRY_POINTS(VELTRANE_ENTRY_POINT_MEMBER)
//         VELTRANE_ENTRY_POINT_FOR_EACH(CODEC_ENTRY_POINTS)
//     };
//
// which gives one pointer member per entry point, of its own type and named
// after it, and CodecEntryPoints::forEach(table, visit), which calls
// visit(name, member) for every entry point in the list's order.
#pragma once

#include "platform/SharedModule.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#define VELTRANE_ENTRY_POINT_MEMBER(name) decltype(&::name) name = nullptr;

#define VELTRANE_ENTRY_POINT_VISIT(name) visit(#name, table.name);
#define VELTRANE_ENTRY_POINT_FOR_EACH(list)                                                        \
    template <typename Table, typename Visitor>                                                    \
    static void forEach(Table& table, Visitor&& visit) {                                           \
        list(VELTRANE_ENTRY_POINT_VISIT)                                                           \
    }

namespace veltrane {

// Looks every entry point of the table up in module by its exact name and
// stores it (null when missing). Every name is looked up, also after one was
// missing: no short-circuit. True when all were found.
template <typename EntryPoints>
bool resolveEntryPoints(const platform::SharedModule& module, EntryPoints& entries) {
    bool allFound = true;
    EntryPoints::forEach(entries, [&](const char* name, auto& entry) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(module.symbol(name));
        allFound = allFound && entry != nullptr;
    });
    return allFound;
}

// The entry points' names, in the list's order.
template <typename EntryPoints> std::vector<std::string> entryPointNames() {
    std::vector<std::string> names;
    const EntryPoints table{};
    EntryPoints::forEach(table, [&](const char* name, const auto&) { names.emplace_back(name); });
    return names;
}

// A loaded module and its resolved entry points. The module is freed when
// the object dies, and the entry points are valid only while it lives.
template <typename EntryPoints> class ModuleBinding {
public:
    // Loads fileName from programFolder first, then from the places
    // platform::SharedModule::loadPreferringFolder goes on to, and resolves
    // every entry point of the table.
    ModuleBinding(const std::string& programFolder, const std::string& fileName)
        : ModuleBinding(platform::SharedModule::loadPreferringFolder(programFolder, fileName)) {}

    // Takes a module loaded by the caller (or none) and resolves every entry
    // point of the table in it.
    explicit ModuleBinding(platform::SharedModule module) : module_(std::move(module)) {
        complete_ = module_.isLoaded() && resolveEntryPoints(module_, entries_);
    }

    ModuleBinding(const ModuleBinding&) = delete;
    ModuleBinding& operator=(const ModuleBinding&) = delete;

    bool isLoaded() const { return module_.isLoaded(); }
    // True when the module is loaded and every entry point was found.
    bool hasAllEntryPoints() const { return complete_; }
    // The entry points found (a missing one is null).
    const EntryPoints& entries() const { return entries_; }

private:
    platform::SharedModule module_;
    EntryPoints entries_{};
    bool complete_ = false;
};

} // namespace veltrane
