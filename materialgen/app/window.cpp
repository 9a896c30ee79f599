/*
 * Starts the window program: builds the Qt application, sets its title and hooks, shows the main
 * form, and runs the event loop until it quits.
 */
#include "Window.h"

#include "materialmain.h"
#include "rtl/Hooks.h"
#include "vcl/QtDialogs.h"

#include <QApplication>

namespace sarnic {

int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    rtl::SetApplicationTitle(materialmain::ProgramName());
    vcl::InstallQtHooks();
    materialmain::Tfmaterialmain form;
    materialmain::fmaterialmain = &form;
    form.show();
    // Blocks in the event loop; its exit code becomes the program's.
    return app.exec();
}

} // namespace sarnic
