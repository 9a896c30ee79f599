#pragma once
// The report engine's non-visual components that forms carry beside their report: the dataset adaptor,
// the designer, the image exports and the rich-text object. They hold their stored settings; the preview
// and the designer read them.

#include "rtl/Component.h"

#include <string>
#include <vector>

namespace report {

// Hands a dataset to reports under a user name, with the field aliases in their stored order.
class TfrxDBDataset : public rtl::TComponent {
public:
    using rtl::TComponent::TComponent;
    std::string UserName;
    struct FieldAlias {
        std::string alias, field; // UTF-8
    };
    std::vector<FieldAlias> FieldAliases;
    bool Connected = false; // no data source attached
};

enum class TPrinterOrientation { poPortrait, poLandscape };

class TfrxDesigner : public rtl::TComponent {
public:
    using rtl::TComponent::TComponent;
    std::string DefaultFontName = "Arial";
    int DefaultFontSize = 10;
    double DefaultLeftMargin = 10, DefaultTopMargin = 10, DefaultRightMargin = 10,
           DefaultBottomMargin = 10; // mm
    int DefaultPaperSize = 9;        // A4
    TPrinterOrientation DefaultOrientation = TPrinterOrientation::poPortrait;
    std::string TemplateExt = "fr3";
    unsigned Restrictions = 0;
};

// Settings shared by the image exports.
class TfrxCustomImageExport : public rtl::TComponent {
public:
    using rtl::TComponent::TComponent;
    bool UseFileCache = true;
    bool ShowProgress = true;
    bool OverwritePrompt = false;
    bool DataOnly = false;
};
class TfrxBMPExport : public TfrxCustomImageExport {
public:
    using TfrxCustomImageExport::TfrxCustomImageExport;
};
class TfrxJPEGExport : public TfrxCustomImageExport {
public:
    using TfrxCustomImageExport::TfrxCustomImageExport;
    int JPEGQuality = 90;
};

class TfrxRichObject : public rtl::TComponent {
public:
    using rtl::TComponent::TComponent;
};

} // namespace report
