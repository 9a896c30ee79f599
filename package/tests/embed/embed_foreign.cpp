// A form embedded into a window of another process (on a real X server): the form's window becomes a child
// of that window, fills it and follows its resizes, and closes when that window is destroyed.
#include "dkFormBase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <xcb/xcb.h>

namespace {

// Runs the event loop until the condition holds or the deadline passes; the result is the condition's.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// The window's parent and size, asked of the X server on a connection of its own.
struct ServerView {
    ServerView() : c(xcb_connect(nullptr, nullptr)) {}
    ~ServerView() { xcb_disconnect(c); }
    xcb_window_t parent(xcb_window_t w) const {
        auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        const xcb_window_t p = reply ? reply->parent : 0;
        std::free(reply);
        return p;
    }
    QSize size(xcb_window_t w) const {
        auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        const QSize s = reply ? QSize(reply->width, reply->height) : QSize();
        std::free(reply);
        return s;
    }
    xcb_connection_t* c;
};

// Starts the helper that owns the other process's window; the window's id once the server knows it (its
// requests reach the server in their own time: the window exists once it has its size), 0 when it did not.
xcb_window_t startOtherProcess(QProcess& other, const ServerView& server) {
    other.start(QString::fromUtf8(QUORL_FOREIGN_WINDOW_HELPER), {});
    if (!other.waitForStarted() || !other.waitForReadyRead(10000))
        return 0;
    const auto id = xcb_window_t(other.readLine().trimmed().toULong());
    return waitFor([&] { return server.size(id) == QSize(400, 300); }) ? id : 0;
}

// The other process with its window, known to the server, for each case.
class EmbedForeignWindow : public testing::Test {
protected:
    void SetUp() override {
        foreignId = startOtherProcess(other, server);
        ASSERT_NE(foreignId, 0u);
    }
    QProcess other;
    ServerView server;
    xcb_window_t foreignId = 0;
};

TEST_F(EmbedForeignWindow, TheFormBecomesAChildOfTheOtherProcesssWindowAndFollowsItsSize) {
    {
        rtl::TComponent owner;
        auto* form = vcl::CreateForm<dkFormBase::TFBaseForm>(&owner, vcl::HWND(foreignId));
        form->Show();
        ASSERT_NE(form->ForeignParent(), nullptr);
        const auto formId = xcb_window_t(form->Window()->winId());
        EXPECT_TRUE(waitFor([&] { return server.parent(formId) == foreignId; }))
            << "reparented into the window";
        EXPECT_TRUE(waitFor([&] { return server.size(formId) == QSize(400, 300); })) << "fills it";

        other.write("size 640 480\n");
        ASSERT_TRUE(other.waitForReadyRead(10000));
        EXPECT_TRUE(waitFor([&] { return form->Window()->size() == QSize(640, 480); })) << "follows its size";
        EXPECT_TRUE(waitFor([&] { return server.size(formId) == QSize(640, 480); }));
        // No window of its own at the top level that the user would have to move or close.
        EXPECT_NE(server.parent(formId), server.parent(foreignId));
    }
    other.closeWriteChannel();
    EXPECT_TRUE(other.waitForFinished(10000));
}

// The other process ends and its window goes, the form's window inside it too: the form is closed as dkClose
// closes it (its OnClose runs, it is freed), instead of staying as a visible form of a window that is gone.
TEST_F(EmbedForeignWindow, TheFormClosesWhenTheOtherProcesssWindowIsDestroyed) {
    rtl::TComponent owner;
    auto* form = vcl::CreateForm<dkFormBase::TFBaseForm>(&owner, vcl::HWND(foreignId));
    bool closed = false;
    form->OnClose = [&](vcl::TForm*, vcl::TCloseAction& action) {
        closed = true;
        EXPECT_EQ(action, vcl::TCloseAction::caFree);
    };
    form->Show();
    const auto formId = xcb_window_t(form->Window()->winId());
    ASSERT_TRUE(waitFor([&] { return server.parent(formId) == foreignId; }));

    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_TRUE(waitFor([&] { return closed; })) << "closed when its window went";
    EXPECT_TRUE(waitFor([&] { return owner.ComponentCount() == 0; })) << "and freed";
}

} // namespace
