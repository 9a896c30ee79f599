#pragma once
// The file open dialog behind a hook, so a form's handler can be driven by a test that answers for the
// user. Texts are GBK; filters are written as the forms' designs write them: pairs of description and
// patterns separated by '|', patterns separated by ';' ("标签文件 (*.fp3)|*.fp3|所有文件|*.*").

#include "rtl/RtlTypes.h"

#include <QString>

#include <functional>
#include <optional>

namespace vcl {

struct OpenDialogRequest {
    rtl::AnsiString title;
    rtl::AnsiString filter;
    rtl::AnsiString initialDir;
    rtl::AnsiString fileName;
};

// How the dialog treats the name the user gives.
struct OpenDialogOptions {
    // Added to a chosen name that has no extension (given without the dot), by the dialog or, when a hook
    // answers for the user, right after it.
    rtl::AnsiString defaultExt;
    // False: the user may also type the name of a file that does not exist, as the platform's dialog allows.
    bool fileMustExist = true;
};

// The chosen file's full name (GBK), or nothing when the user cancelled. The Qt dialog refuses a file whose
// name GBK cannot spell exactly (rtl::GbkFileNameOrRefuse) rather than hand over another file's name.
using OpenDialogHook = std::function<std::optional<rtl::AnsiString>(const OpenDialogRequest&)>;

// Installs a hook and returns the previous one; an empty hook restores the Qt dialog.
OpenDialogHook SetOpenDialogHook(OpenDialogHook hook);
std::optional<rtl::AnsiString> ExecuteOpenDialog(const OpenDialogRequest& request,
                                                 const OpenDialogOptions& options = {});

// "Desc|*.a;*.b|All|*.*" as Qt writes it: "Desc (*.a *.b);;All (*.*)". A description that already shows
// its patterns in brackets keeps them as they are.
QString QtFilter(const rtl::AnsiString& filter);

// The Qt dialog the default hook shows.
std::optional<rtl::AnsiString> QtOpenDialog(const OpenDialogRequest& request,
                                            const OpenDialogOptions& options = {});

} // namespace vcl
