// The base form of the host's screens: design, the three ways of making it, and dkClose in every case the
// close rules distinguish; the component form with its stored settings.
#include "PackageFrame.h"
#include "Skins.h"
#include "dkFormBase.h"
#include "rtl/Exceptions.h"
#include "uCompents.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using dkFormBase::TFBaseForm;
using vcl::TComponent;

namespace {

// Dispatches every queued posted event for every object at once, without entering an event loop;
// the tests below call it so that work a form leaves posted, such as the free that dkClose queues,
// has run before they check for it.
void processPosted() {
    QCoreApplication::sendPostedEvents(nullptr, 0);
}

// A screen of the host: records what its set-up step saw and the order of the construction steps.
class TScreen : public TFBaseForm {
public:
    using TFBaseForm::TFBaseForm;
    // Only forms made through this constructor record their steps; forms made through the
    // inherited constructors keep steps null, and record then does nothing.
    explicit TScreen(TComponent* owner, std::vector<std::string>* steps) : TFBaseForm(owner), steps(steps) {
        OnCreate = [this](vcl::TForm*) { record("OnCreate"); };
    }
    // Captures the form's state at the moment of set-up, so the embedding test can tell what
    // InitComponent already saw apart from what was set after it.
    void InitComponent() override {
        record("InitComponent");
        seenParent = Parent();
        seenAlign = Align();
        seenBorder = BorderStyle();
        seenIcons = BorderIcons();
        seenSize = Window()->size();
    }

    std::vector<std::string>* steps = nullptr;
    QWidget* seenParent = nullptr;
    vcl::TAlign seenAlign = vcl::TAlign::alNone;
    // These starting values differ from what an embedded form must report (alClient, bsNone, no
    // icons), so an InitComponent that never ran fails those checks instead of passing by
    // accident.
    vcl::TFormBorderStyle seenBorder = vcl::TFormBorderStyle::bsSizeable;
    vcl::TBorderIcons seenIcons = vcl::DefaultBorderIcons;
    QSize seenSize;

protected:
    // The base step runs first, so "Loaded" is recorded only after the base form has finished its
    // own loading.
    void Loaded() override {
        TFBaseForm::Loaded();
        record("Loaded");
    }

private:
    void record(const char* step) {
        if (steps)
            steps->push_back(step);
    }
};

// The expected steps show the construction order: Loaded, then InitComponent, then OnCreate. Name,
// caption, bounds, font and background come from the design. The unit's FBaseForm stays null,
// because CreateForm hands the form back without filling that global.
TEST(BaseForm, OwnerOnlyGivesTheStoredWindowWithoutChildStyle) {
    TComponent owner;
    std::vector<std::string> steps;
    auto* form = vcl::CreateForm<TScreen>(&owner, &steps);
    EXPECT_EQ(steps, (std::vector<std::string>{"Loaded", "InitComponent", "OnCreate"}));
    EXPECT_EQ(form->Name(), "FBaseForm");
    EXPECT_EQ(form->Caption(), "FormBase");
    EXPECT_EQ(QRect(form->Left(), form->Top(), form->Width(), form->Height()), QRect(137, 477, 320, 172));
    EXPECT_EQ(form->Window()->font().family(), QString::fromUtf8("宋体"));
    EXPECT_EQ(form->Window()->font().pixelSize(), 13);
    EXPECT_EQ(form->Window()->backgroundRole(), QPalette::Button);
    EXPECT_FALSE(form->Embedded());
    EXPECT_EQ(form->BorderStyle(), vcl::TFormBorderStyle::bsSizeable);
    EXPECT_EQ(form->Position(), vcl::TPosition::poDesigned);
    // Handle() makes the window exist before its style is read; the style is only checked after
    // it.
    form->Handle();
    EXPECT_EQ(form->WindowStyle() & vcl::WS_CHILD, 0u);
    EXPECT_TRUE(form->Window()->isWindow());
    EXPECT_FALSE(form->Visible()) << "no constructor shows the form";
    // The owner holds the new form as its only component, which is what lets it free the form
    // later.
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), form);
    EXPECT_EQ(dkFormBase::FBaseForm, nullptr);
}

// All three ways of embedding give an embedded, client-aligned, borderless form with no icons; a
// null control still counts as embedding, and then gives a frameless top-level window.
TEST(BaseForm, EmbeddingByControlOrWindowIdFillsTheControl) {
    QWidget host;
    host.resize(500, 300);
    QWidget* panel = new QWidget(&host);
    panel->setGeometry(10, 10, 400, 250);
    host.show();
    // Handing the panel over by its native window id must find the same QWidget as passing the
    // panel itself, so both cases expect the same parent.
    const vcl::HWND panelId = vcl::HWND(panel->winId());

    struct Case {
        const char* name;
        std::function<TScreen*(TComponent*)> make;
        QWidget* parent;
    };
    const Case cases[] = {
        {"parent control", [&](TComponent* o) { return vcl::CreateForm<TScreen>(o, panel); }, panel},
        {"window id", [&](TComponent* o) { return vcl::CreateForm<TScreen>(o, panelId); }, panel},
        {"no control",
         [&](TComponent* o) { return vcl::CreateForm<TScreen>(o, static_cast<QWidget*>(nullptr)); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TComponent owner;
        TScreen* form = c.make(&owner);
        EXPECT_TRUE(form->Embedded());
        // InitComponent already sees the form embedded.
        EXPECT_EQ(form->seenParent, c.parent);
        EXPECT_EQ(form->seenAlign, vcl::TAlign::alClient);
        EXPECT_EQ(form->seenBorder, vcl::TFormBorderStyle::bsNone);
        EXPECT_EQ(form->seenIcons, 0u);
        EXPECT_EQ(form->Parent(), c.parent);
        EXPECT_EQ(form->Position(), vcl::TPosition::poDefault);
        form->Handle();
        // Embedding marks the window as a child even when there is no control for it to sit in.
        EXPECT_NE(form->WindowStyle() & vcl::WS_CHILD, 0u) << "marked embedded even without a parent";
        if (c.parent) {
            EXPECT_EQ(form->seenSize, panel->size());
            EXPECT_FALSE(form->Window()->isWindow());
            // The size is set back afterwards, so the next case's seenSize check again compares
            // against 400 by 250.
            panel->resize(380, 200);
            EXPECT_EQ(form->Window()->geometry(), panel->contentsRect()) << "follows the control's size";
            panel->resize(400, 250);
        } else {
            EXPECT_TRUE(form->Window()->windowFlags().testFlag(Qt::FramelessWindowHint));
        }
    }
}

// A window id that names no window makes CreateForm throw rtl::Exception, and the message gives
// the id in its decimal form.
TEST(BaseForm, AWindowIdThatNamesNoWindowIsAnErrorNotAnOrphanWindow) {
    TComponent owner;
    const auto before = QApplication::topLevelWidgets().size();
    try {
        vcl::CreateForm<TScreen>(&owner, vcl::HWND(0x7FFFFFF0));
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_NE(e.Message().find("2147483632"), std::string::npos) << e.Message();
    }
    // The failed form must not stay registered with the owner.
    EXPECT_EQ(owner.ComponentCount(), 0);
    // Deferred deletes are flushed first, so a half-built window that was only scheduled for
    // deletion is not counted as a top-level window left behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

// What dkClose left behind.
enum class Fate { Freed, Unchanged, Hidden, Minimised };

// One dkClose scenario. arrange sets up handlers, main-form status or MDI style before the form is
// shown; result is what dkClose must return; terminated is the expected Application().Terminated()
// afterwards.
struct CloseCase {
    const char* name;
    std::function<void(TFBaseForm*, vcl::TForm* mdiParent)> arrange;
    bool result;
    Fate fate;
    bool terminated = false;
};

// The application object is shared by every test, so the main form and the terminated flag are
// reset even when a case fails partway through.
class DkClose : public testing::Test {
protected:
    void TearDown() override {
        vcl::Application().SetMainForm(nullptr);
        vcl::Application().ClearTerminated();
    }
};

// In this table dkClose returns true only in the two cases where the form is freed; refusals,
// hiding and minimising all return false. Closing the main form terminates the application and
// leaves the form in place, unless its close handler chose caNone. An MDI child is minimised
// rather than freed, but only if it has a minimise icon; otherwise it stays as it was.
TEST_F(DkClose, FollowsTheCloseRules) {
    const CloseCase cases[] = {
        {"plain form", [](TFBaseForm*, vcl::TForm*) {}, true, Fate::Freed},
        {"close query refuses",
         [](TFBaseForm* f, vcl::TForm*) { f->OnCloseQuery = [](vcl::TForm*, bool& can) { can = false; }; },
         false, Fate::Unchanged},
        {"close handler sets none",
         [](TFBaseForm* f, vcl::TForm*) {
             f->OnClose = [](vcl::TForm*, vcl::TCloseAction& a) { a = vcl::TCloseAction::caNone; };
         },
         false, Fate::Unchanged},
        {"close handler sets hide",
         [](TFBaseForm* f, vcl::TForm*) {
             f->OnClose = [](vcl::TForm*, vcl::TCloseAction& a) { a = vcl::TCloseAction::caHide; };
         },
         false, Fate::Hidden},
        {"close handler sets minimise",
         [](TFBaseForm* f, vcl::TForm*) {
             f->OnClose = [](vcl::TForm*, vcl::TCloseAction& a) { a = vcl::TCloseAction::caMinimize; };
         },
         false, Fate::Minimised},
        {"main form", [](TFBaseForm* f, vcl::TForm*) { vcl::Application().SetMainForm(f); }, false,
         Fate::Unchanged, true},
        {"main form whose handler sets none",
         [](TFBaseForm* f, vcl::TForm*) {
             vcl::Application().SetMainForm(f);
             f->OnClose = [](vcl::TForm*, vcl::TCloseAction& a) { a = vcl::TCloseAction::caNone; };
         },
         false, Fate::Unchanged},
        {"MDI child without minimise icon",
         [](TFBaseForm* f, vcl::TForm* mdi) {
             f->SetBorderIcons(vcl::biSystemMenu);
             f->SetFormStyle(vcl::TFormStyle::fsMDIChild, mdi->ClientArea());
         },
         false, Fate::Unchanged},
        {"MDI child with minimise icon",
         [](TFBaseForm* f, vcl::TForm* mdi) {
             f->SetFormStyle(vcl::TFormStyle::fsMDIChild, mdi->ClientArea());
         },
         false, Fate::Minimised},
        {"MDI child whose handler frees it",
         [](TFBaseForm* f, vcl::TForm* mdi) {
             f->SetFormStyle(vcl::TFormStyle::fsMDIChild, mdi->ClientArea());
             f->OnClose = [](vcl::TForm*, vcl::TCloseAction& a) { a = vcl::TCloseAction::caFree; };
         },
         true, Fate::Freed},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TComponent owner;
        // Each case gets a new MDI parent that is already shown, so the MDI child cases have a
        // client area to join.
        auto* mdi = vcl::CreateForm<vcl::TForm>(&owner);
        mdi->SetFormStyle(vcl::TFormStyle::fsMDIForm);
        mdi->Show();
        auto* form = vcl::CreateForm<TFBaseForm>(&owner);
        c.arrange(form, mdi);
        form->Show();
        // A guarded pointer to the window shows whether the form was really destroyed; form itself
        // dangles once it has been freed.
        QPointer<QWidget> window = form->Window();
        // This count includes the MDI parent and the form, so a freed form leaves exactly one
        // fewer.
        const int before = owner.ComponentCount();

        EXPECT_EQ(form->dkClose(), c.result);
        EXPECT_EQ(vcl::Application().Terminated(), c.terminated);
        // After a free, form points at nothing, so the remaining checks, which read it, are
        // skipped.
        if (c.fate == Fate::Freed) {
            EXPECT_TRUE(window.isNull());
            EXPECT_EQ(owner.ComponentCount(), before - 1);
            continue;
        }
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(owner.ComponentCount(), before);
        EXPECT_EQ(form->Visible(), c.fate != Fate::Hidden);
        EXPECT_EQ(form->WindowState() == vcl::TWindowState::wsMinimized, c.fate == Fate::Minimised);
        // Reset here as well as in TearDown, because the main-form case would otherwise carry its
        // state into the next case of this same loop.
        vcl::Application().SetMainForm(nullptr);
        vcl::Application().ClearTerminated();
    }
}

// dkClose on a form shown modally never asks OnCloseQuery. It sets mrCancel, which ends the modal
// loop and returns true, and the form stays owned but hidden.
TEST_F(DkClose, ModalFormGetsCancelWithoutACloseQuery) {
    TComponent owner;
    auto* form = vcl::CreateForm<TFBaseForm>(&owner);
    int queries = 0;
    form->OnCloseQuery = [&](vcl::TForm*, bool&) { ++queries; };
    bool result = false;
    int queriesAtClose = -1;
    // The zero-delay timer fires inside ShowModal's own event loop, so dkClose runs while the form
    // is showing modally.
    QTimer::singleShot(0, form->Window(), [&] {
        result = form->dkClose();
        queriesAtClose = queries;
    });
    EXPECT_EQ(form->ShowModal(), vcl::mrCancel);
    EXPECT_TRUE(result);
    EXPECT_EQ(queriesAtClose, 0);
    EXPECT_EQ(form->ModalResult(), vcl::mrCancel);
    EXPECT_EQ(owner.ComponentCount(), 1) << "the modal loop ends the showing; the form lives on";
    EXPECT_FALSE(form->Visible());
}

// Closing from inside the form's own handler hides the form at once but posts the free, so the
// handler can still read the form after dkClose returns; the free happens only once posted events
// are dispatched.
TEST_F(DkClose, FromTheFormsOwnButtonFreesOnceTheHandlerHasReturned) {
    TComponent owner;
    auto* form = vcl::CreateForm<TFBaseForm>(&owner);
    auto* button = new QPushButton("关闭", form->Window());
    bool result = false;
    std::string captionAfter;
    form->Connect(button, &QPushButton::clicked, [&] {
        result = form->dkClose();
        captionAfter = form->Caption(); // still safe: the form waits for the handler to end
    });
    form->Show();
    QPointer<QWidget> window = form->Window();
    button->click();
    EXPECT_TRUE(result);
    EXPECT_EQ(captionAfter, "FormBase");
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(form->Visible());
    processPosted();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(owner.ComponentCount(), 0);

    // Called twice from the same handler it still frees once, and asks only once.
    auto* again = vcl::CreateForm<TFBaseForm>(&owner);
    int queries = 0;
    again->OnCloseQuery = [&](vcl::TForm*, bool&) { ++queries; };
    window = again->Window();
    // A second dkClose inside the same handler returns true again, but neither asks a second time
    // nor posts a second free.
    again->RunHandler([&] {
        EXPECT_TRUE(again->dkClose());
        EXPECT_TRUE(again->dkClose());
    });
    EXPECT_EQ(queries, 1);
    processPosted();
    EXPECT_TRUE(window.isNull());
}

// When the owner is destroyed while a free is still pending, the owner frees the form itself, and
// the free that was posted earlier must then find nothing left to act on.
TEST_F(DkClose, OwnerFreedBeforeAPendingFreeLeavesNothingBehind) {
    QPointer<QWidget> window;
    {
        TComponent owner;
        auto* form = vcl::CreateForm<TFBaseForm>(&owner);
        window = form->Window();
        form->RunHandler([&] { EXPECT_TRUE(form->dkClose()); });
    }
    EXPECT_TRUE(window.isNull());
    processPosted(); // the posted free must not run on a freed form
}

// Creating the component form runs no unit code, so the uCompents counter is left as it was.
TEST(ComponentForm, CarriesEachComponentWithItsSettings) {
    const Quorl::UnitState* before = Quorl::FindUnitState("uCompents");
    ASSERT_NE(before, nullptr);
    const int counter = before->counter;

    TComponent owner;
    auto* form = vcl::CreateForm<uCompents::TfCompents>(&owner);
    EXPECT_EQ(Quorl::FindUnitState("uCompents")->counter, counter) << "creating the form runs no unit code";
    // As with FBaseForm, CreateForm leaves the unit's global fCompents unset.
    EXPECT_EQ(uCompents::fCompents, nullptr);
    EXPECT_EQ(form->Name(), "fCompents");
    EXPECT_EQ(form->Caption(), "fCompents");
    EXPECT_EQ(QRect(form->Left(), form->Top(), form->Width(), form->Height()), QRect(54, 237, 902, 540));
    EXPECT_EQ(form->Window()->font().family(), "Tahoma");
    EXPECT_EQ(form->Window()->font().pixelSize(), 11);

    QWidget* w = form->Window();
    const std::pair<QWidget*, const char*> visual[] = {
        {form->dxNavBar1, "dxNavBar1"},
        {form->cxGrid1DBTableView1, "cxGrid1DBTableView1"},
        {form->cxGrid1, "cxGrid1"},
        {form->cxTreeList1, "cxTreeList1"},
        {form->dxStatusBar1, "dxStatusBar1"},
        {form->cxTextEdit1, "cxTextEdit1"},
        {form->cxMaskEdit1, "cxMaskEdit1"},
        {form->cxButton1, "cxButton1"},
        {form->cxDBTextEdit1, "cxDBTextEdit1"},
        {form->cxSplitter1, "cxSplitter1"},
    };
    // Each visual control has its design name and sits somewhere inside the form's window, though
    // not necessarily as a direct child.
    for (const auto& [control, name] : visual) {
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->objectName(), name);
        EXPECT_TRUE(w->isAncestorOf(control)) << name;
    }
    EXPECT_EQ(form->dxNavBar1->property("View").toInt(), 17);
    EXPECT_EQ(form->dxNavBar1->property("ColorSchemeName").toString(), "Blue");
    EXPECT_EQ(form->dxNavBar1->currentIndex(), -1);
    EXPECT_EQ(form->cxGrid1DBTableView1->model(), nullptr);
    EXPECT_EQ(form->cxTreeList1->topLevelItemCount(), 0);
    EXPECT_EQ(form->dxStatusBar1->currentMessage(), "");
    EXPECT_EQ(form->cxTextEdit1->text(), "cxTextEdit1");
    EXPECT_EQ(form->cxMaskEdit1->text(), "cxMaskEdit1");
    EXPECT_EQ(form->cxButton1->text(), "cxButton1");
    EXPECT_EQ(form->cxDBTextEdit1->property("DataField").toString(), "");

    // Components without a window, owned by the form in the design's order.
    const std::vector<std::string> order = {"cxGrid1Level1",  "dxBarManager1", "cxEditStyleController1",
                                            "frxRichObject1", "frxReport1",    "frxDBDataset1",
                                            "frxDesigner1"};
    // The form owns exactly the non-visual components, in the order the design lists them; the
    // visual controls are not among its components.
    ASSERT_EQ(form->ComponentCount(), int(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(form->Components(int(i))->Name(), order[i]);
    // The lookup by name ignores case: the upper-case name still finds frxReport1.
    EXPECT_EQ(form->FindComponent("FRXREPORT1"), form->frxReport1);
    EXPECT_EQ(form->cxGrid1Level1->GridView, form->cxGrid1DBTableView1);
    EXPECT_EQ(form->dxBarManager1->Categories, std::vector<std::string>{"Default"});
    EXPECT_TRUE(form->dxBarManager1->UseSystemFont);
    EXPECT_EQ(form->frxReport1->EngineVersion, "4.10.5");
    EXPECT_EQ(form->frxReport1->PreviewPages->Count(), 0);
    EXPECT_EQ(form->frxDBDataset1->UserName, "frxDBDataset1");
    EXPECT_FALSE(form->frxDBDataset1->Connected);
    EXPECT_EQ(form->frxDesigner1->TemplateExt, "fr3");
    EXPECT_EQ(form->frxDesigner1->DefaultPaperSize, 9);
    EXPECT_EQ(form->frxDesigner1->DefaultOrientation, report::TPrinterOrientation::poPortrait);
    for (double margin : {form->frxDesigner1->DefaultLeftMargin, form->frxDesigner1->DefaultTopMargin,
                          form->frxDesigner1->DefaultRightMargin, form->frxDesigner1->DefaultBottomMargin})
        EXPECT_EQ(margin, 10);
}

// A form takes the current skin's colours when it is created: its Button role gets the skin's Face
// colour, and an edit gets the skin's Base colour.
TEST(Skinning, FormsTakeTheCurrentSkin) {
    Skins_initialization();
    Skins::SetCurrentSkin("Office2007Blue");
    const QColor face = Skins::Colors("Office2007Blue").Face;
    TComponent owner;
    auto* base = vcl::CreateForm<TFBaseForm>(&owner);
    auto* components = vcl::CreateForm<uCompents::TfCompents>(&owner);
    EXPECT_EQ(base->Window()->palette().color(QPalette::Button), face);
    EXPECT_EQ(components->Window()->palette().color(QPalette::Button), face);
    EXPECT_EQ(components->cxTextEdit1->palette().color(QPalette::Base), Skins::Colors("Office2007Blue").Base);
    // Finalising the Skins unit clears the current skin, so a form created after that gets the
    // application's own palette.
    Skins_finalization();
    EXPECT_EQ(Skins::CurrentSkin(), "");
    auto* plain = vcl::CreateForm<TFBaseForm>(&owner);
    EXPECT_EQ(plain->Window()->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Button));
}

} // namespace
