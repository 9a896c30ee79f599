/*
 * Maps a form's window, showing, closing and freeing onto a QWidget that the form creates and
 * usually owns. m_alive is a shared flag that handler scopes, Close and the modal loop copy, so
 * that after a handler returns they can tell whether it deleted the form. m_handlerDepth counts
 * running handlers, so Free during one only hides and marks a free pending, which the outermost
 * HandlerScope posts. Qt may also delete the window through a parent control, and the form then
 * deletes itself. A form sits top-level, inside a control, in an MDI sub window, or in another
 * process's native window, which a timer polls.
 */
#include "vcl/Form.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "vcl/ForeignWindow.h"
#include "vcl/Handlers.h"

#include <algorithm>

#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace vcl {

// The window of a form: hands the window system's close request to the form, and frees the form when a
// parent control takes the window down with it.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : m_form(form) {}
    // A window deleted by Qt rather than by the form reports it, so the form can follow it.
    ~FormWindow() override {
        if (m_form)
            m_form->windowDestroyed();
    }
    void detach() { m_form = nullptr; }

protected:
    // The close is always refused here: whether the window hides, minimizes or goes is decided by
    // the form's Close and its handlers.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (m_form)
            m_form->windowCloseRequested();
    }

private:
    // Null after detach, so neither a close nor the window's deletion reaches the form any more.
    TForm* m_form;
};

namespace {

// Keeps a client-aligned window filling its parent's client area.
class ParentFollower : public QObject {
public:
    ParentFollower(QWidget* parent, QWidget* window) : QObject(parent), m_window(window) {}
    // m_window is a QPointer, so a window that is already gone is skipped.
    void fill() {
        if (m_window)
            m_window->setGeometry(static_cast<QWidget*>(parent())->contentsRect());
    }

protected:
    // Returns false so the parent still handles its own resize.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            fill();
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

// The flag is set whether or not a Qt application exists; quit is called only when one does.
void TApplication::Terminate() {
    m_terminated = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

TApplication& Application() {
    static TApplication application;
    return application;
}

// A zero handle finds nothing. Otherwise only widgets of this process are found, by their native
// id.
QWidget* FindControl(HWND handle) {
    if (handle == 0)
        return nullptr;
    return QWidget::find(WId(handle));
}

// Counts a running handler of the form; the outermost one to end carries out a Free asked for meanwhile.
class HandlerScope {
public:
    // Keeps its own copy of the alive flag, so the destructor can still read it after the handler
    // has deleted the form.
    explicit HandlerScope(TForm* form) : m_form(form), m_alive(form->m_alive) { ++form->m_handlerDepth; }
    ~HandlerScope() {
        // The form was deleted inside the handler, so none of its members may be touched.
        if (!*m_alive)
            return;
        // Example: OnCreate calls Close, and Close's OnClose handler calls Free. Depth is 2, so
        // Free only hides the form and marks the free pending. When OnCreate's scope brings depth
        // back to 0, destroyNow is posted to the window.
        if (--m_form->m_handlerDepth == 0 && m_form->m_freePending && m_form->m_window) {
            // Posted, so that the control whose signal ran the handler has finished with itself first.
            TForm* form = m_form;
            QMetaObject::invokeMethod(
                form->m_window.data(), [form] { form->destroyNow(); }, Qt::QueuedConnection);
        }
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    TForm* m_form;
    std::shared_ptr<bool> m_alive;
};

// The window exists from construction; fsCreating stays set until Construct has finished.
TForm::TForm(TComponent* owner)
    : TComponent(owner), m_window(new FormWindow(this)), m_alive(std::make_shared<bool>(true)) {
    m_formState = fsCreating;
    applyWindowFlags();
}

// OnDestroy runs while everything still exists. Only then is the form marked dead, so a waiting
// ShowModal returns mrCancel without touching it.
TForm::~TForm() {
    m_destroying = true;
    if (OnDestroy)
        vcl::RunHandler([this] { OnDestroy(this); });
    *m_alive = false;
    // Wakes a running ShowModal, which then sees the form is dead and returns mrCancel.
    if (m_modalLoop)
        m_modalLoop->exit(mrCancel);
    if (Application().MainForm() == this)
        Application().SetMainForm(nullptr);
    // Owned components go while the window they may sit in still exists.
    DestroyComponents();
    // The follower's Qt parent is the parent control, not the window, so it has to be deleted
    // here.
    delete m_parentFollower.data();
    if (m_window) {
        auto* window = static_cast<FormWindow*>(m_window.data());
        // Detached first, so deleting the window does not call windowDestroyed on a form that is
        // already being destroyed.
        window->detach();
        // An MDI sub window owns the form's window, so deleting the sub window takes the window
        // with it.
        if (m_subWindow)
            delete m_subWindow.data();
        else
            delete window;
    }
    // Only now: the wrapper is the parent of the window's own Qt window, which went with the window.
    delete m_foreignParent.data();
}

void TForm::windowDestroyed() {
    // A parent control took the window down: the form goes with it, as a freed control frees its children.
    m_window = nullptr;
    m_subWindow = nullptr;
    m_parentFollower = nullptr;
    // Skipped while the destructor runs, so the form is deleted only once.
    if (!m_destroying)
        delete this;
}

// Close runs inside a handler scope, so a Free asked for by the close handlers waits until Close
// has returned.
void TForm::windowCloseRequested() {
    RunHandler([this] { Close(); });
}

// Target of posted frees. It goes through Free, so a handler still running on the form defers the
// free once more.
void TForm::destroyNow() {
    // A nested message loop inside one of the form's handlers may deliver the posted free early.
    Free();
}

// Runs once. Design, Loaded and AfterConstruction finish before fsCreating is cleared and OnCreate
// runs inside a handler scope.
void TForm::Construct() {
    if (m_constructed)
        return;
    m_constructed = true;
    ReadDesign();
    Loaded();
    AfterConstruction();
    m_formState &= ~fsCreating;
    if (OnCreate) {
        HandlerScope scope(this);
        OnCreate(this);
    }
}

// ---- Window -------------------------------------------------------------------------------------------

void TForm::CreateParams(TCreateParams& params) {
    params.Caption = Caption();
    params.X = Left();
    params.Y = Top();
    params.Width = Width();
    params.Height = Height();
    // A form with a parent control becomes a child window of it. A top-level form becomes a popup,
    // with a caption unless its border style is bsNone.
    if (QWidget* parent = Parent()) {
        params.Style |= WS_CHILD;
        params.WndParent = parent;
    } else {
        params.Style |= WS_POPUP;
        if (m_borderStyle != TFormBorderStyle::bsNone)
            params.Style |= WS_CAPTION;
    }
}

// The first call fixes the style from CreateParams and moves the window to the parent the params
// name, or out of any parent for a top-level style. It then reapplies the flags. Every call
// returns the native id, which winId creates when needed.
HWND TForm::Handle() {
    if (!m_handleAllocated) {
        TCreateParams params;
        CreateParams(params);
        m_createdStyle = params.Style;
        m_handleAllocated = true;
        if ((params.Style & WS_CHILD) && params.WndParent && !m_subWindow && Parent() != params.WndParent)
            SetParent(params.WndParent);
        else if (!(params.Style & WS_CHILD) && Parent() && !m_subWindow)
            SetParent(nullptr);
        applyWindowFlags();
    }
    return m_window ? HWND(m_window->winId()) : 0;
}

void TForm::applyWindowFlags() {
    // New flags would make a new native window, outside the foreign one.
    if (!m_window || m_window->parentWidget() || m_foreignParent)
        return;
    // Example: a bordered top-level form with biSystemMenu and biMinimize gets title, system menu,
    // close and minimize buttons but no maximize. A form whose created style was WS_CHILD is
    // frameless whatever its border style.
    Qt::WindowFlags flags = Qt::Window;
    if (m_borderStyle == TFormBorderStyle::bsNone || (m_createdStyle & WS_CHILD)) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_borderIcons & biSystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_borderIcons & biMinimize)
            flags |= Qt::WindowMinimizeButtonHint;
        if (m_borderIcons & biMaximize)
            flags |= Qt::WindowMaximizeButtonHint;
        if (m_borderIcons & biHelp)
            flags |= Qt::WindowContextHelpButtonHint;
    }
    if (m_formStyle == TFormStyle::fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // setWindowFlags hides the widget, so a window that was visible is shown again.
    const bool visible = m_window->isVisible();
    m_window->setWindowFlags(flags);
    if (visible)
        m_window->show();
}

// Captions are UTF-8 here. With no window, the caption reads empty and setting it does nothing.
std::string TForm::Caption() const {
    return m_window ? m_window->windowTitle().toStdString() : std::string();
}

void TForm::SetCaption(const std::string& utf8) {
    if (m_window)
        m_window->setWindowTitle(QString::fromStdString(utf8));
}

// Like Top, Width and Height, reads 0 once the window is gone.
int TForm::Left() const {
    return m_window ? m_window->x() : 0;
}
int TForm::Top() const {
    return m_window ? m_window->y() : 0;
}
int TForm::Width() const {
    return m_window ? m_window->width() : 0;
}
int TForm::Height() const {
    return m_window ? m_window->height() : 0;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    if (m_window)
        m_window->setGeometry(left, top, width, height);
}

void TForm::SetAlign(TAlign align) {
    m_align = align;
    followParent();
}

// Any earlier follower goes first, so a change of align or parent never leaves two filters. Only a
// client-aligned form with a parent control and no MDI frame gets one, and it is filled at once
// rather than at the next resize.
void TForm::followParent() {
    delete m_parentFollower.data();
    QWidget* parent = Parent();
    if (m_align != TAlign::alClient || !parent || m_subWindow)
        return;
    auto* follower = new ParentFollower(parent, m_window);
    parent->installEventFilter(follower);
    m_parentFollower = follower;
    follower->fill();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    m_borderStyle = style;
    applyWindowFlags();
}

// Inside an MDI area the window has a parent, so applyWindowFlags does nothing. The sub window's
// minimize and maximize buttons are therefore set on it directly.
void TForm::SetBorderIcons(TBorderIcons icons) {
    m_borderIcons = icons;
    applyWindowFlags();
    if (m_subWindow) {
        m_subWindow->setWindowFlag(Qt::WindowMinimizeButtonHint, (icons & biMinimize) != 0);
        m_subWindow->setWindowFlag(Qt::WindowMaximizeButtonHint, (icons & biMaximize) != 0);
    }
}

QWidget* TForm::Window() const {
    return m_window.data();
}

QWindow* TForm::ForeignParent() const {
    return m_foreignParent.data();
}

QMdiArea* TForm::ClientArea() const {
    return m_clientArea;
}

QObject* TForm::handlerContext() const {
    return m_window.data();
}

// An MDI child reports no parent: its window's parent is the sub window frame, not a control the
// form was placed on.
QWidget* TForm::Parent() const {
    if (!m_window || m_subWindow)
        return nullptr;
    return m_window->parentWidget();
}

// A handle of one of this process's widgets simply reparents. Any other handle must name an
// existing native window, or an rtl::Exception carrying the handle in its message is thrown.
void TForm::SetParentWindow(HWND handle) {
    if (!m_window || m_subWindow)
        return;
    if (QWidget* control = FindControl(handle)) {
        SetParent(control);
        return;
    }
    QWindow* foreign = detail::ForeignWindowExists(handle) ? QWindow::fromWinId(WId(handle)) : nullptr;
    if (!foreign)
        throw rtl::Exception(rtl::FormatMessage(rtl::Utf8ToGbk("窗口句柄 %s 不是一个窗口，窗体无法嵌入"),
                                                {std::to_string(handle)}));
    // The form leaves any parent control first, becoming a top-level window before it is made
    // frameless and its native window is moved under the foreign one.
    SetParent(nullptr);
    const bool visible = !m_window->isHidden();
    m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    // Creates the native window, so windowHandle is not null on the next line.
    m_window->winId();
    m_window->windowHandle()->setParent(foreign);
    // An earlier foreign wrapper is dropped; the window has just been moved onto the new one.
    delete m_foreignParent.data();
    m_foreignParent = foreign;
    m_window->move(0, 0);
    // The window system tells Qt nothing about a foreign window's size: ask it while the form lives.
    delete m_foreignFollower.data();
    auto* follower = new QTimer(m_window);
    follower->setInterval(50);
    // Every 50 ms for as long as the window lives, the foreign window is checked. If it has
    // vanished, ForeignParentDestroyed is called. If it is still there, a client-aligned form
    // takes its client size.
    QObject::connect(follower, &QTimer::timeout, m_window, [this, handle] {
        if (!detail::ForeignWindowExists(handle)) {
            // Asked once: the timer goes with the next turn of the event loop, not inside its own signal.
            if (auto* follower = qobject_cast<QTimer*>(m_foreignFollower.data()))
                follower->stop();
            m_foreignFollower->deleteLater();
            ForeignParentDestroyed();
            return;
        }
        if (m_align != TAlign::alClient)
            return;
        const QSize size = detail::ForeignWindowSize(handle);
        // An empty or unchanged size sets nothing, so a tick where nothing moved costs only the
        // two queries.
        if (!size.isEmpty() && size != m_window->size())
            m_window->setGeometry(0, 0, size.width(), size.height());
    });
    follower->start();
    m_foreignFollower = follower;
    // Sized at once rather than at the first tick, 50 ms later.
    if (m_align == TAlign::alClient) {
        const QSize size = detail::ForeignWindowSize(handle);
        if (!size.isEmpty())
            m_window->setGeometry(0, 0, size.width(), size.height());
    }
    if (visible)
        m_window->show();
}

// Does nothing for an MDI child or an unchanged parent. Qt's setParent hides the widget, so a
// window that was shown is shown again once its flags and follower are updated.
void TForm::SetParent(QWidget* parent) {
    if (!m_window || m_subWindow)
        return;
    if (parent == m_window->parentWidget())
        return;
    const bool visible = !m_window->isHidden();
    m_window->setParent(parent);
    applyWindowFlags();
    followParent();
    if (visible)
        m_window->show();
}

// To become an MDI child the window moves into a sub window of the given area, or else of the main
// form's area. Its fill follower goes, since the sub window sets its geometry. With no area at all
// an rtl::Exception is thrown and the style stays as it was.
void TForm::SetFormStyle(TFormStyle style, QMdiArea* area) {
    if (!m_window || style == m_formStyle)
        return;
    if (style == TFormStyle::fsMDIChild) {
        if (!area && Application().MainForm())
            area = Application().MainForm()->ClientArea();
        if (!area)
            throw rtl::Exception("Cannot create form. No MDI forms are currently active");
        delete m_parentFollower.data();
        m_formStyle = style;
        m_subWindow = area->addSubWindow(m_window);
        SetBorderIcons(m_borderIcons);
        return;
    }
    m_formStyle = style;
    // An MDI form gets a single QMdiArea filling its window, created only the first time.
    if (style == TFormStyle::fsMDIForm && !m_clientArea) {
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_clientArea = new QMdiArea(m_window);
        layout->addWidget(m_clientArea);
    }
    applyWindowFlags();
}

// For an MDI child the sub window's state counts. Minimized is checked first, so a frame both
// minimized and maximized reads wsMinimized.
TWindowState TForm::WindowState() const {
    QWidget* frame = m_subWindow ? static_cast<QWidget*>(m_subWindow.data()) : m_window.data();
    if (!frame)
        return TWindowState::wsNormal;
    const Qt::WindowStates state = frame->windowState();
    if (state & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (state & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

// Only the minimized and maximized bits are replaced; other state bits are kept. A minimized MDI
// child goes through showMinimized on its sub window instead.
void TForm::SetWindowState(TWindowState state) {
    QWidget* frame = m_subWindow ? static_cast<QWidget*>(m_subWindow.data()) : m_window.data();
    if (!frame)
        return;
    Qt::WindowStates states = frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == TWindowState::wsMinimized)
        states |= Qt::WindowMinimized;
    else if (state == TWindowState::wsMaximized)
        states |= Qt::WindowMaximized;
    if (m_subWindow && state == TWindowState::wsMinimized)
        m_subWindow->showMinimized();
    else
        frame->setWindowState(states);
}

bool TForm::Visible() const {
    QWidget* frame = m_subWindow ? static_cast<QWidget*>(m_subWindow.data()) : m_window.data();
    return frame && !frame->isHidden();
}

// Reads dynamic properties already set on the window. The position is applied only when both Left
// and Top are present, and a zero FontHeight leaves the font alone.
void TForm::ApplyDesignProperties() {
    if (!m_window)
        return;
    const QVariant left = m_window->property("Left"), top = m_window->property("Top");
    if (left.isValid() && top.isValid())
        m_window->move(left.toInt(), top.toInt());
    const QVariant fontHeight = m_window->property("FontHeight");
    if (fontHeight.isValid() && fontHeight.toInt() != 0) {
        QFont font = m_window->font();
        // Example: FontHeight -12 gives 12 px, 16 gives 16*7/8 = 14 px, and 1 gives max(1, 0) = 1
        // px.
        const int height = fontHeight.toInt();
        // Negative: the characters' pixel height; positive: the cell height, of which the characters
        // take about seven eighths.
        font.setPixelSize(height < 0 ? -height : std::max(1, height * 7 / 8));
        m_window->setFont(font);
    }
    const QVariant color = m_window->property("Color");
    if (color.isValid()) {
        const QString name = color.toString();
        // clBtnFace takes the style's button colour. Any other name colours the window only when
        // QColor parses it.
        if (name == QLatin1String("clBtnFace")) {
            m_window->setBackgroundRole(QPalette::Button);
        } else if (QColor(name).isValid()) {
            QPalette palette = m_window->palette();
            palette.setColor(QPalette::Window, QColor(name));
            m_window->setPalette(palette);
        }
        m_window->setAutoFillBackground(true);
    }
}

// ---- Showing and closing ------------------------------------------------------------------------------

void TForm::Show() {
    if (!m_window)
        return;
    Handle();
    // Centering happens only on the first show of a top-level form, so a form moved by the user
    // stays where it is when shown again.
    if (!m_shownOnce && !Parent() && !m_subWindow) {
        m_shownOnce = true;
        if (m_position == TPosition::poScreenCenter) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                // frameGeometry includes the title bar, so the whole frame is centered on the
                // screen's available area.
                QRect frame = m_window->frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                m_window->move(frame.topLeft());
            }
        }
    }
    m_formState |= fsVisible;
    if (m_subWindow) {
        m_subWindow->show();
        m_subWindow->raise();
    } else {
        m_window->show();
        // Only a top-level window is raised; a form inside a control keeps its place among its
        // siblings.
        if (!Parent())
            m_window->raise();
    }
}

void TForm::Hide() {
    m_formState &= ~fsVisible;
    if (m_subWindow)
        m_subWindow->hide();
    else if (m_window)
        m_window->hide();
}

// Example: a button sets mrOk, which quits the loop. CloseQuery agrees and OnClose leaves caHide,
// so the form hides, modality is lifted and mrOk is returned.
TModalResult TForm::ShowModal() {
    if (!m_window)
        return mrCancel;
    // A form that is already shown or already modal is refused with an rtl::Exception.
    if (Visible() || (m_formState & fsModal))
        throw rtl::Exception("Cannot make a visible window modal");
    // A copy kept on the stack, because the loop's handlers may delete the form and after that
    // only this copy can be read.
    const auto alive = m_alive;
    m_formState |= fsModal;
    m_modalResult = mrNone;
    m_window->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    m_modalLoop = &loop;
    for (;;) {
        // A result already set, for example by a handler run during Show, skips the wait.
        if (m_modalResult == mrNone)
            loop.exec();
        if (!*alive)
            return mrCancel;
        if (m_modalResult == mrNone)
            continue;
        // The loop ends only when the form agrees to close.
        TCloseAction action = TCloseAction::caHide;
        if (CloseQuery())
            DoClose(action);
        else
            action = TCloseAction::caNone;
        if (!*alive)
            return mrCancel;
        // caNone, whether because OnCloseQuery refused or OnClose chose it, keeps the form up: the
        // result is cleared and the loop waits for the next one.
        if (action != TCloseAction::caNone) {
            m_modalLoop = nullptr;
            const TModalResult result = m_modalResult;
            Hide();
            m_window->setWindowModality(Qt::NonModal);
            m_formState &= ~fsModal;
            // Release only posts the free, so the result still reaches the caller before the form
            // goes.
            if (action == TCloseAction::caFree)
                Release();
            return result;
        }
        m_modalResult = mrNone;
    }
}

// Setting mrNone clears the result without waking the modal loop.
void TForm::SetModalResult(TModalResult result) {
    m_modalResult = result;
    if (m_modalLoop && result != mrNone)
        m_modalLoop->quit();
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) {
        HandlerScope scope(this);
        OnCloseQuery(this, canClose);
    }
    return canClose;
}

void TForm::DoClose(TCloseAction& action) {
    if (OnClose) {
        HandlerScope scope(this);
        OnClose(this, action);
    }
}

void TForm::Close() {
    // A modal form does not close here: it gets mrCancel, and ShowModal's loop asks the close
    // questions.
    if (m_formState & fsModal) {
        SetModalResult(mrCancel);
        return;
    }
    const auto alive = m_alive;
    if (!CloseQuery() || !*alive)
        return;
    TCloseAction action = TCloseAction::caHide;
    // An MDI child by default minimizes when it has a minimize icon and otherwise stays; OnClose
    // may change the action.
    if (m_formStyle == TFormStyle::fsMDIChild)
        action = (m_borderIcons & biMinimize) ? TCloseAction::caMinimize : TCloseAction::caNone;
    DoClose(action);
    if (!*alive || action == TCloseAction::caNone)
        return;
    // For the main form, any action other than caNone ends the application instead.
    if (Application().MainForm() == this)
        Application().Terminate();
    else if (action == TCloseAction::caHide)
        Hide();
    else if (action == TCloseAction::caMinimize)
        SetWindowState(TWindowState::wsMinimized);
    else
        Release();
}

// Hides at once and frees on a later turn of the event loop, so the caller and the signal that led
// here finish first. Posted to the window, the call is dropped if the window is gone by then.
void TForm::Release() {
    if (!m_window)
        return;
    Hide();
    QMetaObject::invokeMethod(
        m_window.data(), [this] { destroyNow(); }, Qt::QueuedConnection);
}

// Returns whether the form was deleted now. Inside a handler the form is hidden once and left for
// the outermost HandlerScope to post.
bool TForm::Free() {
    if (m_handlerDepth > 0) {
        if (!m_freePending) {
            m_freePending = true;
            Hide();
        }
        return false;
    }
    delete this;
    return true;
}

// Returns vcl::RunHandler's result. The handler runs inside a scope, so a Free it asks for waits
// until it returns.
bool TForm::RunHandler(const std::function<void()>& handler) {
    HandlerScope scope(this);
    return vcl::RunHandler(handler);
}

} // namespace vcl
