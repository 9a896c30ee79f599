# Cross-builds the whole desktop side for 64-bit Windows: the core's toolchain (mingw-w64-x86_64.cmake) with
# Qt for Windows, libpng and zint's backend as scripts/build-qt-windows.sh leaves them under
# ~/.cache/quorl-windows (or $QUORL_WINDOWS_CACHE):
#   scripts/build-qt-windows.sh
#   cmake -S . -B build/windows-gui -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-gui.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

if(DEFINED ENV{QUORL_WINDOWS_CACHE})
    set(QUORL_WINDOWS_CACHE $ENV{QUORL_WINDOWS_CACHE})
else()
    set(QUORL_WINDOWS_CACHE $ENV{HOME}/.cache/quorl-windows)
endif()
# Finished builds only; the newest of each when several versions are kept.
foreach(part qtbase-*/qt libpng-*/prefix zint-*/prefix)
    file(GLOB found LIST_DIRECTORIES true ${QUORL_WINDOWS_CACHE}/${part}/.quorl-complete)
    list(SORT found)
    list(POP_BACK found done)
    if(NOT done)
        message(FATAL_ERROR "Qt for Windows is not built yet (${part} under ${QUORL_WINDOWS_CACHE}): "
                            "run scripts/build-qt-windows.sh")
    endif()
    get_filename_component(prefix ${done} DIRECTORY)
    list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
    if(part MATCHES "^qtbase")
        set(QUORL_QT_WINDOWS_PREFIX ${prefix})
    endif()
endforeach()

# Qt's tools (moc, uic, rcc) are the Linux ones of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(QUORL_GUI ON CACHE BOOL "Build the Qt parts (programs, forms, report engine)")
