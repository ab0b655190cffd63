// What one conversion run owns (its state, with both tracks and both buffers
// named as the run names them), for tests that drive the run's stages one by
// one on loaded modules: the doubles (a test program that links them) or the
// real modules of the program's folder. When a test ends, what a stage left open is
// released, the doubles' counts are checked, and the modules are unloaded.
#pragma once

#include "tests/support/TestSupport.h"

#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "engine/RunState.h"

#include <gtest/gtest.h>

namespace veltrane::test {

// The run's state on the modules in modulesFolder(): the decoder, and the
// compressor unless loadsCompressor is turned off in the constructor.
class RunStateTest : public ::testing::Test {
protected:
    virtual std::string modulesFolder() const = 0;
    // Said when no module is loaded: it is not built, or the double is broken.
    virtual std::string missingModuleNote(const char* moduleName) const {
        return std::string(moduleName) + " is not in " + modulesFolder();
    }
    // What a test leaves behind, once the tracks are released.
    virtual void expectNothingLeftOpen() {}

    void SetUp() override {
        ASSERT_TRUE(LoadAudiere(modulesFolder())) << missingModuleNote(AudiereModuleName);
        if (loadsCompressor) {
            ASSERT_TRUE(LoadIMAManager(modulesFolder())) << missingModuleNote(IMAManagerModuleName);
        }
    }
    void TearDown() override {
        Run.release();
        expectNothingLeftOpen();
        if (loadsCompressor) {
            UnloadIMAManager();
        }
        UnloadAudiere();
    }

    bool loadsCompressor = true;
    RunState Run;
    // The run's parts under the names the stages give them.
    RunTrack& Track0 = Run.Tracks[0];
    RunTrack& Track1 = Run.Tracks[1];
    TBuffer& Buffer0 = Run.Tracks[0].Buffer;
    TBuffer& Buffer1 = Run.Tracks[1].Buffer;
    std::int32_t& StreamRate = Run.StreamRate;
};

// On the real modules, as the window loads them.
class RunStateWithRealModules : public RunStateTest {
protected:
    std::string modulesFolder() const override { return builtProgramFolder(); }
    std::string missingModuleNote(const char* moduleName) const override {
        return std::string(moduleName) + " is not built in " + builtProgramFolder();
    }
};

} // namespace veltrane::test
