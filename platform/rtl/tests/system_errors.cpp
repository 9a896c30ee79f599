/*
 * Checks the Chinese cause text built for errno values. SysErrorReason puts Chinese words before
 * the system's own message in full-width parentheses. Codes without a Chinese entry fall back to a
 * numbered form around the system message. The second test checks that exceptions from the INI
 * writer, the file reader and the atomic file set keep the errno that caused them.
 */
#include "rtl/Exceptions.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/IniFile.h"
#include "rtl/SystemErrors.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace rtl;
using testsupport::TempDir;

TEST(SystemErrors, CommonCausesInChineseWithTheSystemsTextAfter) {
    const struct {
        int code;
        const char* words;
    } cases[] = {
        {ENOSPC, "磁盘空间已满"},   {EDQUOT, "磁盘空间已满"},     {EACCES, "没有权限"},
        {EPERM, "没有权限"},        {EROFS, "文件系统只读"},      {ENOENT, "文件或文件夹不存在"},
        {EISDIR, "这是一个文件夹"}, {ENAMETOOLONG, "文件名太长"}, {EMFILE, "打开的文件太多"},
        {EFBIG, "文件太大"},        {ELOOP, "符号链接形成循环"},  {EINVAL, "不是普通文件"},
        {ENOTDIR, "不是文件夹"},
    };
    // Each code expects its words, then "（", then SysErrorMessage of the same code, then "）";
    // codes such as ENOSPC and EDQUOT share one wording.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GbkToUtf8(SysErrorReason(c.code)),
                  std::string(c.words) + "（" + GbkToUtf8(SysErrorMessage(c.code)) + "）");
    }
    // Others keep the system's words, with the number for support.
    EXPECT_EQ(ChineseReasonUtf8(ECONNRESET), nullptr);
    // ChineseReasonUtf8 returning null selects this form: the decimal code and a full-width colon
    // before the system text.
    EXPECT_EQ(GbkToUtf8(SysErrorReason(ECONNRESET)),
              "系统错误 " + std::to_string(ECONNRESET) + "：" + GbkToUtf8(SysErrorMessage(ECONNRESET)));
}

// The file layer's errors carry their cause; the platform's words stay exactly as they were.
TEST(SystemErrors, FileErrorsCarryTheirCause) {
    TempDir dir;
    // The folder "no" does not exist, so the write fails with ENOENT, and the message keeps the
    // path exactly as it was passed.
    const AnsiString missing = dir.gbk() + "no\\such.ini";
    try {
        TIniFile(missing).WriteInteger("config", "Length", 1);
        FAIL() << "written";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + missing);
        EXPECT_EQ(OsErrorOf(e), ENOENT);
    }
    try {
        ReadFileBytes(dir.gbk() + "gone.txt");
        FAIL() << "read";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.OsError(), ENOENT);
        EXPECT_EQ(GbkToUtf8(ErrorReason(e)).rfind("文件或文件夹不存在（", 0), 0u);
    }
    try {
        AtomicFileSet set;
        // The target is the temp folder itself, so creating the replacement fails with EISDIR.
        set.AddFile(dir.path().string(), "x");
        FAIL() << "replaced a folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.OsError(), EISDIR);
    }
    // An exception with no OS error yields an empty reason, not a fallback text.
    EXPECT_TRUE(ErrorReason(Exception("no cause")).empty());
}
