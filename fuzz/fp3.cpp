// Label files come from outside: opening one, materialising its pages, drawing them small and writing
// them back must never crash, hang or run away with memory.
#include "report/Fp3Writer.h"
#include "report/PreparedReport.h"
#include "report/ReportRenderer.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "fuzz_fp3";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    return app;
}

} // namespace

// Font lookups cache memory inside fontconfig that it never frees; that is not ours to chase.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libfreetype\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    application();
    report::ReadLimits limits;
    limits.maxDecompressedBytes = 8u << 20;
    limits.maxPictureSide = 512;
    limits.maxPicturePixels = 512 * 512;
    limits.pageCacheSize = 2;
    limits.pageCacheBytes = 4u << 20;
    limits.maxPropertiesPerPage = 20000;
    limits.maxSectionAttributes = 50000;
    try {
        auto file =
            report::PreparedReport::fromBytes(std::string(reinterpret_cast<const char*>(data), size), limits);
        report::RenderContext context;
        context.report = file.get();
        context.totalPages = file->pageCount();
        for (int i = 0; i < file->pageCount() && i < 4; ++i) {
            auto page = file->page(i);
            report::Page small = *page;
            // Keep the drawing cheap whatever size the file claims.
            small.paperWidth = std::min(std::max(small.paperWidth, 1.0), 100.0);
            small.paperHeight = std::min(std::max(small.paperHeight, 1.0), 100.0);
            report::renderPageImage(small, 24, context);
        }
        file->outline();
        file->logicalPageNumbers();
        for (const auto& problem : file->problems())
            if (problem.page >= file->pageCount())
                std::abort(); // a problem names a page the file has
        if (file->pageCount() <= 4)
            report::writePreparedReport(*file);
    } catch (const rtl::Exception&) {
    }
    return 0;
}
