// LoadLibraryA finds libraries next to the executable by their Windows names.
#include "platform/modules.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

class LibraryNames : public ::testing::TestWithParam<const char*> {};

// Five ASPI entries must resolve, an unknown name must give null with ERROR_PROC_NOT_FOUND, and a
// second FreeLibrary on the same handle must fail.
TEST_P(LibraryNames, AspiManagerLoadsWhateverTheCase)
{
    HMODULE module = LoadLibraryA(GetParam());
    ASSERT_NE(module, nullptr) << GetParam();
    for (const char* entry : {"GetASPI32SupportInfo", "SendASPI32Command", "GetASPI32Buffer", "FreeASPI32Buffer",
                              "TranslateASPI32Address"})
        EXPECT_NE(GetProcAddress(module, entry), nullptr) << entry;
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
}

// The case of the name is ignored, and the ".dll" suffix is optional.
INSTANTIATE_TEST_SUITE_P(Names, LibraryNames, ::testing::Values("Wnaspi32.dll", "WNASPI32.DLL", "wnaspi32"));

TEST(Libraries, OnlyPlainNamesFromTheProgramFolderLoad)
{
    // A name that is not provided, a relative path, an absolute path, a Windows path and an empty
    // name each fail with ERROR_MOD_NOT_FOUND.
    for (const char* name : {"setupapi.dll", "../bin/libwnaspi32.so", "/usr/lib/libc.so.6", "C:\\x\\wnaspi32.dll",
                             ""}) {
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << name;
    }
    // A name containing a path maps to no file. A plain name maps to a lowercase "lib" name with
    // ".so" in some folder.
    EXPECT_EQ(platform::libraryFileFor("a/b.dll"), "");
    std::string file = platform::libraryFileFor("Wnaspi32.dll");
    EXPECT_EQ(file.substr(file.rfind('/')), "/libwnaspi32.so");
}

int answer() { return 42; }

// A registered module is found under any case of its name. A handle that is already loaded keeps
// working after unregistering until it is freed, but later loads fail.
TEST(Libraries, RegisteredStandInsAnswerInsteadOfFiles)
{
    platform::registerModuleForTesting("Helper.DLL", {{"Answer", reinterpret_cast<FARPROC>(&answer)}});
    HMODULE module = LoadLibraryA("helper.dll");
    ASSERT_NE(module, nullptr);
    platform::unregisterModuleForTesting("Helper.DLL");
    auto fn = reinterpret_cast<int (*)()>(GetProcAddress(module, "Answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    FreeLibrary(module);
    EXPECT_EQ(LoadLibraryA("helper.dll"), nullptr);
}

}  // namespace
