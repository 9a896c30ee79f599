/* A C host built against the installed SDK and linked with the core, by pkg-config and by a C-only CMake
 * project. */
#include <quorl/quorl.h>

#include <stdio.h>

int main(void) {
    char* text = NULL;
    if (Quorl_Initialize() != QUORL_OK)
        return 1;
    if (quorl_calculate("( 1 + 2 ) * 3", &text) != QUORL_OK)
        return 1;
    printf("%s\n", text);
    quorl_free(text);
    if (quorl_calculate("1 / 0", &text) == QUORL_OK)
        return 1;
    printf("%d %s\n", (int)quorl_last_error_status(), quorl_last_error_class());
    return Quorl_Finalize() == QUORL_OK ? 0 : 1;
}
