/*
 * Implements the screen base, whose constructor fixes for the form's whole life whether it is a
 * plain window or an embedded child. ReadDesign builds the stored Qt design into the window and
 * skins it. Loaded then turns an embedded form into a borderless, client-aligned child of the
 * native handle or of the parent control. AfterConstruction calls InitComponent last. CreateParams
 * adds the child style only for embedded forms, and dkClose goes through modal result, close
 * query, close event and the chosen action, in that order.
 */
#include "dkFormBase.h"

#include "Skins.h"
#include "ui_dkFormBase.h"

namespace dkFormBase {

TFBaseForm* FBaseForm = nullptr;

TFBaseForm::TFBaseForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}

TFBaseForm::TFBaseForm(vcl::TComponent* AOwner, QWidget* ParentControl)
    : vcl::TForm(AOwner), FParentControl(ParentControl), FEmbedded(true) {}

TFBaseForm::TFBaseForm(vcl::TComponent* AOwner, vcl::HWND ParentHandle)
    : vcl::TForm(AOwner), FParentHandle(ParentHandle), FEmbedded(true) {}

void TFBaseForm::ReadDesign() {
    vcl::TForm::ReadDesign();
    Ui::TFBaseForm design;
    design.setupUi(Window());
    // The form takes the name of the design's top widget before the design's properties are
    // applied.
    SetName(Window()->objectName().toStdString());
    ApplyDesignProperties();
    Skins::ApplyCurrentSkin(Window());
}

void TFBaseForm::Loaded() {
    vcl::TForm::Loaded();
    if (!FEmbedded)
        return;
    SetAlign(vcl::TAlign::alClient);
    SetBorderStyle(vcl::TFormBorderStyle::bsNone);
    SetBorderIcons(0);
    // A native handle takes precedence over the parent control; with neither, SetParent gets a
    // null control.
    if (FParentHandle != 0)
        SetParentWindow(FParentHandle);
    else
        SetParent(FParentControl);
    SetPosition(vcl::TPosition::poDefault);
}

void TFBaseForm::AfterConstruction() {
    vcl::TForm::AfterConstruction();
    InitComponent();
}

void TFBaseForm::CreateParams(vcl::TCreateParams& Params) {
    vcl::TForm::CreateParams(Params);
    if (FEmbedded)
        Params.Style |= vcl::WS_CHILD;
}

bool TFBaseForm::dkClose() {
    // Already on its way out from an earlier call in the running handler.
    if (FreePending())
        return true;
    if (FormState() & vcl::fsModal) {
        // The modal loop ends the showing.
        SetModalResult(vcl::mrCancel);
        return true;
    }
    if (!CloseQuery())
        return false;
    vcl::TCloseAction action = vcl::TCloseAction::caFree;
    // An MDI child either minimises or stays open; any other form is freed unless the close event
    // changes the action.
    if (FormStyle() == vcl::TFormStyle::fsMDIChild)
        action =
            (BorderIcons() & vcl::biMinimize) ? vcl::TCloseAction::caMinimize : vcl::TCloseAction::caNone;
    DoClose(action);
    if (action == vcl::TCloseAction::caNone)
        return false;
    // Closing the main form ends the application instead of freeing the form here.
    if (vcl::Application().MainForm() == this) {
        vcl::Application().Terminate();
        return false;
    }
    if (action == vcl::TCloseAction::caHide) {
        Hide();
        return false;
    }
    if (action == vcl::TCloseAction::caMinimize) {
        SetWindowState(vcl::TWindowState::wsMinimized);
        return false;
    }
    // Freed now, or after the form's running handler has returned.
    Free();
    return true;
}

} // namespace dkFormBase
