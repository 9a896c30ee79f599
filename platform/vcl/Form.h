#pragma once
// Forms on Qt widgets with the platform form's behaviour: a component that owns one window, reads its
// stored design, can be embedded into another control, closes through a close query and a close event,
// runs a modal loop and frees itself safely while one of its own handlers runs.
//
// C++ runs no override from a base constructor, so a form is made in two steps: the constructor stores
// the fields only, then CreateForm<T>(...) runs the overridable steps in the platform's order: read the
// stored designs (ReadDesign), Loaded, AfterConstruction (the class's own set-up), then the create event.

#include "rtl/Component.h"
#include "rtl/Hooks.h"
#include "rtl/QuorlExport.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class QEventLoop;
class QMdiArea;
class QMdiSubWindow;
class QWidget;
class QWindow;

namespace vcl {

// Component ownership lives in the run-time layer; forms keep naming it as the platform did.
using rtl::TComponent;

// A native window id as the host hands it over: 32 bits wide.
using HWND = uint32_t;

// The style bit that asks for a child window.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_POPUP = 0x80000000;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned {
    biSystemMenu = 1u << 0,
    biMinimize = 1u << 1,
    biMaximize = 1u << 2,
    biHelp = 1u << 3
};
using TBorderIcons = unsigned;
inline constexpr TBorderIcons DefaultBorderIcons = biSystemMenu | biMinimize | biMaximize;
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
// Bits of the form state.
enum TFormStateBit : unsigned {
    fsCreating = 1u << 0,
    fsVisible = 1u << 1,
    fsShowing = 1u << 2,
    fsModal = 1u << 3
};
using TFormState = unsigned;

// The modal results are the run-time layer's, which message boxes answer with too.
using TModalResult = int;
using rtl::mrAbort;
using rtl::mrCancel;
using rtl::mrIgnore;
using rtl::mrNo;
using rtl::mrNone;
using rtl::mrOk;
using rtl::mrRetry;
using rtl::mrYes;

// What a form hands to the window system when its window is made.
struct QUORL_API TCreateParams {
    std::string Caption; // UTF-8
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    QWidget* WndParent = nullptr;
};

class TForm;

// The application object as forms see it: the main form and the request to end the message loop.
class QUORL_API TApplication {
public:
    TForm* MainForm() const { return m_mainForm; }
    // The host (or a program's start) names its main form; a destroyed main form clears itself.
    void SetMainForm(TForm* form) { m_mainForm = form; }
    // Ends the running message loop (if any) and stays terminated until ClearTerminated.
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // For a host that starts a new message loop after a terminate request.
    void ClearTerminated() { m_terminated = false; }

private:
    TForm* m_mainForm = nullptr;
    bool m_terminated = false;
};
QUORL_API TApplication& Application();

// The control of this process whose native window has that id; null when there is none.
QUORL_API QWidget* FindControl(HWND handle);

class QUORL_API TForm : public TComponent {
public:
    explicit TForm(TComponent* owner = nullptr);
    ~TForm() override;

    // Runs the steps a constructor cannot: ReadDesign, Loaded, AfterConstruction, then OnCreate. Called once,
    // by CreateForm; a second call does nothing.
    void Construct();
    bool Constructed() const { return m_constructed; }

    // The form's window. It lives as long as the form; deleting it from outside (a parent control freed)
    // frees the form too.
    QWidget* Window() const;
    // Makes the window (once) with the parameters CreateParams gives and returns its native id.
    HWND Handle();
    bool HandleAllocated() const { return m_handleAllocated; }
    // The style the window was made with; 0 before Handle.
    uint32_t WindowStyle() const { return m_createdStyle; }

    // ---- Design properties -----------------------------------------------------------------------------
    std::string Caption() const;
    void SetCaption(const std::string& utf8);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    TAlign Align() const { return m_align; }
    // alClient makes the window fill its parent's client area and follow its size.
    void SetAlign(TAlign align);
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    TBorderIcons BorderIcons() const { return m_borderIcons; }
    void SetBorderIcons(TBorderIcons icons);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    // The control the window sits in; null for a window of its own.
    QWidget* Parent() const;
    void SetParent(QWidget* parent);
    // Puts the window into the native window of that id: a control of this application as SetParent does,
    // or a window of another process, which is wrapped as a Qt window and made the parent of the form's
    // window; a client-aligned form then fills it and follows its size, and when that window is destroyed
    // the form is closed (ForeignParentDestroyed). An id that names no window raises rtl::Exception and
    // leaves the window where it was.
    void SetParentWindow(HWND handle);
    // The other process's window the form sits in, or null.
    QWindow* ForeignParent() const;
    TFormStyle FormStyle() const { return m_formStyle; }
    // fsMDIChild puts the window into `area` (or into the main form's MDI area when none is given).
    void SetFormStyle(TFormStyle style, QMdiArea* area = nullptr);
    // The MDI area of an fsMDIForm, null otherwise.
    QMdiArea* ClientArea() const;
    TFormState FormState() const { return m_formState; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);
    bool Visible() const;

    // ---- Showing and closing ---------------------------------------------------------------------------
    void Show();
    void Hide();
    // Shows the form modally and runs a message loop until the modal result is set; returns it.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return m_modalResult; }
    // Inside ShowModal a result other than mrNone ends the loop.
    void SetModalResult(TModalResult result);
    // Asks OnCloseQuery; true when the form may close.
    virtual bool CloseQuery();
    // Raises OnClose with the action, which its handler may change.
    void DoClose(TCloseAction& action);
    // The platform form's own close: modal result cancel when modal, otherwise close query, close event
    // (default hide, MDI child minimise or none), then hide, minimise, terminate or a deferred free.
    void Close();
    // Frees the form after the current event has been handled.
    void Release();
    // Frees the form now, or, while one of its handlers runs, as soon as the outermost one returns.
    // True when the form is already gone on return.
    bool Free();
    bool FreePending() const { return m_freePending; }

    // ---- Handlers ----------------------------------------------------------------------------------------
    // Runs a handler of this form: an error goes to the application's error box; a Free asked for meanwhile
    // waits until the outermost handler has returned. True when the handler ran to its end.
    bool RunHandler(const std::function<void()>& handler);
    bool HandlerRunning() const { return m_handlerDepth > 0; }
    // Connects a signal of a control of this form to a handler run through RunHandler.
    template <class Sender, class Signal, class Handler>
    void Connect(Sender* sender, Signal signal, Handler handler) {
        QObject::connect(sender, signal, handlerContext(), [this, handler] { RunHandler(handler); });
    }

    std::function<void(TForm* sender)> OnCreate;
    std::function<void(TForm* sender)> OnDestroy;
    std::function<void(TForm* sender, bool& canClose)> OnCloseQuery;
    std::function<void(TForm* sender, TCloseAction& action)> OnClose;
    bool OldCreateOrder = false;

protected:
    // Reads the class's stored design into the window; an override calls its base first, as a derived
    // design overrides its ancestors'.
    virtual void ReadDesign() {}
    // Called once the stored designs have been read.
    virtual void Loaded() {}
    // The class's own set-up after Loaded, before the create event.
    virtual void AfterConstruction() {}
    virtual void CreateParams(TCreateParams& params);
    // The other process's window the form sits in (SetParentWindow) was destroyed, and the form's window
    // with it: the form must not stay behind as a window that no longer exists. Closes the form.
    virtual void ForeignParentDestroyed() { Close(); }
    // Applies a design read from a .ui file: the dynamic properties Left, Top, FontHeight (negative: pixel
    // height of the characters) and Color (a colour name or "clBtnFace") of the window.
    void ApplyDesignProperties();

private:
    friend class FormWindow;
    friend class HandlerScope;
    // The window, as the context of the connections Connect makes.
    QObject* handlerContext() const;
    void windowDestroyed();
    void windowCloseRequested();
    void applyWindowFlags();
    void followParent();
    void destroyNow();

    QPointer<QWidget> m_window;
    QPointer<QMdiSubWindow> m_subWindow;
    QPointer<QMdiArea> m_clientArea;
    QEventLoop* m_modalLoop = nullptr;
    TAlign m_align = TAlign::alNone;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons m_borderIcons = DefaultBorderIcons;
    TPosition m_position = TPosition::poDesigned;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    TFormState m_formState = 0;
    TModalResult m_modalResult = mrNone;
    uint32_t m_createdStyle = 0;
    int m_handlerDepth = 0;
    bool m_constructed = false;
    bool m_handleAllocated = false;
    bool m_freePending = false;
    bool m_destroying = false;
    bool m_shownOnce = false;
    std::shared_ptr<bool> m_alive;
    QPointer<QObject> m_parentFollower;
    QPointer<QWindow> m_foreignParent;
    QPointer<QObject> m_foreignFollower;
};

// Constructs a form and runs its construction steps. Should a step throw, the form is freed and the
// exception reaches the caller.
template <class T, class... Args> T* CreateForm(Args&&... args) {
    auto* form = new T(std::forward<Args>(args)...);
    try {
        form->Construct();
    } catch (...) {
        delete form;
        throw;
    }
    return form;
}

} // namespace vcl
