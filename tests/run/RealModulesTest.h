// A test suite that runs on the real decoder and compressor modules, loaded
// once for the suite from the program's folder, as the window loads them.
#pragma once

#include "engine/Audiere.h"
#include "engine/IMAHeader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace veltrane::test {

class RealModulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        modulesLoaded = LoadAudiere(builtProgramFolder()) && LoadIMAManager(builtProgramFolder());
    }
    static void TearDownTestSuite() {
        UnloadIMAManager();
        UnloadAudiere();
    }
    void SetUp() override { ASSERT_TRUE(modulesLoaded) << "the real modules must load"; }

private:
    static inline bool modulesLoaded = false;
};

} // namespace veltrane::test
