#pragma once
// Running a program of TestSupport.h for tests that hold its name, arguments and output as the toolkit does.

#include "testsupport/TestSupport.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// What a program found on PATH writes on standard output (UTF-8), run with these arguments; empty when it
// cannot run.
inline QString ProgramOutput(const QString& name, const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    return QString::fromStdString(RunProgram(name.toStdString(), args).out);
}

} // namespace testsupport
