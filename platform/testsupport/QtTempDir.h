#pragma once
// The temporary folder of TestFiles.h for tests that name files as the toolkit does.

#include "TestFiles.h"

#include <QString>

namespace testsupport {

class QtTempDir : public TempDir {
public:
    using TempDir::TempDir;
    QString qPath() const { return QString::fromStdU16String(path().u16string()); }
    QString filePath(const QString& name) const { return qPath() + QLatin1Char('/') + name; }
};

} // namespace testsupport
