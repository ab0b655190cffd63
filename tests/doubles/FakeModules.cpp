/*
 * Locates the built doubles, copies them to where the engine looks for its modules, and scripts
 * and reads them there. FakeModuleFolder installs each copy first, then builds the control object
 * on the returned path, so the engine's later load of that path shares the scripted instance. Each
 * control call looks its function up by name in the held module. Events come back through
 * recordFakeModuleEvent to the one current EventRecorder, whose log sink adds log lines to the
 * same list, which keeps calls and log texts in one order.
 */
#include "tests/doubles/FakeModules.h"

#include "engine/Audiere.h"
#include "engine/IMAHeader.h"

#include "platform/SharedModule.h"

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <stdexcept>

namespace veltrane::test {

namespace {

// A FakeEventSink carries no context argument, so the plain function the doubles call has to find
// its recorder here. Null while no recorder lives; never owned.
EventRecorder* currentRecorder = nullptr;

// The doubles' own folder inside the program's folder.
std::string fakeModuleFolder() {
    // No separator is inserted, so builtProgramFolder() has to end with one.
    return builtProgramFolder() + "doubles/";
}

// Callers pass decltype(&Function) from the control header: the operand is not evaluated, so the
// test program needs no link to the double, yet the call is type-checked. A missing name throws in
// symbol(), so the result is never null.
template <typename Function> Function symbolAs(const LoadedModule& module, const char* name) {
    return reinterpret_cast<Function>(module.symbol(name));
}

} // namespace

const std::vector<std::string>& decoderEntryPointNames() {
    static const std::vector<std::string> names = entryPointNames<AudiereEntryPoints>();
    return names;
}

const std::vector<std::string>& compressorEntryPointNames() {
    static const std::vector<std::string> names = entryPointNames<IMAManagerEntryPoints>();
    return names;
}

std::string fakeDecoderPath() {
    return fakeModuleFolder() + platform::moduleFileName("fake_audiere");
}
std::string fakeDecoderPathWithout(const std::string& entryPointName) {
    // For "AdrOpenSampleSource" the stem is "fake_audiere_without_AdrOpenSampleSource"; the build
    // has to name its modules the same way.
    return fakeModuleFolder() + platform::moduleFileName("fake_audiere_without_" + entryPointName);
}
std::string fakeCompressorPath() {
    return fakeModuleFolder() + platform::moduleFileName("fake_imamgr");
}
std::string fakeCompressorPathWithout(const std::string& entryPointName) {
    return fakeModuleFolder() + platform::moduleFileName("fake_imamgr_without_" + entryPointName);
}

std::string installModuleAs(const std::string& modulePath, const std::string& folder,
                            const std::string& fileName) {
    const std::filesystem::path target = fsPath(folder) / fsPath(fileName);
    // Throws std::filesystem::filesystem_error when the copy fails, for example when the source
    // was not built or the folder does not exist.
    std::filesystem::copy_file(fsPath(modulePath), target,
                               std::filesystem::copy_options::overwrite_existing);
    return utf8Path(target);
}

bool isModuleLoaded(const std::string& path) {
#ifdef _WIN32
    // Looks the module up without taking a reference.
    return GetModuleHandleW(fsPath(path).make_preferred().c_str()) != nullptr;
#else
    // RTLD_NOLOAD maps nothing and gives null for a file not yet loaded, so asking cannot load it.
    // A hit does raise the reference count; kept, it would hold the module loaded after its real
    // users let go.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle); // gives back the count that RTLD_NOLOAD took
    return true;
#endif
}

EventRecorder::EventRecorder()
    : logSink_([this](const std::string& text) { record("log: " + text); }) {
    // A throw here destroys the members but does not run the destructor, so the earlier recorder
    // stays current.
    if (currentRecorder != nullptr) {
        throw std::logic_error("only one EventRecorder at a time");
    }
    currentRecorder = this;
}

EventRecorder::~EventRecorder() {
    // Cleared before the members go, so an event that a double sends later is dropped instead of
    // reaching a dead list.
    currentRecorder = nullptr;
}

std::vector<std::string> EventRecorder::logLines() const {
    const std::string prefix = "log: ";
    std::vector<std::string> lines;
    for (const std::string& event : events_) {
        if (event.starts_with(prefix)) {
            lines.push_back(event.substr(prefix.size()));
        }
    }
    return lines;
}

extern "C" void recordFakeModuleEvent(const char* event) {
    if (currentRecorder != nullptr) {
        // The text becomes a std::string here, because the double's buffer lives only during the
        // call.
        currentRecorder->record(event);
    }
}

LoadedModule::LoadedModule(const std::string& path) : module_(platform::SharedModule::load(path)) {
    if (!module_.isLoaded()) {
        throw std::runtime_error("cannot load " + path);
    }
}

void* LoadedModule::symbol(const char* name) const {
    void* address = module_.symbol(name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("module lacks ") + name);
    }
    return address;
}

FakeDecoder::FakeDecoder(const std::string& installedPath) : module_(installedPath) {
    // The sink looks up the recorder at each event, so recorders may come and go after this one
    // registration.
    symbolAs<decltype(&FakeDecoder_SetEventSink)>(module_, "FakeDecoder_SetEventSink")(
        &recordFakeModuleEvent);
}

void FakeDecoder::scriptSource(const std::string& path, const FakeSourceScript& script) {
    symbolAs<decltype(&FakeDecoder_ScriptSource)>(module_, "FakeDecoder_ScriptSource")(
        path.c_str(), script.channels, script.sampleRate, script.sampleFormat, script.frameCount,
        script.framesDelivered);
}

void FakeDecoder::setSampleSize(int sampleFormat, int byteSize) {
    symbolAs<decltype(&FakeDecoder_SetSampleSize)>(module_, "FakeDecoder_SetSampleSize")(
        sampleFormat, byteSize);
}

int FakeDecoder::openSourceCount() const {
    return symbolAs<decltype(&FakeDecoder_OpenSourceCount)>(module_,
                                                            "FakeDecoder_OpenSourceCount")();
}

int FakeDecoder::misuseCount() const {
    return symbolAs<decltype(&FakeDecoder_MisuseCount)>(module_, "FakeDecoder_MisuseCount")();
}

FakeCompressor::FakeCompressor(const std::string& installedPath) : module_(installedPath) {
    symbolAs<decltype(&FakeCompressor_SetEventSink)>(module_, "FakeCompressor_SetEventSink")(
        &recordFakeModuleEvent);
}

void FakeCompressor::setManagerResult(std::int32_t result) {
    symbolAs<decltype(&FakeCompressor_SetManagerResult)>(module_,
                                                         "FakeCompressor_SetManagerResult")(result);
}

void FakeCompressor::setBlockSampleCount(std::int32_t sampleCount) {
    symbolAs<decltype(&FakeCompressor_SetBlockSampleCount)>(
        module_, "FakeCompressor_SetBlockSampleCount")(sampleCount);
}

void FakeCompressor::scriptCompressedSize(int loadIndex, std::int32_t byteLength) {
    symbolAs<decltype(&FakeCompressor_ScriptCompressedSize)>(
        module_, "FakeCompressor_ScriptCompressedSize")(loadIndex, byteLength);
}

int FakeCompressor::openManagerCount() const {
    return symbolAs<decltype(&FakeCompressor_OpenManagerCount)>(
        module_, "FakeCompressor_OpenManagerCount")();
}

std::optional<std::vector<std::int16_t>> FakeCompressor::loadedSamples(int loadIndex) const {
    const std::int32_t count = symbolAs<decltype(&FakeCompressor_LoadedSampleCount)>(
        module_, "FakeCompressor_LoadedSampleCount")(loadIndex);
    // A load of zero samples gives an empty vector; only a negative count, meaning no such load,
    // gives nullopt.
    if (count < 0) {
        return std::nullopt;
    }
    const std::int16_t* samples = symbolAs<decltype(&FakeCompressor_LoadedSamples)>(
        module_, "FakeCompressor_LoadedSamples")(loadIndex);
    // Copied, so the result stays valid after the module is unloaded.
    return std::vector<std::int16_t>(samples, samples + count);
}

// Relies on folder_ being declared first: it exists before the copies are made and is destroyed
// after both doubles have given up their modules. Windows does not delete the file of a loaded
// module.
FakeModuleFolder::FakeModuleFolder()
    : decoder_(std::make_unique<FakeDecoder>(
          installModuleAs(fakeDecoderPath(), folder_.path(), AudiereModuleName))),
      compressor_(std::make_unique<FakeCompressor>(
          installModuleAs(fakeCompressorPath(), folder_.path(), IMAManagerModuleName))) {}

} // namespace veltrane::test
