/* A C host that defines functions of its own under the names the library's frame exports, and exports them
 * itself (linked with -rdynamic): the library must still call its own.
 *   interposing_host <library>   dlopen the library, initialise, finalise; exit status 0 when the host's
 *                                functions were never called and the library's units really ran.
 * Linked with the library instead (no argument), the same checks run through the ordinary binding, the
 * library found in the process's global scope. */
#define _GNU_SOURCE
#include <quorl/quorl.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int hostCalls;

/* The host's own routines under the frame's generic names. */
void Initialize(void) {
    ++hostCalls;
}
void Finalize(void) {
    ++hostCalls;
}
void uGlobal_initialization(void) {
    ++hostCalls;
}
void uGlobal_finalization(void) {
    ++hostCalls;
}

/* Quorl::UnitState of the frame's C++ interface. */
typedef struct UnitState {
    const char* name;
    int counter;
    int initBodies;
    int finiBodies;
} UnitState;
typedef const UnitState* (*find_state_fn)(const char*);
typedef quorl_status (*init_fn)(void);

int main(int argc, char** argv) {
    void* library = dlopen(argc > 1 ? argv[1] : NULL, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    init_fn initialize = (init_fn)dlsym(library, "Quorl_Initialize");
    init_fn finalize = (init_fn)dlsym(library, "Quorl_Finalize");
    find_state_fn state = (find_state_fn)dlsym(library, "_ZN5Quorl13FindUnitStateEPKc");
    if (!initialize || !finalize || !state) {
        fprintf(stderr, "missing symbol\n");
        return 2;
    }
    int failures = 0;
    if (initialize() != QUORL_OK) {
        fprintf(stderr, "Quorl_Initialize failed\n");
        ++failures;
    }
    const UnitState* global = state("uGlobal");
    if (!global || global->counter != -1) {
        fprintf(stderr, "the library's uGlobal unit was not initialised (counter %d)\n",
                global ? global->counter : 0);
        ++failures;
    }
    if (finalize() != QUORL_OK) {
        fprintf(stderr, "Quorl_Finalize failed\n");
        ++failures;
    }
    if (global && global->counter != 0) {
        fprintf(stderr, "the library's uGlobal unit was not finalised (counter %d)\n", global->counter);
        ++failures;
    }
    if (hostCalls != 0) {
        fprintf(stderr, "the library called the host's functions %d times\n", hostCalls);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
