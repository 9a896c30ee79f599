// Times a program from outside, as a user sees it: from its start until the middle of the X screen shows a
// page (mostly white paper with dark print on it). Prints the milliseconds and the processor time the
// program took until then (all its threads), or -1 -1 when no page came within 30 s; the program is stopped
// there. Usage: first_pixels PROGRAM [ARGS...]; DISPLAY names the screen; FIRST_PIXELS_SHOT=FILE also saves
// the screen at that moment.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The middle quarter of the screen, as the viewer and the floor place their page there when maximised.
bool showsAPage(xcb_connection_t* connection, const xcb_screen_t* screen) {
    const uint16_t w = screen->width_in_pixels / 2, h = screen->height_in_pixels / 2;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(w / 2),
                                          int16_t(h / 2), w, h, ~0u),
                            nullptr);
    if (!image)
        return false;
    const uint8_t* pixel = xcb_get_image_data(image);
    const int bytes = xcb_get_image_data_length(image);
    long white = 0, ink = 0;
    for (int i = 0; i + 3 < bytes; i += 4) {
        const int gray = (pixel[i] + pixel[i + 1] + pixel[i + 2]) / 3;
        white += gray >= 250;
        ink += gray < 64;
    }
    std::free(image);
    const long all = long(w) * h;
    return white > all / 2 && ink > all / 200;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_pixels PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "first_pixels: no X display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The window of a program stopped just before may take a moment to leave the screen.
    for (int i = 0; showsAPage(connection, screen); ++i) {
        if (i == 5000) {
            std::fprintf(stderr, "first_pixels: the screen shows a page before the program starts\n");
            return 2;
        }
        usleep(1000);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "first_pixels: cannot start %s\n", argv[1]);
        return 2;
    }
    double ms = -1;
    for (;;) {
        const double now =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (showsAPage(connection, screen)) {
            ms = now;
            kill(pid, SIGSTOP); // what it does after the page is not counted
            break;
        }
        if (now > 30000 || waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        usleep(1000);
    }
    // FIRST_PIXELS_SHOT=FILE saves the screen as it was when the page was seen.
    const char* shot = std::getenv("FIRST_PIXELS_SHOT");
    if (ms >= 0 && shot && *shot) {
        const char* grab[] = {"import", "-window", "root", shot, nullptr};
        pid_t grabber = -1;
        if (posix_spawnp(&grabber, grab[0], &actions, nullptr, const_cast<char**>(grab), environ) == 0)
            waitpid(grabber, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Stopped, then killed: its processor time is that of all its threads until the page came.
    kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    const double cpu = ms < 0 ? -1
                              : double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    xcb_disconnect(connection);
    std::printf("%.1f %.1f\n", ms, cpu);
    return ms < 0;
}
