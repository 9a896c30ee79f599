/*
 * Builds the content of the TfCompents form when its design is read. The generated Ui class
 * creates the widgets in the form's window and the form copies pointers to them into its members.
 * The components without a window are created here with the form as owner, named after the design
 * and given their design settings. The current skin is applied last, once every widget exists.
 */
#include "uCompents.h"

#include "Skins.h"
#include "ui_uCompents.h"

namespace uCompents {

// Nothing in this file assigns the instance variable, so it stays null here.
TfCompents* fCompents = nullptr;

// The constructor adds nothing to the base; the form's content is built in ReadDesign.
TfCompents::TfCompents(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}

namespace {
// Creates a component owned by owner and names it before any of its properties are set.
template <class T> T* named(vcl::TComponent* owner, const char* name) {
    auto* component = new T(owner);
    component->SetName(name);
    return component;
}
} // namespace

void TfCompents::ReadDesign() {
    vcl::TForm::ReadDesign();
    Ui::TfCompents design;
    // setupUi creates the widgets inside the form's window; the form then takes the window's
    // object name, so the two names agree.
    design.setupUi(Window());
    SetName(Window()->objectName().toStdString());
    ApplyDesignProperties();

    // design is a local that only holds pointers; copying them into members keeps the widgets
    // reachable after it goes out of scope.
    dxNavBar1 = design.dxNavBar1;
    cxGrid1DBTableView1 = design.cxGrid1DBTableView1;
    cxGrid1 = design.cxGrid1;
    cxTreeList1 = design.cxTreeList1;
    dxStatusBar1 = design.dxStatusBar1;
    cxTextEdit1 = design.cxTextEdit1;
    cxMaskEdit1 = design.cxMaskEdit1;
    cxButton1 = design.cxButton1;
    cxDBTextEdit1 = design.cxDBTextEdit1;
    cxSplitter1 = design.cxSplitter1;

    // The components without a window, in the design's order.
    cxGrid1Level1 = named<TcxGridLevel>(this, "cxGrid1Level1");
    // The level is assigned after cxGrid1DBTableView1, because it points at that view.
    cxGrid1Level1->GridView = cxGrid1DBTableView1;
    dxBarManager1 = named<TdxBarManager>(this, "dxBarManager1");
    dxBarManager1->Categories = {"Default"};
    dxBarManager1->UseSystemFont = true;
    cxEditStyleController1 = named<TcxEditStyleController>(this, "cxEditStyleController1");
    frxRichObject1 = named<report::TfrxRichObject>(this, "frxRichObject1");
    frxReport1 = named<report::TfrxReport>(this, "frxReport1");
    frxReport1->EngineVersion = "4.10.5";
    frxDBDataset1 = named<report::TfrxDBDataset>(this, "frxDBDataset1");
    frxDBDataset1->UserName = "frxDBDataset1";
    frxDesigner1 = named<report::TfrxDesigner>(this, "frxDesigner1");
    frxDesigner1->TemplateExt = "fr3";
    // Each chained assignment sets both margins of its pair to 10.
    frxDesigner1->DefaultLeftMargin = frxDesigner1->DefaultTopMargin = 10;
    frxDesigner1->DefaultRightMargin = frxDesigner1->DefaultBottomMargin = 10;
    frxDesigner1->DefaultPaperSize = 9;
    frxDesigner1->DefaultOrientation = report::TPrinterOrientation::poPortrait;

    Skins::ApplyCurrentSkin(Window());
}

} // namespace uCompents
