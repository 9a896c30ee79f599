/*
 * Checks the GUID text form and the replaceable hooks for message boxes and error reports.
 * GUIDToString is checked on a fixed value and on the all-zero value, and CreateGUID on a thousand
 * fresh values. SetMessageBoxHook returns the hook it replaces, so a test that installs one must
 * put the empty hook back to restore the stderr default. ReportException is routed through
 * SetErrorReportHook in the same way.
 */
#include "rtl/GbkText.h"
#include "rtl/Guid.h"
#include "rtl/Hooks.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>

using namespace rtl;

// Parts print in declaration order: the 32-bit part as eight upper-case hex digits, each 16-bit
// part as four, then the eight bytes split two and six, so 0xB4, 0x2D becomes B42D.
TEST(Guid, RegistryFormUpperCaseHex) {
    const TGUID known{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    EXPECT_EQ(GUIDToString(known), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    const TGUID zero{};
    EXPECT_EQ(GUIDToString(zero), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, NewGuidsAreRandomVersionFour) {
    // The third group must start with 4 and the fourth group with 8, 9, A or B; a thousand
    // distinct strings shows there were no repeats in this run.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string s = GUIDToString(CreateGUID());
        ASSERT_TRUE(std::regex_match(s, form)) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(MessageBoxHook, HookSeesTheRequestAndAnswers) {
    std::vector<MessageBoxRequest> seen;
    MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return mrNo;
    });
    EXPECT_FALSE(previous); // the default is in place
    const AnsiString text = Utf8ToGbk("确定删除吗？");
    EXPECT_EQ(ShowMessageBox(text, "Error", MsgIcon::Question, mbYes | mbNo), mrNo);
    SetApplicationTitle(Utf8ToGbk("材料生成"));
    // ShowMessage sends mbOK only and uses the title set just above as its caption, as the second
    // recorded request shows.
    ShowMessage("done");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, text);
    EXPECT_EQ(seen[0].caption, "Error");
    EXPECT_EQ(seen[0].icon, MsgIcon::Question);
    EXPECT_EQ(seen[0].buttons, unsigned(mbYes | mbNo));
    EXPECT_EQ(seen[1].text, "done");
    EXPECT_EQ(seen[1].caption, Utf8ToGbk("材料生成"));
    EXPECT_EQ(seen[1].buttons, unsigned(mbOK));
    EXPECT_TRUE(SetMessageBoxHook({})); // hands back the test's hook
}

// The table shows the default hook's choice: OK wins over Cancel, Yes wins over No and Cancel, a
// lone button answers for itself, and an empty set answers mrOk.
TEST(MessageBoxHook, DefaultWritesToStandardErrorAndTakesTheFirstButton) {
    SetMessageBoxHook({});
    const struct {
        unsigned buttons;
        int expected;
    } cases[] = {
        {mbOK, mrOk},
        {mbOK | mbCancel, mrOk},
        {mbYes | mbNo, mrYes},
        {mbYes | mbNo | mbCancel, mrYes},
        {mbNo, mrNo},
        {mbCancel, mrCancel},
        {0, mrOk},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ShowMessageBox(Utf8ToGbk("文本"), "Cap", MsgIcon::Information, c.buttons), c.expected);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Cap"), std::string::npos);
        EXPECT_NE(err.find("文本"), std::string::npos) << err; // written as UTF-8 for the terminal
    }
}

TEST(ErrorReportHook, ReplacesTheDefaultReport) {
    std::string reported;
    SetErrorReportHook([&](const std::exception& e) { reported = e.what(); });
    ReportException(std::runtime_error("boom"));
    EXPECT_EQ(reported, "boom");
    SetErrorReportHook({});
    testing::internal::CaptureStderr();
    ReportException(std::runtime_error("on stderr"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("on stderr"), std::string::npos);
}
