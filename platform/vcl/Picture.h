#pragma once
// Pictures loaded from files named with GBK paths, the image format chosen by the file's extension.

#include "Exceptions.h"
#include "RtlTypes.h"

#include <QPixmap>

namespace vcl {

// A file whose content is not a picture of the format its extension names.
class EInvalidGraphic : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidGraphic"; }
};

// Reads the picture; EFOpenError when the file cannot be read, EInvalidGraphic when its bytes are not a
// picture of the format the extension names (".jpg"/".jpeg" JPEG, ".bmp", ".png", ".gif").
QPixmap LoadPicture(const rtl::AnsiString& fileName);

} // namespace vcl
