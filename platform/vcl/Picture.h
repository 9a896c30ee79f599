#pragma once
// Pictures loaded from files named with GBK paths, the image format chosen by the file's extension.

#include "rtl/Exceptions.h"
#include "rtl/RtlTypes.h"

#include <QPixmap>
#include <QSize>

#include <filesystem>

namespace vcl {

// A file whose content is not a picture of the format its extension names.
class EInvalidGraphic : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidGraphic"; }
};

// Reads the picture; EFOpenError when the file cannot be read, EInvalidGraphic when its bytes are not a
// picture of the format the extension names (".jpg"/".jpeg" JPEG, ".bmp", ".png", ".gif").
// A picture larger than about 25 million pixels is decoded scaled down to fit 5000 x 5000.
QPixmap LoadPicture(const rtl::AnsiString& fileName);
// The same for a native path, used as it is (fileName names the file in errors), decoded no larger than
// it takes to cover box when the picture is larger: what a picture box shows it in needs no more.
QPixmap LoadPicture(const std::filesystem::path& path, const rtl::AnsiString& fileName, QSize box);

} // namespace vcl
