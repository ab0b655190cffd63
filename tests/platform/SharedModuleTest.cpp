#include "platform/SharedModule.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <dlfcn.h>
#endif

using namespace veltrane;
using veltrane::test::fsPath;
using veltrane::test::TempFolder;

#ifndef _WIN32
// An installed program in PREFIX/bin finds its modules in PREFIX/lib/veltrane;
// a module in the program's own folder (a build tree) still comes first.
TEST(SharedModule, InstalledModulesAreFoundBesideTheProgramsFolder) {
    TempFolder prefix;
    const std::string programs = prefix.file("usr/bin/");
    const std::string modules = prefix.file("usr/lib/veltrane/");
    std::filesystem::create_directories(fsPath(programs));
    std::filesystem::create_directories(fsPath(modules));
    const std::string built = test::builtProgramFolder();
    std::filesystem::copy_file(fsPath(built + "libaudiere.so"), fsPath(modules + "libaudiere.so"));

    platform::SharedModule installed =
        platform::SharedModule::loadPreferringFolder(programs, "libaudiere.so");
    ASSERT_TRUE(installed.isLoaded());
    EXPECT_NE(installed.symbol("AdrOpenSampleSource"), nullptr);
    // The copy stays mapped to the end of the test program: a library it
    // pulls in keeps a small allocation for the process's life, which the
    // leak checker would count as lost once the copy is unmapped.
    ::dlopen((modules + "libaudiere.so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    installed.free();

    // Under the same name in the program's folder, another module wins.
    std::filesystem::copy_file(fsPath(built + "libIMAMgr.so"), fsPath(programs + "libaudiere.so"));
    platform::SharedModule own =
        platform::SharedModule::loadPreferringFolder(programs, "libaudiere.so");
    ASSERT_TRUE(own.isLoaded());
    EXPECT_NE(own.symbol("GetIMAManager"), nullptr);
    EXPECT_EQ(own.symbol("AdrOpenSampleSource"), nullptr);
}
#endif
