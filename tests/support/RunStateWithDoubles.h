// The run's state on the module doubles (see RunStateTest.h), for test
// programs that link them: every source and manager a test opened must be
// given back, and no source used after its last unref.
#pragma once

#include "tests/support/RunStateTest.h"

#include "tests/doubles/FakeModules.h"

namespace veltrane::test {

class RunStateWithDoubles : public RunStateTest {
protected:
    std::string modulesFolder() const override { return modules.path(); }
    void expectNothingLeftOpen() override {
        EXPECT_EQ(modules.decoder().openSourceCount(), 0) << "a source was never given back";
        EXPECT_EQ(modules.decoder().misuseCount(), 0) << "a source was used after its last unref";
        EXPECT_EQ(modules.compressor().openManagerCount(), 0) << "a manager was left open";
    }

    FakeModuleFolder modules;
    EventRecorder recorder;
};

} // namespace veltrane::test
