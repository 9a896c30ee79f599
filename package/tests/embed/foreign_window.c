/* A window of another process for the embedding test: makes a 400x300 window, prints its id, then obeys
 * lines on standard input: "size W H" resizes it, end of input quits. */
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

int main(void) {
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = xcb_generate_id(c);
    uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    printf("%u\n", (unsigned)window);
    fflush(stdout);
    char line[128];
    unsigned w, h;
    while (fgets(line, sizeof line, stdin)) {
        if (sscanf(line, "size %u %u", &w, &h) == 2) {
            uint32_t size[] = {w, h};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_flush(c);
            printf("ok\n");
            fflush(stdout);
        }
    }
    xcb_disconnect(c);
    return 0;
}
