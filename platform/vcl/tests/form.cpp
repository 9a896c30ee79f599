// Forms on Qt widgets: ownership against visual parents, the construction steps, window parameters, the
// platform close and the modal loop.
#include "vcl/Form.h"
#include "rtl/Exceptions.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using vcl::TComponent;
using vcl::TForm;

namespace {

// All tests share this log of OnDestroy calls, and each test that reads it clears it first.
std::vector<std::string> log;

// Creates a form owned by owner and gives it a name, so that its destruction is logged with that
// name.
TForm* logged(TComponent* owner, const char* name) {
    auto* form = vcl::CreateForm<TForm>(owner);
    form->SetName(name);
    form->OnDestroy = [](TForm* f) { log.push_back("destroy " + f->Name()); };
    return form;
}

TEST(FormOwnership, OwnerFreesItsFormsNewestFirstWhateverTheirParent) {
    log.clear();
    auto* owner = new TComponent;
    // With no owner, host frees nothing when deleted except what is placed in its window.
    auto* host = vcl::CreateForm<TForm>(nullptr); // a visual parent that owns nothing
    TForm* first = logged(owner, "first");
    logged(owner, "second");
    TForm* embedded = logged(owner, "embedded");
    embedded->SetParent(host->Window());
    first->SetParent(host->Window());
    QPointer<QWidget> embeddedWindow = embedded->Window();

    // Deleting the owner frees its forms in reverse creation order, including those placed in
    // another form's window. None of them stays behind as a child widget of host.
    delete owner;
    EXPECT_EQ(log, (std::vector<std::string>{"destroy embedded", "destroy second", "destroy first"}));
    EXPECT_TRUE(embeddedWindow.isNull());
    EXPECT_TRUE(host->Window()->findChildren<QWidget*>().isEmpty());
    delete host;
}

// Deleting the visual parent frees the form placed in it and removes that form from its owner's
// components, while the free-standing form stays.
TEST(FormOwnership, FreeingTheVisualParentFreesTheFormsInIt) {
    log.clear();
    TComponent owner;
    auto* host = vcl::CreateForm<TForm>(nullptr);
    TForm* child = logged(&owner, "child");
    logged(&owner, "free-standing");
    child->SetParent(host->Window());
    child->SetAlign(vcl::TAlign::alClient);
    delete host;
    EXPECT_EQ(log, std::vector<std::string>{"destroy child"});
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0)->Name(), "free-standing");
}

// Records each construction step into steps, and can throw from Loaded to check how a failed
// construction is cleaned up.
class Steps : public TForm {
public:
    Steps(TComponent* owner, std::vector<std::string>& steps, bool failInLoaded = false)
        : TForm(owner), steps(steps), failInLoaded(failInLoaded) {
        // The lambda goes through this->steps because it captures only this, not the constructor's
        // parameter.
        OnCreate = [this](TForm*) { this->steps.push_back("create event"); };
    }
    ~Steps() override { steps.push_back("destroyed"); }
    std::vector<std::string>& steps;
    bool failInLoaded;

protected:
    void ReadDesign() override { steps.push_back("design"); }
    void Loaded() override {
        if (failInLoaded)
            throw rtl::Exception("bad design");
        steps.push_back("loaded");
    }
    void AfterConstruction() override { steps.push_back("own set-up"); }
};

TEST(FormConstruction, RunsTheOverridableStepsInOrderAndFreesAFailedForm) {
    std::vector<std::string> steps;
    TComponent owner;
    auto* form = vcl::CreateForm<Steps>(&owner, steps);
    // CreateForm runs ReadDesign, Loaded and AfterConstruction in that order, then fires OnCreate.
    EXPECT_EQ(steps, (std::vector<std::string>{"design", "loaded", "own set-up", "create event"}));
    EXPECT_TRUE(form->Constructed());
    form->Construct();
    EXPECT_EQ(steps.size(), 4u) << "a second Construct does nothing";

    steps.clear();
    // An exception from Loaded leaves CreateForm after the form has been destroyed and removed
    // from its owner. Only the first Steps form is still counted.
    EXPECT_THROW(vcl::CreateForm<Steps>(&owner, steps, true), rtl::Exception);
    EXPECT_EQ(steps, (std::vector<std::string>{"design", "destroyed"}));
    EXPECT_EQ(owner.ComponentCount(), 1);
}

// Asks for a child window of a given control through the window parameters alone.
class ChildByParams : public TForm {
public:
    ChildByParams(TComponent* owner, QWidget* into) : TForm(owner), into(into) {}
    QWidget* into;

protected:
    // Asks for a child window purely through the window parameters: WS_CHILD plus the parent in
    // WndParent.
    void CreateParams(vcl::TCreateParams& params) override {
        TForm::CreateParams(params);
        params.Style |= vcl::WS_CHILD;
        params.WndParent = into;
    }
};

TEST(FormWindow, ChildStyleMakesAChildWidgetAndWindowIdsFindTheirControl) {
    TComponent owner;
    QWidget panel;
    auto* child = vcl::CreateForm<ChildByParams>(&owner, &panel);
    // The parameters take effect only when Handle() creates the window, so before that call the
    // widget is still a top-level window.
    EXPECT_TRUE(child->Window()->isWindow()) << "nothing happens before the window is made";
    const vcl::HWND id = child->Handle();
    EXPECT_NE(child->WindowStyle() & vcl::WS_CHILD, 0u);
    EXPECT_EQ(child->Window()->parentWidget(), &panel);
    EXPECT_FALSE(child->Window()->isWindow());
    EXPECT_EQ(vcl::FindControl(id), child->Window());

    auto* plain = vcl::CreateForm<TForm>(&owner);
    const vcl::HWND plainId = plain->Handle();
    EXPECT_EQ(plain->WindowStyle() & vcl::WS_CHILD, 0u);
    EXPECT_TRUE(plain->Window()->isWindow());
    EXPECT_EQ(vcl::FindControl(plainId), plain->Window());
    // FindControl also finds an ordinary widget by its winId, and returns nullptr for 0 or an id
    // that no control has.
    EXPECT_EQ(vcl::FindControl(vcl::HWND(panel.winId())), &panel);
    EXPECT_EQ(vcl::FindControl(0), nullptr);
    EXPECT_EQ(vcl::FindControl(0x7FFFFFF0), nullptr);
}

// A close request hides the form but keeps it owned. Closing the main form terminates the
// application and leaves the form shown. caFree frees the form only once posted events are
// delivered.
TEST(FormClose, HidesByDefaultTerminatesForTheMainFormAndReleasesLater) {
    TComponent owner;
    auto* form = vcl::CreateForm<TForm>(&owner);
    form->Show();
    form->Window()->close(); // the window system's close request
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(owner.ComponentCount(), 1);

    vcl::Application().SetMainForm(form);
    form->Show();
    form->Close();
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_TRUE(form->Visible());
    // The application's terminated flag and main form are reset so that later tests start
    // unaffected.
    vcl::Application().ClearTerminated();
    vcl::Application().SetMainForm(nullptr);

    form->OnClose = [](TForm*, vcl::TCloseAction& action) { action = vcl::TCloseAction::caFree; };
    form->Close();
    EXPECT_EQ(owner.ComponentCount(), 1) << "released from the message loop, not at once";
    QCoreApplication::sendPostedEvents(nullptr, 0);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

// A release that is delivered by a nested loop inside RunHandler is held back while the handler
// runs. FreePending reports it, and the form is freed by a later event delivery after the handler
// returns.
TEST(FormClose, AReleaseDeliveredInsideAHandlerOfTheFormWaitsForIt) {
    TComponent owner;
    auto* form = vcl::CreateForm<TForm>(&owner);
    QPointer<QWidget> window = form->Window();
    form->Release();
    form->RunHandler([&] {
        QCoreApplication::sendPostedEvents(nullptr, 0); // a nested message loop
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(form->FreePending());
        form->SetCaption("still here");
    });
    EXPECT_FALSE(window.isNull());
    QCoreApplication::sendPostedEvents(nullptr, 0);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(FormModal, LoopEndsWhenTheResultIsSetAndTheFormAgrees) {
    TComponent owner;
    auto* form = vcl::CreateForm<TForm>(&owner);
    int queries = 0;
    // The first close query refuses and every later one agrees, so the first modal result set does
    // not end the loop.
    form->OnCloseQuery = [&](TForm*, bool& canClose) { canClose = ++queries > 1; };
    // The timers belong to the form's window, so they fire inside ShowModal's loop.
    QTimer::singleShot(0, form->Window(), [&] {
        form->SetModalResult(vcl::mrOk); // refused by the first close query: the loop goes on
        QTimer::singleShot(0, form->Window(), [&] {
            EXPECT_TRUE(form->Visible());
            EXPECT_NE(form->FormState() & vcl::fsModal, 0u);
            form->SetModalResult(vcl::mrYes);
        });
    });
    EXPECT_EQ(form->ShowModal(), vcl::mrYes);
    EXPECT_EQ(queries, 2);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->FormState() & vcl::fsModal, 0u);

    form->OnCloseQuery = nullptr;
    QTimer::singleShot(0, form->Window(), [&] { form->Window()->close(); });
    // With no OnCloseQuery, closing the window ends the modal loop with mrCancel.
    EXPECT_EQ(form->ShowModal(), vcl::mrCancel) << "closing the window cancels";

    form->Show();
    // A form that is already visible cannot be shown modally.
    EXPECT_THROW(form->ShowModal(), rtl::Exception);
}

TEST(FormModal, FreedWhileShownModallyEndsTheLoop) {
    TComponent owner;
    auto* form = vcl::CreateForm<TForm>(&owner);
    // Deleting the form while it is shown modally ends the loop with mrCancel and removes the form
    // from its owner.
    QTimer::singleShot(0, form->Window(), [&] { delete form; });
    EXPECT_EQ(form->ShowModal(), vcl::mrCancel);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

} // namespace
