// The program's own arguments on Windows: read from the wide command line, so names the ANSI code page
// cannot spell (Chinese under a Western code page, characters outside GBK) arrive whole. The test starts
// itself again with such arguments, as a user's shortcut or console would.
#include "rtl/GbkText.h"
#include "rtl/Process.h"
#include "testsupport/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

namespace {

const char* const kOutputVariable = "QUORL_PROCESS_ARGUMENTS_OUT";

// The child's part: writes what it was given, one argument a line.
TEST(ProcessArguments, ArriveWholeInUtf8) {
    if (const char* out = std::getenv(kOutputVariable)) {
        std::string lines;
        for (const std::string& argument : rtl::ProcessArguments(__argc, __argv))
            lines += argument + "\n";
        ASSERT_TRUE(testsupport::WriteWholeFile(std::filesystem::u8path(out), lines));
        return;
    }
    const testsupport::TempDir temp{"quorl-arguments"};
    const std::filesystem::path out = temp.path() / "arguments.txt";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUORL_PROCESS_ARGUMENTS_OUT", out.c_str()));
    const std::wstring self = rtl::ExecutablePath().wstring();
    std::wstring command = L"\"" + self + L"\" --gtest_filter=ProcessArguments.* \"板材 橡木.fp3\" " +
                           L"C:\\标签\\页.png \"\xD83D\xDE00\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &child));
    ::WaitForSingleObject(child.hProcess, 60000);
    DWORD exitCode = 1;
    ::GetExitCodeProcess(child.hProcess, &exitCode);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ::SetEnvironmentVariableW(L"QUORL_PROCESS_ARGUMENTS_OUT", nullptr);
    ASSERT_EQ(exitCode, 0u);
    EXPECT_EQ(testsupport::ReadWholeFile(out),
              "--gtest_filter=ProcessArguments.*\n板材 橡木.fp3\nC:\\标签\\页.png\n\xF0\x9F\x98\x80\n");
}

// Another argv than the process's own is taken as it is.
TEST(ProcessArguments, AnyOtherArgvAsGiven) {
    const char* argv[] = {"prog", "a", "b"};
    EXPECT_EQ(rtl::ProcessArguments(3, argv), (std::vector<std::string>{"a", "b"}));
}

} // namespace
