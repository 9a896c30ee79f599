/* A Windows host in plain C: loads Quorl.dll by name, binds the frame's C entry points, initialises,
 * walks the unit table, finalises and frees the library, then checks the module is really gone.
 * Usage: quorl_windows_host [path of Quorl.dll]. Exit code 0 when every step worked. */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

typedef struct QuorlUnitEntry {
    void (*init)(void);
    void (*fini)(void);
} QuorlUnitEntry;

typedef struct QuorlPackageInfoTable {
    int32_t count;
    const QuorlUnitEntry* entries;
} QuorlPackageInfoTable;

typedef void (*VoidFn)(void);
typedef const QuorlPackageInfoTable* (*TableFn)(void);

static int fail(const char* what) {
    fprintf(stderr, "quorl_windows_host: %s (error %lu)\n", what, (unsigned long)GetLastError());
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    const wchar_t* path = argc > 1 ? argv[1] : L"Quorl.dll";
    HMODULE module = LoadLibraryW(path);
    if (!module)
        return fail("LoadLibraryW cannot load the library");

    VoidFn initialize = (VoidFn)(void*)GetProcAddress(module, "Initialize");
    VoidFn finalize = (VoidFn)(void*)GetProcAddress(module, "Finalize");
    TableFn table = (TableFn)(void*)GetProcAddress(module, "GetPackageInfoTable");
    VoidFn packageLoad = (VoidFn)(void*)GetProcAddress(module, "Quorl_PackageLoad");
    VoidFn packageUnload = (VoidFn)(void*)GetProcAddress(module, "Quorl_PackageUnload");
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
    printf("Quorl.dll: %d units initialised and finalised\n", (int)units->count);

    if (!FreeLibrary(module))
        return fail("FreeLibrary failed");
    if (GetModuleHandleW(path) != NULL)
        return fail("the library is still loaded after FreeLibrary");
    printf("Quorl.dll unloaded\n");
    return 0;
}
