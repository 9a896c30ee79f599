# The Qt-free routines of the package (uGlobal, uComFun and the frame's C entry points): together with the
# rtl, script, json and remote libraries they are the core. Both the library with forms and the Qt-free core
# (-DQUORL_GUI=OFF, and every Windows cross-build) take their sources from here. Paths relative to package/.
set(QUORL_CORE_PACKAGE_SOURCES
    uGlobal.cpp
    uComFunFormula.cpp
    uComFunMoney.cpp
    uComFunText.cpp
    uComFunValue.cpp
    PackageFrame.cpp)
# The frame's description reads the module's own dynamic section: ELF only so far.
if(NOT WIN32)
    list(APPEND QUORL_CORE_PACKAGE_SOURCES PackageDescription.cpp)
endif()
# The core's own libraries, in link order.
set(QUORL_CORE_LIBRARIES remote script json rtl)
# Tests of package/tests/ that need nothing but the core.
set(QUORL_CORE_PACKAGE_TESTS cipher formula money text_split)
if(WIN32)
    list(APPEND QUORL_CORE_PACKAGE_TESTS files_win32)
else() # written against POSIX calls so far
    list(APPEND QUORL_CORE_PACKAGE_TESTS global value)
endif()
