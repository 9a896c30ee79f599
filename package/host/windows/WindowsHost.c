/* A Windows host in plain C: loads QuorlCore.dll by name, binds the frame's C entry points and the C
 * interface (quorl.h) with GetProcAddress, initialises, calls routines, finalises and frees the library, then
 * checks the module is really gone. Usage: quorl_windows_host [path of QuorlCore.dll]. Exit code 0 when every
 * step worked. */
#include "PackageFrame.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef void (*VoidFn)(void);
typedef const QuorlPackageInfoTable* (*TableFn)(void);
typedef int (*StatusFn)(void);
typedef const char* (*TextFn)(void);
typedef int (*ConvertFn)(const char* in, char** out);
typedef int (*FormulaFn)(const char* formula, double w, double d, double h, const char* params, char** out);
typedef void (*FreeFn)(void* p);

/* GetProcAddress's answer as a generic function pointer, which converts to any function type. */
typedef void (*AnyFn)(void);
static AnyFn bindEntry(HMODULE module, const char* name) {
    return (AnyFn)GetProcAddress(module, name);
}

static int fail(const char* what) {
    fprintf(stderr, "quorl_windows_host: %s (error %lu)\n", what, (unsigned long)GetLastError());
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    const wchar_t* path = argc > 1 ? argv[1] : L"QuorlCore.dll";
    HMODULE module = LoadLibraryW(path);
    if (!module)
        return fail("LoadLibraryW cannot load the library");

    VoidFn initialize = (VoidFn)bindEntry(module, "Initialize");
    VoidFn finalize = (VoidFn)bindEntry(module, "Finalize");
    TableFn table = (TableFn)bindEntry(module, "GetPackageInfoTable");
    VoidFn packageLoad = (VoidFn)bindEntry(module, "Quorl_PackageLoad");
    VoidFn packageUnload = (VoidFn)bindEntry(module, "Quorl_PackageUnload");
    if (!initialize || !finalize || !table || !packageLoad || !packageUnload)
        return fail("an entry point of the frame is missing");

    initialize();
    const QuorlPackageInfoTable* units = table();
    if (!units || units->count != 14)
        return fail("the unit table is not the frame's");
    /* Initialising again through the package's own name only counts: every unit body runs once. */
    packageLoad();
    packageUnload();
    finalize();
    printf("QuorlCore.dll: %d units initialised and finalised\n", (int)units->count);

    /* The C interface: statuses instead of exceptions, texts owned by the caller. */
    TextFn version = (TextFn)bindEntry(module, "quorl_version");
    StatusFn cInitialize = (StatusFn)bindEntry(module, "Quorl_Initialize");
    StatusFn cFinalize = (StatusFn)bindEntry(module, "Quorl_Finalize");
    ConvertFn toGbk = (ConvertFn)bindEntry(module, "quorl_utf8_to_gbk");
    ConvertFn expCalc = (ConvertFn)bindEntry(module, "quorl_exp_calc");
    FormulaFn gs = (FormulaFn)bindEntry(module, "quorl_gs");
    TextFn errorClass = (TextFn)bindEntry(module, "quorl_last_error_class");
    FreeFn release = (FreeFn)bindEntry(module, "quorl_free");
    if (!version || !cInitialize || !cFinalize || !toGbk || !expCalc || !gs || !errorClass || !release)
        return fail("a function of the C interface is missing");
    if (cInitialize() != 0)
        return fail("Quorl_Initialize failed");
    char* out = NULL;
    if (toGbk("\xE4\xB8\xAD", &out) != 0 || !out || strcmp(out, "\xD6\xD0") != 0)
        return fail("quorl_utf8_to_gbk did not give the GBK form of a Chinese character");
    release(out);
    if (gs("W*2+H", 100, 50, 18, "", &out) != 0 || !out || strcmp(out, "218") != 0)
        return fail("quorl_gs did not evaluate W*2+H");
    release(out);
    out = NULL;
    if (expCalc("1 +", &out) == 0 || out != NULL || errorClass()[0] == '\0')
        return fail("a bad expression did not come back as a status with an error class");
    if (cFinalize() != 0)
        return fail("Quorl_Finalize failed");
    printf("QuorlCore.dll %s: the C interface answers\n", version());

    if (!FreeLibrary(module))
        return fail("FreeLibrary failed");
    if (GetModuleHandleW(path) != NULL)
        return fail("the library is still loaded after FreeLibrary");
    printf("QuorlCore.dll unloaded\n");
    return 0;
}
