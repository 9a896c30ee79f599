#pragma once
// Unit dkFormBase: the base of the host's screens. One screen class serves as an ordinary window or as a
// borderless child filling a control of the host; the constructor the host calls decides which. Create
// screens with vcl::CreateForm<TScreen>(owner[, parent control | native window id]) so that the stored
// design, Loaded, InitComponent and the create event run in that order.

#include "rtl/QuorlExport.h"
#include "vcl/Form.h"

#include <QPointer>
#include <QWidget>

namespace dkFormBase {

class QUORL_API TFBaseForm : public vcl::TForm {
public:
    // An ordinary window.
    explicit TFBaseForm(vcl::TComponent* AOwner);
    // Embedded into ParentControl (may be null: then embedded without a parent).
    TFBaseForm(vcl::TComponent* AOwner, QWidget* ParentControl);
    // Embedded into the native window ParentHandle: a control of this process, or a window of another
    // process (vcl::TForm::SetParentWindow), which the form fills; when that window is destroyed the form is
    // closed as dkClose closes it. An id that names no window raises rtl::Exception.
    TFBaseForm(vcl::TComponent* AOwner, vcl::HWND ParentHandle);

    // Closes the form; true when it set the modal result or freed the form. Called from a handler of the
    // form itself, the form is freed once that handler has returned, and the result is still true.
    bool dkClose();

    // Set-up of a derived screen: runs after Loaded, inside construction, with the form already embedded.
    virtual void InitComponent() {}

    bool Embedded() const { return FEmbedded; }
    QWidget* ParentControl() const { return FParentControl; }
    vcl::HWND ParentHandle() const { return FParentHandle; }

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void Loaded() override;
    void ReadDesign() override;
    void AfterConstruction() override;
    void ForeignParentDestroyed() override { dkClose(); }

private:
    // Fixed by the constructor for the form's whole life.
    QPointer<QWidget> FParentControl;
    vcl::HWND FParentHandle = 0;
    bool FEmbedded = false;
};

// The unit's instance variable; the package never assigns it.
extern QUORL_API TFBaseForm* FBaseForm;

} // namespace dkFormBase
