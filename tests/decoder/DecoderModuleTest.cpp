// The module as a whole: its exported names, its reference counting, the
// synthetic sources, positioning, and the entry points that only stand in.
#include "tests/decoder/LoadedDecoder.h"
#include "tests/support/TestSupport.h"

#include "engine/AcceptedInputs.h"
#include "modules/audiere/include/audiere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include "platform/windows/Win32Api.h"
#endif

using namespace veltrane::test;

namespace {

constexpr int kRate = 44100;

// A stream from popen has to be closed with pclose, which also waits for the child process.
// unique_ptr does not call its deleter on null, so a failed popen needs no check here.
struct PipeCloser {
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

// The names of the module's dynamic symbol table that it defines itself.
std::set<std::string> exportedNames(const std::string& modulePath) {
    // Error output is discarded, so a missing nm or an unreadable module yields an empty set, and
    // the comparison in the test fails instead of passing unnoticed.
    const std::string command = "nm -D --defined-only '" + modulePath + "' 2>/dev/null";
    const std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::set<std::string> names;
    if (!pipe) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line of nm output reads like "0000000000001130 T AdrGetVersion". Lines with fewer than
        // three fields are skipped.
        if (fields >> address >> type >> name) {
            names.insert(name);
        }
    }
    return names;
}

TEST(DecoderModule, ExportsExactlyTheTwentyOneEntryPoints) {
#ifdef _WIN32
    GTEST_SKIP() << "reads the ELF symbol table; the DLL's export table is checked by "
                    "windows_audiere_exports";
#endif
    // The expected names come from the entry point table the tests call through. Comparing whole
    // sets catches a missing export as well as an extra one, whatever order nm lists them in.
    const std::vector<std::string> names =
        veltrane::entryPointNames<veltrane::AudiereEntryPoints>();
    const std::set<std::string> expected(names.begin(), names.end());
    EXPECT_EQ(exportedNames(decoderModulePath()), expected);
}

// How many of this process's file descriptors are open on path. Windows
// cannot count handles: there it is 1 while any handle is open (an exclusive
// open fails), 0 otherwise.
int descriptorsOpenOn(const std::string& path) {
#ifdef _WIN32
    // The share mode 0 asks for exclusive access, which Windows refuses with a sharing violation
    // while another handle is open on the file. Other errors give -1, which matches neither of the
    // counts the tests expect.
    const HANDLE handle = CreateFileW(fsPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : -1;
    }
    CloseHandle(handle);
    return 0;
#endif
    // The links in /proc/self/fd name resolved paths, so a temporary folder reached through a
    // symbolic link would not match without this.
    const std::filesystem::path target = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The overload with an error code returns an empty path instead of throwing if a
        // descriptor has gone since it was listed. Pipes and sockets have link texts that are not
        // file paths, so they do not match either.
        if (std::filesystem::read_symlink(entry.path(), error) == target) {
            ++count;
        }
    }
    return count;
}

// Uses raw pointers so that each ref and unref is visible here. The open file descriptor serves as
// the sign of life: two refs and one unref leave one reference and the file open, and the second
// unref closes it. Calling a method on the source after that to check it would be use of a deleted
// object.
TEST(DecoderModule, ASourceLivesUntilItsLastReferenceIsGivenBack) {
    TempFolder folder;
    const std::string path = folder.file("a.wav");
    writeAudioFile(path, AudioFileType::Wav16, 2, kRate, 1000, chordSignal(kRate));

    audiere::SampleSource* source =
        decoder().AdrOpenSampleSource(path.c_str(), audiere::FF_AUTODETECT);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(descriptorsOpenOn(path), 1); // a source keeps its file open, and only once
    source->ref();
    source->ref();
    source->unref();
    EXPECT_EQ(descriptorsOpenOn(path), 1);
    EXPECT_EQ(source->getLength(), 1000); // still whole
    source->unref();
    EXPECT_EQ(descriptorsOpenOn(path), 0); // deleted, file closed

    // A source nobody took a reference to goes with its first unref.
    audiere::SampleSource* unowned =
        decoder().AdrOpenSampleSource(path.c_str(), audiere::FF_AUTODETECT);
    ASSERT_NE(unowned, nullptr);
    unowned->unref();
    EXPECT_EQ(descriptorsOpenOn(path), 0);
}

struct PositionCase {
    const char* name;
    AudioFileType type;
};

// Lossy codecs too: after a seek the frames are those of the first read.
const PositionCase kPositionCases[] = {
    {"Wav", AudioFileType::Wav16},
    {"Flac", AudioFileType::Flac},
    {"Mp3", AudioFileType::Mp3},
    {"Ogg", AudioFileType::Ogg},
};

// googletest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const PositionCase& row, std::ostream* out) {
    *out << row.name;
}

class DecoderPositions : public testing::TestWithParam<PositionCase> {};

// The first full read is the reference that the later reads are compared with: from the middle
// after a seek, then from the start and across the end with repeat on. Positions and lengths are
// in frames, while the vectors hold two interleaved samples a frame, hence the factors of 2.
TEST_P(DecoderPositions, SeekResetAndRepeatFollowTheFrames) {
    const PositionCase& row = GetParam();
    TempFolder folder;
    // The name has no extension, so it gives no hint of the format.
    const std::string path = folder.file("a");
    writeAudioFile(path, row.type, 2, kRate, 20000, chordSignal(kRate));
    SourceRef source = openSource(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->isSeekable());
    const int length = source->getLength();
    const std::vector<std::int16_t> all = asSamples16(readToEnd(source.get()));
    EXPECT_EQ(source->getPosition(), length);

    const int middle = length / 2;
    source->setPosition(middle);
    EXPECT_EQ(source->getPosition(), middle);
    const std::vector<std::int16_t> rest = asSamples16(readToEnd(source.get()));
    // Has to stop the test on a mismatch, because std::equal below walks as many elements of all
    // as rest holds. With 20000 frames, the middle is 10000 and 20000 samples remain.
    ASSERT_EQ(rest.size(), all.size() - static_cast<std::size_t>(middle) * 2);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + middle * 2));

    // The repeated read has to begin at frame 0 for its first part to be the whole file and its
    // last 100 frames the start again.
    source->reset();
    EXPECT_EQ(source->getPosition(), 0);
    // Repeating: one read runs past the end and on from the start.
    source->setRepeat(true);
    EXPECT_TRUE(source->getRepeat());
    std::vector<std::int16_t> twice(static_cast<std::size_t>(length + 100) * 2);
    EXPECT_EQ(source->read(length + 100, twice.data()), length + 100);
    EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + length * 2L, all.begin()));
    EXPECT_TRUE(std::equal(twice.begin() + length * 2L, twice.end(), all.begin()));
    // The position starts over with the repeat instead of counting on to length + 100.
    EXPECT_EQ(source->getPosition(), 100);
}

INSTANTIATE_TEST_SUITE_P(Module, DecoderPositions, testing::ValuesIn(kPositionCases),
                         [](const testing::TestParamInfo<PositionCase>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and they have to be unique within the suite.
                             return std::string(info.param.name);
                         });

// A length of 0 here does not mean empty: the read of a full second still has to deliver all its
// frames. The bounds of 8000 either way, about a quarter of full scale, rule out silence and a
// signal that stays on one side of zero.
TEST(DecoderModule, SyntheticSourcesAreEndlessSixteenBitMono) {
    const struct {
        const char* name;
        audiere::SampleSource* source;
    } sources[] = {
        {"tone", decoder().AdrCreateTone(440.0)},
        {"square wave", decoder().AdrCreateSquareWave(440.0)},
        {"white noise", decoder().AdrCreateWhiteNoise()},
        {"pink noise", decoder().AdrCreatePinkNoise()},
    };
    for (const auto& entry : sources) {
        SCOPED_TRACE(entry.name);
        SourceRef source(entry.source);
        ASSERT_TRUE(source);
        const SourceFormat format = formatOf(source.get());
        EXPECT_EQ(format.channelCount, 1);
        EXPECT_EQ(format.sampleRate, kRate);
        EXPECT_EQ(format.sampleFormat, audiere::SF_S16);
        EXPECT_EQ(source->getLength(), 0);
        EXPECT_FALSE(source->isSeekable());
        std::vector<std::int16_t> samples(kRate);
        EXPECT_EQ(source->read(kRate, samples.data()), kRate);
        const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
        EXPECT_LT(*lowest, -8000);
        EXPECT_GT(*highest, 8000);
    }
}

TEST(DecoderModule, ASineToneHasItsFrequency) {
    SourceRef tone(decoder().AdrCreateTone(441.0)); // 100 samples a cycle at 44100 Hz
    // Ten and a half cycles: the upward crossings fall at samples 100, 200 and so on to 1000, half
    // a cycle clear of the end, so a small rounding error cannot move one out of the range.
    std::vector<std::int16_t> samples(1050);
    ASSERT_EQ(tone->read(1050, samples.data()), 1050);
    EXPECT_EQ(samples[0], 0); // starts at phase 0, so it rises through 0 every 100 samples
    int upwardCrossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Adds 1 when the condition holds. Asking for a negative sample first counts a crossing
        // that lands exactly on 0 once, and leaves out the start at sample 0.
        upwardCrossings += samples[i - 1] < 0 && samples[i] >= 0;
    }
    EXPECT_EQ(upwardCrossings, 10);
    // A quarter cycle is exactly 25 samples, so one sample falls on the peak and reaches full
    // scale.
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
}

TEST(DecoderModule, EntryPointsBeyondDecodingGiveNothing) {
    const veltrane::AudiereEntryPoints& module = decoder();
    EXPECT_STRNE(module.AdrGetVersion(), "");
    // "Name:ext,ext;Name:ext": every kind the front ends accept is one the
    // module names (a PCM file is read by what its content is).
    std::string formats = module.AdrGetSupportedFileFormats();
    // With the separators turned into spaces, stream extraction can split the list. The format
    // names end up among the words too, which does no harm because the check below only asks
    // whether each accepted extension is present.
    std::replace_if(
        formats.begin(), formats.end(), [](char c) { return c == ':' || c == ',' || c == ';'; },
        ' ');
    std::set<std::string> words;
    std::istringstream in(formats);
    for (std::string word; in >> word;) {
        words.insert("." + word);
    }
    for (const veltrane::AcceptedInput& input : veltrane::acceptedInputs()) {
        for (const std::string& extension : input.extensions) {
            if (extension != ".pcm") {
                EXPECT_TRUE(words.count(extension)) << extension;
            }
        }
    }
    EXPECT_STREQ(module.AdrGetSupportedAudioDevices(), "");
    EXPECT_EQ(module.AdrGetSampleSize(audiere::SF_U8), 1);
    EXPECT_EQ(module.AdrGetSampleSize(audiere::SF_S16), 2);
    // Values outside the two sample formats have the size 0, below the range as well as above it.
    EXPECT_EQ(module.AdrGetSampleSize(static_cast<audiere::SampleFormat>(2)), 0);
    EXPECT_EQ(module.AdrGetSampleSize(static_cast<audiere::SampleFormat>(-1)), 0);
    EXPECT_EQ(module.AdrOpenDevice("", ""), nullptr);
    EXPECT_EQ(module.AdrOpenSampleSourceFromFile(nullptr, audiere::FF_AUTODETECT), nullptr);
    // A working source for the calls below that take one, so that their null results do not come
    // from a missing source.
    SourceRef tone(module.AdrCreateTone(440.0));
    EXPECT_EQ(module.AdrCreateLoopPointSource(tone.get()), nullptr);
    EXPECT_EQ(module.AdrOpenSound(nullptr, tone.get(), true), nullptr);
    // Two frames of two channels, which matches the counts passed to AdrCreateSampleBuffer.
    std::int16_t samples[4] = {};
    EXPECT_EQ(module.AdrCreateSampleBuffer(samples, 2, 2, kRate, audiere::SF_S16), nullptr);
    EXPECT_EQ(module.AdrCreateSampleBufferFromSource(tone.get()), nullptr);
    EXPECT_EQ(module.AdrOpenSoundEffect(nullptr, tone.get(), audiere::SINGLE), nullptr);
    EXPECT_EQ(module.AdrOpenFile("/dev/null", false), nullptr);
    EXPECT_EQ(module.AdrCreateMemoryFile(samples, sizeof samples), nullptr);
    EXPECT_STREQ(module.AdrEnumerateCDDevices(), "");
    EXPECT_EQ(module.AdrOpenCDDevice(""), nullptr);
    EXPECT_EQ(module.AdrOpenMIDIDevice(""), nullptr);
}

} // namespace
