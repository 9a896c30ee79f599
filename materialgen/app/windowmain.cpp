// SarnicWindow: Sarnic's window as a program of its own. Sarnic becomes it when no "--batch" is given and a
// display is there; it lies beside Sarnic, so the catalogue beside the program is the same folder.
#include "Window.h"
#include "rtl/TempFiles.h"

int main(int argc, char** argv) {
    // A file size limit makes writes fail as a full disk does; a stop signal leaves no temporary behind.
    rtl::InstallTerminationCleanup("Sarnic");
    return sarnic::RunWindow(argc, argv);
}
