#pragma once
// Unit uCompents: a form without code of its own that carries one of each component the host's screens
// use, so that the host finds them in the package. Create it with vcl::CreateForm<TfCompents>(owner).

#include "report/frxComponents.h"
#include "report/frxPreviewPages.h"
#include "vcl/Form.h"

#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolBox;
class QTreeWidget;

namespace uCompents {

// The grid level that shows one of the grid's views.
class TcxGridLevel : public vcl::TComponent {
public:
    using vcl::TComponent::TComponent;
    QTableView* GridView = nullptr;
};

// The menu and tool bar manager: its categories and whether bars use the system font.
class TdxBarManager : public vcl::TComponent {
public:
    using vcl::TComponent::TComponent;
    std::vector<std::string> Categories;
    bool UseSystemFont = true;
};

// Shared look of the edit controls.
class TcxEditStyleController : public vcl::TComponent {
public:
    using vcl::TComponent::TComponent;
};

class TfCompents : public vcl::TForm {
public:
    explicit TfCompents(vcl::TComponent* AOwner);

    QToolBox* dxNavBar1 = nullptr;
    QTableView* cxGrid1DBTableView1 = nullptr;
    TcxGridLevel* cxGrid1Level1 = nullptr;
    QWidget* cxGrid1 = nullptr;
    QTreeWidget* cxTreeList1 = nullptr;
    TdxBarManager* dxBarManager1 = nullptr;
    QStatusBar* dxStatusBar1 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;
    QLineEdit* cxMaskEdit1 = nullptr;
    QPushButton* cxButton1 = nullptr;
    TcxEditStyleController* cxEditStyleController1 = nullptr;
    QLineEdit* cxDBTextEdit1 = nullptr;
    QSplitter* cxSplitter1 = nullptr;
    report::TfrxRichObject* frxRichObject1 = nullptr;
    report::TfrxReport* frxReport1 = nullptr;
    report::TfrxDBDataset* frxDBDataset1 = nullptr;
    report::TfrxDesigner* frxDesigner1 = nullptr;

protected:
    void ReadDesign() override;
};

// The unit's instance variable; the package never assigns it.
extern TfCompents* fCompents;

} // namespace uCompents
