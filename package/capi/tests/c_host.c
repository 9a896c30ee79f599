/* A host in plain C that binds the library only through dlopen and the C interface.
 *   c_host unload <library>   initialise, call routines (a GBK one on the main thread and one on a second
 *                             thread), finalise, close, then check the library has left the process
 *   c_host nomem <library>    every allocation fails during a few calls: each gives a status, none aborts
 *   c_host cycles <library> <folder>   loads, initialises, saves a file, finalises and unloads the library
 *                             again and again: the heap the process keeps does not grow with the cycles
 * Exit status 0 when every check passed; each failed check is printed. */
#define _GNU_SOURCE
#include <quorl/quorl.h>

#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* The allocation failure switch: this executable's malloc comes before the C library's for every module. */
extern void* __libc_malloc(size_t size);
static volatile int failAllocations;
void* malloc(size_t size) {
    if (failAllocations) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

typedef quorl_status (*init_fn)(void);
typedef const char* (*text_fn)(void);
typedef void (*free_fn)(void*);
typedef quorl_status (*encoding_fn)(int);
typedef quorl_status (*replace_fn)(const char*, const char*, const char*, char**);
typedef quorl_status (*amount_fn)(double, char**);
typedef quorl_status (*expr_fn)(const char*, char**);
typedef quorl_status (*repl_fn)(const char*, int32_t, char**);
typedef quorl_status (*gs_fn)(const char*, double, double, double, const char*, char**);

static void* library;

static void* bind(const char* name) {
    void* p = dlsym(library, name);
    if (!p) {
        fprintf(stderr, "missing symbol %s\n", name);
        exit(2);
    }
    return p;
}

/* A GBK routine on a thread of its own, which then ends: its thread exit must not hold the library. */
static void* secondThread(void* arg) {
    (void)arg;
    ((encoding_fn)bind("quorl_set_text_encoding"))(QUORL_TEXT_GBK);
    char* out = NULL;
    /* "甲乙" in GBK, the second character replaced. */
    quorl_status s = ((replace_fn)bind("quorl_replace"))("\xbc\xd7\xd2\xd2", "\xd2\xd2", "\xb1\xfb", &out);
    CHECK(s == QUORL_OK && out && strcmp(out, "\xbc\xd7\xb1\xfb") == 0);
    ((free_fn)bind("quorl_free"))(out);
    return NULL;
}

static int unload(const char* path) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    free_fn quorlFree = (free_fn)bind("quorl_free");
    CHECK(strcmp(((text_fn)bind("quorl_version"))(), QUORL_VERSION_STRING) == 0);
    CHECK(((init_fn)bind("Quorl_Initialize"))() == QUORL_OK);

    char* out = NULL;
    CHECK(((amount_fn)bind("quorl_qty_to_char"))(12.34, &out) == QUORL_OK);
    CHECK(out && strcmp(out, "壹拾贰元叁角肆分整") == 0);
    quorlFree(out);

    CHECK(((gs_fn)bind("quorl_gs"))("W*1000+D*10+H", 1, 2, 3, "", &out) == QUORL_OK);
    CHECK(out && strcmp(out, "1023") == 0);
    quorlFree(out);

    /* An error: status, class and the routine's own message, and no text handed out. */
    out = (char*)1;
    CHECK(((expr_fn)bind("quorl_decrypt"))("ZZ", &out) == QUORL_E_CONVERT);
    CHECK(out == NULL);
    CHECK(strcmp(((text_fn)bind("quorl_last_error_class"))(), "EConvertError") == 0);
    CHECK(strcmp(((text_fn)bind("quorl_last_error_message"))(), "'$ZZ' is not a valid integer value") == 0);

    /* GBK in and out on the main thread. */
    CHECK(((encoding_fn)bind("quorl_set_text_encoding"))(QUORL_TEXT_GBK) == QUORL_OK);
    CHECK(((amount_fn)bind("quorl_qty_to_char"))(1, &out) == QUORL_OK);
    /* "壹元零角零分整" in GBK */
    CHECK(out && strcmp(out, "\xd2\xbc\xd4\xaa\xc1\xe3\xbd\xc7\xc1\xe3\xb7\xd6\xd5\xfb") == 0);
    quorlFree(out);
    CHECK(((encoding_fn)bind("quorl_set_text_encoding"))(QUORL_TEXT_UTF8) == QUORL_OK);

    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, secondThread, NULL) == 0);
    pthread_join(thread, NULL);

    CHECK(((init_fn)bind("Quorl_Finalize"))() == QUORL_OK);
    CHECK(dlclose(library) == 0);

    /* Gone: no mapping of the file is left, and asking for it without loading finds nothing. */
    const char* base = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    char stem[256];
    snprintf(stem, sizeof stem, "%.*s",
             (int)(strstr(base, ".so") ? strstr(base, ".so") - base : (long)strlen(base)), base);
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int mapped = 0;
    while (maps && fgets(line, sizeof line, maps))
        if (strstr(line, stem)) {
            fprintf(stderr, "still mapped: %s", line);
            mapped = 1;
        }
    if (maps)
        fclose(maps);
    CHECK(!mapped);
    CHECK(dlopen(path, RTLD_NOW | RTLD_NOLOAD) == NULL);
    return failures == 0 ? 0 : 1;
}

static int nomem(const char* path) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    init_fn initialize = (init_fn)bind("Quorl_Initialize");
    init_fn finalize = (init_fn)bind("Quorl_Finalize");
    repl_fn repl = (repl_fn)bind("quorl_repl");
    expr_fn expCalc = (expr_fn)bind("quorl_exp_calc");
    text_fn errorClass = (text_fn)bind("quorl_last_error_class");
    text_fn version = (text_fn)bind("quorl_version");
    (void)version();
    /* The C library gives a loaded module's thread-local storage its memory on first use and aborts when it
       gets none; one failing call beforehand gives every module's (the C++ run-time's included) its share. */
    char* warm = NULL;
    CHECK(((expr_fn)bind("quorl_decrypt"))("ZZ", &warm) == QUORL_E_CONVERT);

    failAllocations = 1;
    quorl_status initialized = initialize();
    char* out = (char*)1;
    quorl_status repeated = repl("ab", 1000, &out);
    char* calcOut = (char*)1;
    quorl_status calculated = expCalc("1 + 2", &calcOut);
    failAllocations = 0;

    CHECK(initialized == QUORL_OK || initialized == QUORL_E_OUT_OF_MEMORY);
    CHECK(repeated == QUORL_E_OUT_OF_MEMORY && out == NULL);
    CHECK(calculated == QUORL_E_OUT_OF_MEMORY && calcOut == NULL);
    CHECK(strcmp(errorClass(), "EOutOfMemory") == 0);

    /* With memory back the same calls work. */
    if (initialized != QUORL_OK)
        CHECK(initialize() == QUORL_OK);
    CHECK(repl("ab", 3, &out) == QUORL_OK && out && strcmp(out, "ababab") == 0);
    ((free_fn)bind("quorl_free"))(out);
    CHECK(finalize() == QUORL_OK);
    dlclose(library);
    return failures == 0 ? 0 : 1;
}

typedef quorl_status (*save_fn)(const char*, const char*);

/* One cycle; the heap in use afterwards. */
static size_t cycle(const char* path, const char* file) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(2);
    }
    CHECK(((init_fn)bind("Quorl_Initialize"))() == QUORL_OK);
    CHECK(((save_fn)bind("quorl_save_utf8_file"))("一行", file) == QUORL_OK);
    CHECK(((init_fn)bind("Quorl_Finalize"))() == QUORL_OK);
    CHECK(dlclose(library) == 0);
    return mallinfo2().uordblks;
}

static int cycles(const char* path, const char* folder) {
    char file[4096];
    snprintf(file, sizeof file, "%s/cycle.txt", folder);
    /* The first cycles settle what the C library keeps for loading at all; a leak of a cycle's own (the file
       layer's registry was 8 KiB) adds up over the next ones. */
    for (int i = 0; i < 4; ++i)
        cycle(path, file);
    const size_t settled = mallinfo2().uordblks;
    size_t now = settled;
    for (int i = 0; i < 32; ++i)
        now = cycle(path, file);
    if (now > settled + 32 * 1024) {
        fprintf(stderr, "the heap grew by %zu bytes in 32 cycles\n", now - settled);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "cycles") == 0)
        return cycles(argv[2], argv[3]);
    if (argc != 3) {
        fprintf(stderr, "usage: c_host unload|nomem <library> | cycles <library> <folder>\n");
        return 2;
    }
    if (strcmp(argv[1], "unload") == 0)
        return unload(argv[2]);
    if (strcmp(argv[1], "nomem") == 0)
        return nomem(argv[2]);
    return 2;
}
