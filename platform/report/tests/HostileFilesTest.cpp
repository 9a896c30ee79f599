// Label files built to hurt: each is read and drawn in a child process whose peak memory (getrusage) is
// checked, so one file's peak cannot hide another's.
#include "HostileShapes.h"
#include "qttext/QtText.h"
#include "report/Fp3Xml.h"
#include "report/PreparedReport.h"
#include "report/ReportRenderer.h"
#include "testsupport/TestFiles.h"

#include <QImage>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace report;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// True only in builds with AddressSanitizer, detected through GCC's __SANITIZE_ADDRESS__ or
// Clang's __has_feature(address_sanitizer); every other build takes a false branch.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// With ru_maxrss in KiB, n * kMiB is n MiB in the units of Outcome::peakKiB, and peakKiB / kMiB
// prints whole MiB.
constexpr long kMiB = 1024;            // ru_maxrss counts KiB
constexpr long kCeiling = 1024 * kMiB; // no file may take more than 1 GiB

// The address sanitizer's shadow memory and quarantine make peaks meaningless; there only the behaviour
// is checked.
long bound(long kib) {
    // Under the sanitizer every bound becomes the largest long, so the EXPECT_LT checks on peakKiB
    // cannot fail while every other expectation still runs.
    return kSanitized ? std::numeric_limits<long>::max() : kib;
}

// Sizes are cut there too, to keep the sanitizer run short; the paths taken are the same.
constexpr std::size_t kShrink = kSanitized ? 8 : 1;

// kHead and kTail wrap whatever lies between them in one preview page of 100 x 80, so kHead +
// objects + kTail is a one-page prepared report.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport>"
                          "<previewpages><TfrxReportPage PaperWidth=\"100\" PaperHeight=\"80\">";
const std::string kTail = "</TfrxReportPage></previewpages></preparedreport>";

// The text goes into the Text attribute unescaped, so entities, stray ampersands and damaged bytes
// reach the reader exactly as written; extra attributes come before Text.
std::string memo(const std::string& text, const char* extra = "") {
    return "<TfrxMemoView Left=\"10\" Top=\"10\" Width=\"200\" Height=\"100\" " + std::string(extra) +
           " Text=\"" + text + "\"/>";
}

// A gzip file whose XML is `xmlBytes` long (spaces inside an attribute), built from one compressed block
// repeated, so that making it costs nothing. Its trailer claims `claimedSize` bytes.
std::string gzipBomb(std::size_t xmlBytes, uint32_t claimedSize) {
    z_stream zs{};
    // Window bits of -15 give raw deflate with no zlib header or checksum, so the stream can
    // follow the gzip header written by hand below.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The output buffer is deflateBound plus slack so that one deflate call takes all the input
    // and emits what the flush demands; the string is then cut to the bytes written.
    auto deflateSome = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&zs, uLong(in.size())) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = uInt(in.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, flush);
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    // head opens a Text attribute and tail closes it, so every repeated block inflates to spaces
    // inside that one attribute value.
    const std::string head = kHead + "<TfrxMemoView Text=\"";
    const std::string tail = "\"/>" + kTail;
    // xmlBytes counts whole chunks only: a remainder below 1 MiB is dropped, so 700 << 20 gives
    // exactly 700 blocks.
    const std::size_t chunk = 1 << 20;
    // After a full flush the compressor refers to nothing before it: the block stands alone.
    std::string out("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10);
    out += deflateSome(head, Z_FULL_FLUSH);
    // Compressed once and appended xmlBytes / chunk times; for the 2000 MiB case that is 2000
    // copies, so the inflated XML is head, 2000 MiB of spaces, then tail.
    std::string block = deflateSome(std::string(chunk, ' '), Z_FULL_FLUSH);
    for (std::size_t n = 0; n < xmlBytes / chunk; ++n)
        out += block;
    out += deflateSome(tail, Z_FINISH);
    deflateEnd(&zs);
    // The trailer follows, little-endian as gzip lays it out: four zero bytes where the CRC goes,
    // then claimedSize as the size field, which is how a lying trailer is made.
    uint32_t crc = 0;
    for (int i = 0; i < 4; ++i)
        out += char(crc >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out += char(claimedSize >> (8 * i));
    return out;
}

struct Outcome {
    bool opened = false; // read and every page drawn
    std::string message; // the refusal, UTF-8
    long peakKiB = 0;    // the child's peak resident memory
    bool crashed = false;
};

// Makes the file, reads it and draws its pages, all in a child process.
Outcome readAndDraw(const std::function<std::string()>& make) {
    // If the pipe cannot be made, an Outcome with every field at its default is returned.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    // The child calls make() itself, so the file's bytes count toward the child's peak and the
    // parent never holds them.
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The first byte tells how reading ended: 'Y' when every page was drawn, 'N' and the
        // message when refused; the zero fill means any other end leaves neither.
        char result[512] = {};
        try {
            auto file = PreparedReport::fromBytes(make());
            RenderContext context;
            context.report = file.get();
            for (int i = 0; i < file->pageCount(); ++i)
                renderPageImage(*file->page(i), 96, context);
            result[0] = 'Y';
        } catch (const rtl::Exception& e) {
            QString text = vcl::ToQString(e.Message());
            // snprintf keeps at most 510 bytes of the message, so 'N', the text and its terminator
            // fit the 512 bytes.
            std::snprintf(result, sizeof result, "N%s", text.toUtf8().constData());
        }
        rusage usage{};
        // Taken after drawing, so the peak covers making, reading and drawing alike.
        getrusage(RUSAGE_SELF, &usage);
        // Both writes have fixed sizes, the peak first and then all 512 bytes of result, so the
        // parent reads them back with no framing.
        [[maybe_unused]] auto a = write(fds[1], &usage.ru_maxrss, sizeof usage.ru_maxrss);
        [[maybe_unused]] auto b = write(fds[1], result, sizeof result);
        // _exit leaves without running the exit handlers and static destructors the child
        // inherited from the test process.
        _exit(0);
    }
    // Closing the parent's write end lets read see end of file if the child dies before writing,
    // instead of waiting for ever.
    close(fds[1]);
    Outcome outcome;
    char result[512] = {};
    bool got = read(fds[0], &outcome.peakKiB, sizeof outcome.peakKiB) == sizeof outcome.peakKiB &&
               read(fds[0], result, sizeof result) == sizeof result;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A short read of either piece, a death by signal or a non-zero exit status all count as a
    // crash.
    outcome.crashed = !got || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    outcome.opened = result[0] == 'Y';
    outcome.message = result[0] == 'N' ? std::string(result + 1) : std::string();
    return outcome;
}

} // namespace

// Every case inflates past the default limit while the trailer's claim runs from true to tiny, so
// the refusal must come from counting inflated bytes, not from the claimed size.
TEST(HostileFiles, GzipBombsAreRefusedAtTheLimitWithoutReachingIt) {
    struct Case {
        const char* what;
        std::size_t xml;
        uint32_t claimed;
    };
    const Case cases[] = {
        {"honest trailer", std::size_t(700) << 20, uint32_t(700) << 20},
        {"trailer claims less than the limit", std::size_t(700) << 20, uint32_t(400) << 20},
        {"trailer claims a tiny file", std::size_t(2000) << 20, 100},
    };
    for (const auto& c : cases) {
        Outcome r = readAndDraw([&] { return gzipBomb(c.xml, c.claimed); });
        EXPECT_FALSE(r.crashed) << c.what;
        EXPECT_FALSE(r.opened) << c.what;
        // Whatever the trailer claims, the refusal must name the 512 MB limit.
        EXPECT_NE(r.message.find("超过 512 MB"), std::string::npos) << c.what << ": " << r.message;
        // The default limit is 512 MiB of XML; nothing past it is ever held.
        EXPECT_LT(r.peakKiB, bound(600 * kMiB)) << c.what;
    }
}

// Large but permitted texts must open with every page drawn, and the child's peak must stay under
// 512 MiB.
TEST(HostileFiles, HugeTextsAreReadAndDrawnWithinTheCeiling) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
    };
    const Case cases[] = {
        {"50 MB attribute of stray ampersands and damaged bytes",
         [] {
             std::string text;
             // Reserving about the final size up front keeps the string from regrowing while it is
             // built.
             text.reserve((50 << 20) / kShrink);
             while (text.size() < (50u << 20) / kShrink)
                 text += "封边 & 1.0mm \xE6\x9D ";
             return kHead + memo(text) + kTail;
         }},
        {"20 MB memo of 1.9 million lines, top aligned",
         [] {
             std::string text;
             for (std::size_t i = 0; i < 1900000 / kShrink; ++i)
                 text += "line&#13;&#10;";
             return kHead + memo(text) + kTail;
         }},
        {"the same, bottom aligned and justified",
         [] {
             std::string text;
             for (std::size_t i = 0; i < 1900000 / kShrink; ++i)
                 text += "line&#13;&#10;";
             // The same lines as the case above; only the alignment attributes differ, to drive
             // bottom alignment and justification over them.
             return kHead + memo(text, "VAlign=\"vaBottom\" HAlign=\"haBlock\"") + kTail;
         }},
        {"one 20 MB line, centred and not clipped",
         [] {
             // One line with no breaks: at full size 20,971,520 'w' characters.
             return kHead +
                    memo(std::string((20 << 20) / kShrink, 'w'), "VAlign=\"vaCenter\" Clipped=\"False\"") +
                    kTail;
         }},
        {"20 MB of formatting tags",
         [] {
             std::string text;
             while (text.size() < (20u << 20) / kShrink)
                 text += "&#60;b&#62;x&#60;/b&#62;&#60;i&#62;y&#60;/i&#62;&#13;&#10;";
             return kHead + memo(text, "AllowHTMLTags=\"True\" VAlign=\"vaBottom\"") + kTail;
         }},
        {"gzip of 45 MB of lines",
         [] {
             std::string text;
             text.reserve((46 << 20) / kShrink);
             // Two bytes a line, so at full size about 23.6 million lines; the whole file is
             // gzip-compressed before it is read.
             while (text.size() < (45u << 20) / kShrink)
                 text += "a\n";
             return testsupport::Gzip(kHead + memo(text, "AutoWidth=\"True\"") + kTail);
         }},
    };
    for (const auto& c : cases) {
        Outcome r = readAndDraw(c.make);
        EXPECT_FALSE(r.crashed) << c.what;
        EXPECT_TRUE(r.opened) << c.what << ": " << r.message;
        std::printf("%s: peak %ld MiB\n", c.what, r.peakKiB / kMiB);
        EXPECT_LT(r.peakKiB, bound(512 * kMiB)) << c.what;
    }
}

// Files whose element counts or page sizes pass what the reader accepts must be refused with the
// refusal text, and the child's peak must stay under kCeiling / 2, which is 512 MiB.
TEST(HostileFiles, FloodsOfElementsAreRefusedWithAClearMessage) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
    };
    const Case cases[] = {
        {"a million memos on one page",
         [] {
             std::string objects;
             for (int i = 0; i < 1000000; ++i)
                 objects += "<TfrxMemoView/>";
             return kHead + objects + kTail;
         }},
        {"a million template objects",
         [] {
             std::string objects;
             for (int i = 0; i < 1000000; ++i)
                 objects += "<m/>";
             // Here the million objects sit in a source page, and the single preview page, page0,
             // refers to it.
             return "<?xml version=\"1.0\" encoding=\"utf-8\" "
                    "standalone=\"no\"?><preparedreport><sourcepages>"
                    "<TfrxReportPage>" +
                    objects +
                    "</TfrxReportPage></sourcepages><previewpages><page0/></previewpages></preparedreport>";
         }},
        {"a page of 100 MB", [] { return kHead + memo(std::string(100 << 20, 'p')) + kTail; }},
        {"a template page of 100 MB",
         [] {
             // A source page with a 100 MiB Name; the 100 MB cases are not divided by kShrink, so
             // they keep their size in every build.
             return "<?xml version=\"1.0\" encoding=\"utf-8\" "
                    "standalone=\"no\"?><preparedreport><sourcepages>"
                    "<TfrxReportPage Name=\"" +
                    std::string(100 << 20, 't') +
                    "\"/></sourcepages><previewpages><page0/></previewpages></preparedreport>";
         }},
    };
    for (const auto& c : cases) {
        Outcome r = readAndDraw(c.make);
        EXPECT_FALSE(r.crashed) << c.what;
        EXPECT_FALSE(r.opened) << c.what;
        EXPECT_NE(r.message.find("拒绝读取"), std::string::npos) << c.what << ": " << r.message;
        EXPECT_LT(r.peakKiB, bound(kCeiling / 2)) << c.what;
    }
}

// Cases where work could grow far beyond the bytes read: one template object of many attributes
// named many times, or thousands of two-byte attributes.
TEST(HostileFiles, WorkAndMemoryFollowTheBytesRead) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        bool opens; // else refused with a message
    };
    // 2000 references to an object of 1990 attributes would make about 3.98 million attribute
    // copies; twenty pages of 230 make 4600 references, while three pages of 20, only 60, still
    // open.
    const Case cases[] = {
        {"one wide template object named by 2,000 short items",
         [] { return hostile::overlay(1990, 2000, 1); }, false},
        {"the same named 20,000 times", [] { return hostile::overlay(1990, 19999, 1); }, false},
        {"twenty pages of such items", [] { return hostile::overlay(1990, 230, 20); }, false},
        {"a handful of references per page is drawn", [] { return hostile::overlay(1990, 20, 3); }, true},
        {"a page of 8 MB of two-byte attributes",
         [] { return hostile::tinyAttributes(false, (8 << 20) / kShrink); }, false},
        {"a template section of 8 MB of two-byte attributes",
         [] { return hostile::tinyAttributes(true, (8 << 20) / kShrink); }, false},
    };
    for (const auto& c : cases) {
        Outcome r = readAndDraw(c.make);
        EXPECT_FALSE(r.crashed) << c.what;
        // opens decides both checks: opened must equal it, and when it is false the message must
        // carry the refusal text.
        EXPECT_EQ(r.opened, c.opens) << c.what << ": " << r.message;
        if (!c.opens) {
            EXPECT_NE(r.message.find("拒绝读取"), std::string::npos) << c.what << ": " << r.message;
        }
        // A fixed allowance beside four times the XML, as any file gets.
        EXPECT_LT(r.peakKiB, bound(160 * kMiB)) << c.what;
    }
}

// Runs in this process, not through readAndDraw, so only behaviour is checked here and no peak.
TEST(HostileFiles, AWideOutlineIsLeftOutWithAWarning) {
    // At full size 8 MiB of outline items, each with 1000 two-byte attributes beside its own.
    auto file = PreparedReport::fromBytes(hostile::wideOutline((8u << 20) / kShrink, 1000));
    EXPECT_TRUE(file->outline().empty());
    ASSERT_EQ(file->warnings().size(), 1u);
    // Exactly one warning, naming the outline, tells that it was left out.
    EXPECT_TRUE(file->warnings()[0].contains(QStringLiteral("目录")));
    // A dropped outline does not count as something not drawn on a page.
    EXPECT_FALSE(file->somethingNotDrawn());
}
