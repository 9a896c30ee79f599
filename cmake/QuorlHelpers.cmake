# Shared build helpers: warnings, libraries made of a folder's sources, one test program per test file.

# The include root of the platform libraries: "rtl/Files.h", "report/PreparedReport.h".
set(QUORL_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform)

function(quorl_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        # GCC 12 reports std::string appends as overlapping copies at -O3 (a known false positive).
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()

# Operating-system seams are one file per platform: FooPosix.cpp / FooWin32.cpp (tests: foo_posix.cpp /
# foo_win32.cpp); where the window system is the seam, FooXcb.cpp is the Linux side. Drops from <list> the
# files of the platforms this build is not for.
function(quorl_platform_files list)
    if(WIN32)
        list(FILTER ${list} EXCLUDE REGEX "(Posix|_posix|Xcb)\\.cpp$")
    else()
        list(FILTER ${list} EXCLUDE REGEX "(Win32|_win32)\\.cpp$")
    endif()
    set(${list} ${${list}} PARENT_SCOPE)
endfunction()

# quorl_add_library(<name> [STATIC|SHARED] [NOQT] [LINK libs...])   NOQT: no moc/uic/rcc passes
# Takes every *.cpp and *.ui directly in the calling folder (not tests/).
function(quorl_add_library name)
    cmake_parse_arguments(ARG "STATIC;SHARED;NOQT" "" "LINK" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    quorl_platform_files(sources)
    if(ARG_SHARED)
        add_library(${name} SHARED ${sources})
    else()
        add_library(${name} STATIC ${sources})
    endif()
    # Platform headers are included by their folder ("rtl/Files.h"), as the installed ones are.
    cmake_path(IS_PREFIX QUORL_PLATFORM_DIR ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE in_platform)
    if(in_platform)
        target_include_directories(${name} PUBLIC ${QUORL_PLATFORM_DIR})
    else()
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    quorl_warnings(${name})
    if(ARG_NOQT)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
endfunction()

# quorl_add_tests(<prefix> [QT] LINK libs... [WIN32_SKIP stems...] [FIXTURE name])
# QT: main() creates a QApplication; WIN32_SKIP: test files written against POSIX calls, left out of Windows
# builds; FIXTURE: a CTest fixture every case needs (its setup runs first, its cleanup after the last).
# Every tests/*.cpp of the calling folder becomes its own test program <prefix>_<file>, so a test file
# under construction never blocks the others. GUI tests run on Qt's offscreen platform.
function(quorl_add_tests prefix)
    if(NOT QUORL_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "QT" "FIXTURE" "LINK;WIN32_SKIP" ${ARGN})
    if(ARG_QT)
        set(main quorl_qt_test_main)
    else()
        set(main quorl_test_main)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    quorl_platform_files(tests)
    foreach(src ${tests})
        get_filename_component(stem ${src} NAME_WE)
        if(WIN32 AND stem IN_LIST ARG_WIN32_SKIP)
            continue()
        endif()
        set(exe ${prefix}_${stem})
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock ${main})
        target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        quorl_warnings(${exe})
        if(NOT ARG_QT)
            set_target_properties(${exe} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        endif()
        quorl_discover_tests(${exe} FIXTURE "${ARG_FIXTURE}")
    endforeach()
endfunction()

# Registers the cases of one test program with CTest. A Windows cross-build runs each program once under
# Wine instead (a Wine start per case would cost seconds each); the source tree is its drive Z:.
function(quorl_discover_tests exe)
    cmake_parse_arguments(ARG "" "FIXTURE" "" ${ARGN})
    if(WIN32 AND CMAKE_CROSSCOMPILING)
        add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${exe} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
            ENVIRONMENT "QUORL_SOURCE_DIR=Z:${PROJECT_SOURCE_DIR}")
        return()
    endif()
    set(fixture)
    if(ARG_FIXTURE)
        set(fixture FIXTURES_REQUIRED ${ARG_FIXTURE})
    endif()
    gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ${fixture} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# quorl_link_fontconfig(<target> [<definition>]): where the toolkit draws through fontconfig (Linux), the
# target links it and, with a definition, is compiled with <definition>=1 to know it may call it.
function(quorl_link_fontconfig target)
    if(UNIX AND NOT APPLE)
        find_package(Fontconfig REQUIRED)
        target_link_libraries(${target} PRIVATE Fontconfig::Fontconfig)
        if(ARGC GREATER 1)
            target_compile_definitions(${target} PRIVATE ${ARGV1}=1)
        endif()
    endif()
endfunction()
