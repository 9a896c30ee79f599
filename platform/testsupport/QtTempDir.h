#pragma once
// The temporary folder and the test data of TestFiles.h for tests that name files as the toolkit does, and
// a temporary folder for the settings the toolkit keeps for the user.

#include "testsupport/TestFiles.h"

#include <QSettings>
#include <QString>
#include <string_view>

namespace testsupport {

class QtTempDir : public TempDir {
public:
    using TempDir::TempDir;
    QString qPath() const { return QString::fromStdU16String(path().u16string()); }
    QString filePath(const QString& name) const { return qPath() + QLatin1Char('/') + name; }
};

// A file of the shared test data (TestDataFile).
inline QString QtTestDataFile(std::string_view name) {
    return QString::fromStdU16String(TestDataFile(name).u16string());
}

// From now on to the program's end, the settings the toolkit keeps for the user in INI files go to a folder
// of the test run's own, never to the user's; the same folder however often asked. Always true, so that a
// test program can ask while its statics are made.
inline bool KeepUserSettingsApart() {
    static const QtTempDir folder("quorl-settings");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.qPath());
    return true;
}

} // namespace testsupport
