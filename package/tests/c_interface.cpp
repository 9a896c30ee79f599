// The C interface: texts in and out in UTF-8 or GBK, statuses with the thread's last error, lists, globals,
// and the mistakes a C caller can make.
#include "quorl.h"
#include "testsupport/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// Takes a returned text over, so a failed expectation does not leak it.
std::string take(char* text) {
    // A null result reads as "<null>", so a missing text shows up in a failed comparison instead
    // of crashing the test.
    std::string s = text ? text : "<null>";
    quorl_free(text);
    return s;
}

// Each test runs between one Quorl_Initialize and one Quorl_Finalize, so every test sees the units
// freshly initialised.
class CInterface : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Quorl_Initialize(), QUORL_OK); }
    void TearDown() override {
        // The text encoding is kept per thread, and every test runs on the same thread, so a test
        // that switched to GBK would otherwise leave GBK behind for the next one.
        quorl_set_text_encoding(QUORL_TEXT_UTF8);
        EXPECT_EQ(Quorl_Finalize(), QUORL_OK);
    }
};

TEST_F(CInterface, RoutinesOfEveryFamilyTakeAndGiveUtf8) {
    using Call = std::function<quorl_status(char**)>;
    // Each call writes its text into *o and returns a status; the table pairs it with the expected
    // UTF-8 result. For example, quorl_gs with W=600 and H=700 gives 600*2+700 = 1900, and "A+W"
    // with W=1 and A=5 from the parameter text gives 6.
    const std::pair<Call, const char*> cases[] = {
        {[](char** o) { return quorl_replace("甲乙甲", "甲", "丙", o); }, "丙乙丙"},
        {[](char** o) { return quorl_repl("好", 3, o); }, "好好好"},
        {[](char** o) { return quorl_gs("W*2+H", 600, 500, 700, "", o); }, "1900"},
        {[](char** o) { return quorl_gs("A+W", 1, 0, 0, "A=5", o); }, "6"},
        {[](char** o) { return quorl_exp_calc("1/4", o); }, "0.25"},
        {[](char** o) { return quorl_calculate("( 1 + 2 ) * 3", o); }, "9"},
        {[](char** o) { return quorl_qty_to_char(12.34, o); }, "壹拾贰元叁角肆分整"},
        {[](char** o) { return quorl_sy_rmb(-12.5, o); }, "负壹拾贰元伍角"},
        {[](char** o) { return quorl_float_to_str(2.5, o); }, "2.5"},
        {[](char** o) {
             // The encrypted text is decrypted with the same key 1234, so the round trip must give
             // back the original UTF-8 text.
             char* e = nullptr;
             quorl_encrypt_a("中文 text", 1234, &e);
             return quorl_decrypt_a(take(e).c_str(), 1234, o);
         },
         "中文 text"},
    };
    for (const auto& [call, expected] : cases) {
        SCOPED_TRACE(expected);
        char* out = nullptr;
        EXPECT_EQ(call(&out), QUORL_OK) << quorl_last_error_message();
        EXPECT_EQ(take(out), expected);
    }

    char* out = nullptr;
    int32_t position = 0;
    // The second 乙 comes after three characters of 3 bytes each, 9 bytes in all, so its 1-based
    // position is 10.
    EXPECT_EQ(quorl_pos_plus("乙", "甲乙甲乙", 2, &position), QUORL_OK);
    EXPECT_EQ(position, 10) << "UTF-8 byte positions";
    double value = 0;
    // The comma between thousands is accepted, so "1,234.5" reads as 1234.5.
    EXPECT_EQ(quorl_str_to_float("1,234.5", &value), QUORL_OK);
    EXPECT_EQ(value, 1234.5);
    EXPECT_EQ(quorl_round_plus(2.345, 2, &value), QUORL_OK);
    EXPECT_DOUBLE_EQ(value, 2.35);
    int32_t y = 0, m = 0, d = 0;
    // Date serial 45000 decodes to 2023-03-15; the three parts are packed into one number so that
    // a single comparison checks them all.
    EXPECT_EQ(quorl_decode_date(45000, &y, &m, &d), QUORL_OK);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20230315);
    EXPECT_EQ(quorl_day_of_month(2024, 2, &d), QUORL_OK);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(quorl_guid(&out), QUORL_OK);
    EXPECT_EQ(take(out).size(), 32u);
}

TEST_F(CInterface, ListsComeInOneBlock) {
    quorl_text_list* list = nullptr;
    // The empty field between the two commas is kept as an empty item, so four items come back.
    ASSERT_EQ(quorl_split("甲,乙,,丙", ",", &list), QUORL_OK);
    ASSERT_EQ(list->count, 4u);
    EXPECT_STREQ(list->items[0], "甲");
    EXPECT_STREQ(list->items[2], "");
    EXPECT_STREQ(list->items[3], "丙");
    // One quorl_free releases the list together with all of its item texts.
    quorl_free(list);
    ASSERT_EQ(quorl_separate_terms("a;b", ';', &list), QUORL_OK);
    EXPECT_EQ(list->count, 2u);
    quorl_free(list);
}

TEST_F(CInterface, GbkWhenTheThreadAsksForIt) {
    char* gbk = nullptr;
    ASSERT_EQ(quorl_utf8_to_gbk("甲乙", &gbk), QUORL_OK);
    EXPECT_STREQ(gbk, "\xbc\xd7\xd2\xd2");
    ASSERT_EQ(quorl_set_text_encoding(QUORL_TEXT_GBK), QUORL_OK);
    char* out = nullptr;
    // On a GBK thread the input and the output of a routine are both GBK bytes, so repeating the
    // two-character text twice doubles its bytes.
    EXPECT_EQ(quorl_repl(gbk, 2, &out), QUORL_OK);
    EXPECT_EQ(take(out), "\xbc\xd7\xd2\xd2\xbc\xd7\xd2\xd2");
    // Another thread still speaks UTF-8.
    std::thread([] {
        char* text = nullptr;
        EXPECT_EQ(quorl_repl("甲", 2, &text), QUORL_OK);
        EXPECT_EQ(take(text), "甲甲");
    }).join();
    EXPECT_EQ(quorl_gbk_to_utf8(gbk, &out), QUORL_OK);
    EXPECT_EQ(take(out), "甲乙");
    quorl_free(gbk);
    // 7 is no encoding the interface knows, so it is refused as a bad argument.
    EXPECT_EQ(quorl_set_text_encoding(quorl_text_encoding(7)), QUORL_E_ARGUMENT);
}

// The routine's text in GBK, for the cases of a thread that speaks GBK.
std::string gbk(const char* utf8) {
    char* out = nullptr;
    EXPECT_EQ(quorl_utf8_to_gbk(utf8, &out), QUORL_OK);
    return take(out);
}

// Turns a list result into "[a]|[b]" and frees the list; on failure it gives "status N" and never
// touches list.
std::string joined(quorl_status status, quorl_text_list* list) {
    if (status != QUORL_OK)
        return "status " + std::to_string(status);
    std::string all;
    for (size_t i = 0; i < list->count; ++i)
        all += std::string(i ? "|" : "") + "[" + list->items[i] + "]";
    quorl_free(list);
    return all;
}

// In GBK the bytes of one character may read as the end of one and the start of the next (公软 holds 砉),
// and a trail byte may be '\\' or '|' (乗, 縷): searching the GBK bytes found matches that are no
// characters. The C interface searches whole characters in either encoding.
TEST_F(CInterface, TextRoutinesNeverSplitACharacter) {
    // Each case runs with the given thread encoding; a position of 0 means not found. Positions
    // count bytes from 1, so 功 after three characters is at 10 in UTF-8 (3 bytes each) and at 7 in
    // GBK (2 bytes each). A trailing separator gives no empty last item, while a leading one gives
    // an empty first item.
    struct Case {
        quorl_text_encoding encoding;
        std::function<std::string()> call;
        std::string want;
    };
    const auto replace = [](std::string s, std::string o, std::string n) {
        char* out = nullptr;
        const quorl_status status = quorl_replace(s.c_str(), o.c_str(), n.c_str(), &out);
        return status == QUORL_OK ? take(out) : "status " + std::to_string(status);
    };
    const auto pos = [](std::string sub, std::string s, int32_t n) {
        int32_t p = -1;
        const quorl_status status = quorl_pos_plus(sub.c_str(), s.c_str(), n, &p);
        return status == QUORL_OK ? std::to_string(p) : "status " + std::to_string(status);
    };
    const auto split = [](std::string s, std::string sep) {
        quorl_text_list* list = nullptr;
        const quorl_status status = quorl_split(s.c_str(), sep.c_str(), &list);
        return joined(status, list);
    };
    const auto separate = [](std::string s, char sep) {
        quorl_text_list* list = nullptr;
        const quorl_status status = quorl_separate_terms(s.c_str(), sep, &list);
        return joined(status, list);
    };
    const quorl_text_encoding utf8 = QUORL_TEXT_UTF8, gbk8 = QUORL_TEXT_GBK;
    // A separator byte of 0x80 or above is no whole character in UTF-8, so separating by it is
    // refused with status 1 rather than cutting characters apart.
    const Case cases[] = {
        {utf8, [&] { return replace("办公软功", "砉", ""); }, "办公软功"},
        {utf8, [&] { return replace("乗\\", "\\", "/"); }, "乗/"},
        {utf8, [&] { return pos("砉", "办公软功", 1); }, "0"},
        {utf8, [&] { return pos("功", "办公软功", 1); }, "10"},
        {utf8, [&] { return pos("\\", "乗\\", 1); }, "4"},
        {utf8, [&] { return split("乗\\a\\", "\\"); }, "[乗]|[a]"},
        {utf8, [&] { return split("砉公软功", "砉"); }, "[]|[公软功]"},
        {utf8, [&] { return separate("縷|a", '|'); }, "[縷]|[a]"},
        {utf8, [&] { return separate("甲乙", '\xE4'); }, "status 1"},
        // Bytes that are no character become '?'; a character GBK lacks is kept whole.
        {utf8, [&] { return replace("a\xFF\xE4\xB8", "a", "b"); }, "b???"},
        {utf8, [&] { return replace("😀x", "x", "y"); }, "😀y"},
        {gbk8, [&] { return replace(gbk("办公软功"), gbk("砉"), ""); }, gbk("办公软功")},
        {gbk8, [&] { return replace(gbk("乗\\"), "\\", "/"); }, gbk("乗/")},
        {gbk8, [&] { return pos(gbk("砉"), gbk("办公软功"), 1); }, "0"},
        {gbk8, [&] { return pos(gbk("功"), gbk("办公软功"), 1); }, "7"},
        {gbk8, [&] { return split(gbk("縷|a"), "|"); }, "[" + gbk("縷") + "]|[a]"},
        {gbk8,
         [&] {
             return replace("\xFF"
                            "a",
                            "a", "b");
         },
         "?b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // Each case starts again from UTF-8, so the GBK setting of the case before it does not
        // carry over.
        ASSERT_EQ(quorl_set_text_encoding(QUORL_TEXT_UTF8), QUORL_OK);
        const std::string want = c.want; // built in UTF-8 mode
        ASSERT_EQ(quorl_set_text_encoding(c.encoding), QUORL_OK);
        EXPECT_EQ(c.call(), want);
    }
}

// Answers that looked right and were not: each is now a status with a message that says what is wrong.
TEST_F(CInterface, NoSilentWrongAnswers) {
    // Each of these dates is out of range: NaN, huge values of either sign, the day after the last
    // accepted date, and the low value given here. Every one must fail with a status rather than
    // return a date.
    for (const double date : {std::nan(""), 1e20, -1e20, 2958466.0 /* 10000-01-01 */, -693594.0}) {
        SCOPED_TRACE(date);
        int32_t y = -1, m = -1, d = -1;
        EXPECT_EQ(quorl_decode_date(date, &y, &m, &d), QUORL_E_CONVERT);
        EXPECT_STREQ(quorl_last_error_class(), "EConvertError");
        EXPECT_NE(std::strstr(quorl_last_error_message(), "日期值超出范围"), nullptr)
            << quorl_last_error_message();
        EXPECT_EQ(y, -1) << "nothing written on failure";
        double first = 0;
        EXPECT_EQ(quorl_bofm(date, &first), QUORL_E_CONVERT);
    }
    int32_t y = 0, m = 0, d = 0;
    // The day before the refused serial 2958466 is still accepted.
    EXPECT_EQ(quorl_decode_date(2958465.0, &y, &m, &d), QUORL_OK); // 9999-12-31, the last date
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);

    // A GBK thread's bytes that are no GBK character become '?', as for a UTF-8 thread.
    ASSERT_EQ(quorl_set_text_encoding(QUORL_TEXT_GBK), QUORL_OK);
    char* out = nullptr;
    // The stray byte inside the quoted text becomes '?' in the result and does not fail the call.
    EXPECT_EQ(quorl_exp_calc("\"a\xFF\"", &out), QUORL_OK);
    EXPECT_EQ(take(out), "a?");
    ASSERT_EQ(quorl_set_text_encoding(QUORL_TEXT_UTF8), QUORL_OK);

    // A null value is refused rather than being taken as an empty text.
    EXPECT_EQ(quorl_set_global_text("G_S0", nullptr), QUORL_E_ARGUMENT);
    EXPECT_STREQ(quorl_last_error_message(), "参数 value 不能为空");

    double rounded = 0;
    // Decimal places are limited to 222: 308 is refused, while 222 itself still works and leaves
    // 1.25 unchanged.
    EXPECT_EQ(quorl_round_plus(1.5, 308, &rounded), QUORL_E_ARGUMENT);
    EXPECT_STREQ(quorl_last_error_message(), "小数位数 308 超出范围：最多 222 位");
    EXPECT_EQ(quorl_round_plus(1.25, 222, &rounded), QUORL_OK);
    EXPECT_EQ(rounded, 1.25);
}

// A daily file that cannot be written: the message says which one and why, in Chinese.
TEST_F(CInterface, DailyFilesNameTheFileThatFailed) {
    const testsupport::TempDir folder("quorl_c_interface_daily");
    // The folder does not exist, and the trailing separator matters because the file layer adds
    // "logs\\" straight after it, as the expected message shows.
    const std::string missing = (folder / "没有的目录").string() + "/";
    ASSERT_EQ(quorl_set_global_text("G_AppDir", missing.c_str()), QUORL_OK);
    const std::pair<std::function<quorl_status()>, const char*> calls[] = {
        {[] { return quorl_wrlog("一行"); }, "写入日志失败："},
        {[] { return quorl_create_ini_file("一行"); }, "写入当天的文本文件失败："},
    };
    for (const auto& [call, what] : calls) {
        EXPECT_EQ(call(), QUORL_E_IO);
        EXPECT_STREQ(quorl_last_error_class(), "EInOutError");
        const std::string message = quorl_last_error_message();
        // Each message must start with its own prefix, followed by the missing folder and
        // "logs\\", and must carry error 2.
        EXPECT_EQ(message.rfind(what + missing + "logs\\", 0), 0u) << message;
        EXPECT_NE(message.find("错误 2）"), std::string::npos) << message;
    }
    // G_AppDir is set back to empty, so later tests do not write into the missing folder.
    EXPECT_EQ(quorl_set_global_text("G_AppDir", ""), QUORL_OK);
}

TEST(CInterfaceStatus, EveryStatusHasAText) {
    // The loop relies on the statuses being consecutive integers from QUORL_OK up to
    // QUORL_E_FAILED.
    for (int status = QUORL_OK; status <= QUORL_E_FAILED; ++status) {
        const std::string text = quorl_status_text(quorl_status(status));
        EXPECT_NE(text.find("（QUORL_"), std::string::npos) << status << " " << text;
    }
    EXPECT_STREQ(quorl_status_text(QUORL_E_IO), "文件读写错误（QUORL_E_IO）");
    // A value outside the known statuses still gets a text rather than a null pointer.
    EXPECT_STREQ(quorl_status_text(quorl_status(99)), "未知状态");
}

// One Quorl_Finalize too many is refused and changes nothing: the next pair still runs every unit's bodies.
TEST(CInterfaceFrame, AnUnbalancedFinalizeIsRefused) {
    // This test does not use the fixture, so no Initialize is outstanding here and the first
    // Finalize has nothing to pair with.
    EXPECT_EQ(Quorl_Finalize(), QUORL_E_ARGUMENT);
    EXPECT_NE(std::strstr(quorl_last_error_message(), "没有对应的 Quorl_Initialize"), nullptr);
    ASSERT_EQ(Quorl_Initialize(), QUORL_OK);
    EXPECT_EQ(quorl_set_global_text("G_S0", "设置"), QUORL_OK);
    ASSERT_EQ(Quorl_Finalize(), QUORL_OK);
    // uGlobal's finalisation body ran and released the globals.
    ASSERT_EQ(Quorl_Initialize(), QUORL_OK);
    char* out = nullptr;
    // A value set before the last Finalize does not survive into the next Initialize.
    EXPECT_EQ(quorl_get_global_text("G_S0", &out), QUORL_OK);
    EXPECT_EQ(take(out), "");
    EXPECT_EQ(Quorl_Finalize(), QUORL_OK);
    // The count is back to zero after the balanced pair, so one more Finalize is refused again.
    EXPECT_EQ(Quorl_Finalize(), QUORL_E_ARGUMENT);
}

// Each failure returns a status, sets the thread's last status, error class and message, and
// writes null to out if it writes out at all.
TEST_F(CInterface, ErrorsAreStatusesWithTheThreadsLastError) {
    struct Case {
        std::function<quorl_status(char**)> call;
        quorl_status expected;
        const char* className;
        const char* message; // a part of it
    };
    // day_of_month with month 13 and a null out reports the null out, not the month. The cipher
    // key "12" is refused with a message that mentions 16.
    const Case cases[] = {
        {[](char** o) { return quorl_decrypt("ZZ", o); }, QUORL_E_CONVERT, "EConvertError",
         "'$ZZ' is not a valid integer value"},
        {[](char** o) { return quorl_calculate("1 / 0", o); }, QUORL_E_ZERO_DIVIDE, "EZeroDivide", ""},
        {[](char** o) { return quorl_exp_calc("1 +", o); }, QUORL_E_SCRIPT, "EOleException", ""},
        {[](char**) { return quorl_day_of_month(2024, 13, nullptr); }, QUORL_E_ARGUMENT, "EArgumentError",
         "参数 out 不能为空"},
        {[](char** o) { return quorl_repl(nullptr, 1, o); }, QUORL_E_ARGUMENT, "EArgumentError",
         "参数 s 不能为空"},
        {[](char** o) { return quorl_load_utf8_file("/nonexistent/没有.txt", o); }, QUORL_E_IO, "EFOpenError",
         "没有.txt"},
        {[](char**) { return quorl_set_global_int("G_Nothing", 1); }, QUORL_E_ARGUMENT, "EArgumentError",
         "G_Nothing"},
        // The caller's UTF-8 name, not its bytes read as GBK.
        {[](char**) { return quorl_set_global_int("中文名", 1); }, QUORL_E_ARGUMENT, "EArgumentError",
         "没有名为 中文名 的全局变量"},
        {[](char**) { return quorl_set_text_encoding(7); }, QUORL_E_ARGUMENT, "EArgumentError",
         "未知的文字编码：7"},
        {[](char**) { return quorl_set_cipher_key("12"); }, QUORL_E_CONVERT, "EConvertError", "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className + std::string(" ") + c.message);
        // out starts as a non-null marker, so the check below can tell calls that never touch out
        // from calls that wrote null into it.
        char* out = reinterpret_cast<char*>(1);
        EXPECT_EQ(c.call(&out), c.expected);
        EXPECT_EQ(quorl_last_error_status(), c.expected);
        EXPECT_STREQ(quorl_last_error_class(), c.className);
        EXPECT_NE(std::strstr(quorl_last_error_message(), c.message), nullptr) << quorl_last_error_message();
        if (out != reinterpret_cast<char*>(1)) {
            EXPECT_EQ(out, nullptr) << "no text handed out on failure";
        }
    }
    // Per thread: another thread's failure leaves this thread's last error alone.
    std::thread([] {
        // The other thread's division by zero must leave this thread's last error untouched.
        char* out = nullptr;
        EXPECT_EQ(quorl_calculate("1 / 0", &out), QUORL_E_ZERO_DIVIDE);
    }).join();
    // EConvertError is left over from the table's last case, the refused cipher key, and the other
    // thread did not replace it.
    EXPECT_STREQ(quorl_last_error_class(), "EConvertError");
}

TEST_F(CInterface, GlobalsCipherKeyAndFilesByName) {
    char* out = nullptr;
    EXPECT_EQ(quorl_set_global_text("G_sUserName", "张三"), QUORL_OK);
    EXPECT_EQ(quorl_get_global_text("G_sUserName", &out), QUORL_OK);
    EXPECT_EQ(take(out), "张三");
    int32_t id = 0;
    EXPECT_EQ(quorl_set_global_int("G_iUserID", 42), QUORL_OK);
    EXPECT_EQ(quorl_get_global_int("G_iUserID", &id), QUORL_OK);
    EXPECT_EQ(id, 42);
    int flag = 0;
    EXPECT_EQ(quorl_set_global_bool("G_B3", 1), QUORL_OK);
    EXPECT_EQ(quorl_get_global_bool("G_B3", &flag), QUORL_OK);
    EXPECT_EQ(flag, 1);

    // With this key the single character "A" encrypts to "41"; setting a null key afterwards is
    // accepted.
    EXPECT_EQ(quorl_set_cipher_key("00112233445566FF"), QUORL_OK);
    EXPECT_EQ(quorl_encrypt("A", &out), QUORL_OK);
    EXPECT_EQ(take(out), "41");
    EXPECT_EQ(quorl_set_cipher_key(nullptr), QUORL_OK);

    // A folder of this run's own: another run at the same time writes and removes a file of this name too.
    const testsupport::TempDir folder("quorl_c_interface");
    const std::string file = (folder / "文件.txt").string();
    EXPECT_EQ(quorl_save_utf8_file("第一行\r\n", file.c_str()), QUORL_OK);
    EXPECT_EQ(quorl_load_utf8_file(file.c_str(), &out), QUORL_OK);
    EXPECT_EQ(take(out), "第一行\r\n");

    EXPECT_STREQ(quorl_version(), QUORL_VERSION_STRING);
    EXPECT_EQ(quorl_version_number(), QUORL_VERSION);
}

// A name GBK cannot spell is refused where it enters, with the one refusal of the file layer: its lossy
// spelling would name another file ("dir?"), which must be neither written nor read.
TEST_F(CInterface, FileNamesGbkCannotSpellAreRefused) {
    // One of the two folders is literally named "dir?", which is the lossy GBK spelling of the
    // emoji folder's name; it holds a file that a wrong conversion would overwrite or read.
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "quorl_c_interface_names";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "dir?");
    std::filesystem::create_directories(root / "dir\xF0\x9F\x98\x80");
    std::ofstream(root / "dir?" / "a.txt") << "another file";
    const std::string name = (root / "dir\xF0\x9F\x98\x80" / "a.txt").string();
    // Saving, loading and choosing a configuration folder each take a name GBK cannot spell, and
    // all three must be refused the same way.
    const std::function<quorl_status()> calls[] = {
        [&] { return quorl_save_utf8_file("x", name.c_str()); },
        [&] {
            char* out = nullptr;
            const quorl_status status = quorl_load_utf8_file(name.c_str(), &out);
            EXPECT_EQ(out, nullptr) << take(out);
            return status;
        },
        [&] { return quorl_set_config_folder((root / "dir\xF0\x9F\x98\x80").string().c_str()); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), QUORL_E_CONVERT);
        EXPECT_STREQ(quorl_last_error_class(), "EConvertError");
        EXPECT_NE(std::strstr(quorl_last_error_message(), "文件名含有无法用 GBK 表示的字符"), nullptr)
            << quorl_last_error_message();
    }
    // The file in "dir?" still holds its text and the emoji path was never created, so neither
    // name was used in place of the other.
    std::ifstream other(root / "dir?" / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "another file");
    EXPECT_FALSE(std::filesystem::exists(name));
    // A null folder is accepted, so the configuration folder can be reset after the refusals.
    EXPECT_EQ(quorl_set_config_folder(nullptr), QUORL_OK);
    std::filesystem::remove_all(root);
}

} // namespace
