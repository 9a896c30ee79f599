# The installed SDK: the shared libraries, the public headers under include/quorl/, a CMake package with the
# imported targets Quorl::Core and Quorl::Quorl, quorl.pc, and the Debian packages CPack makes of them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries go to the multiarch folder (lib/x86_64-linux-gnu) where the system has one, whatever the
# prefix, as Debian keeps them; a folder given on the command line other than the plain default stays.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

set(QUORL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorl)
set(QUORL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/quorl)

# The headers a host includes, as <quorl/name.h>. The platform's headers keep their folder below quorl/
# (quorl/rtl/Variant.h) and are included by it, inside the tree and out: "rtl/Variant.h". That spelling is
# why include/quorl is on an installed target's include path too.
set(QUORL_CORE_HEADERS
    package/capi/quorl.h
    ${PROJECT_BINARY_DIR}/package/generated/QuorlVersion.h
    platform/rtl/QuorlExport.h
    platform/rtl/RtlTypes.h
    platform/rtl/Variant.h
    platform/rtl/TStringList.h
    platform/rtl/Streams.h
    platform/rtl/Exceptions.h
    platform/rtl/Hooks.h
    platform/rtl/Component.h
    platform/rtl/GbkText.h
    platform/rtl/DateTime.h
    platform/rtl/Guid.h
    platform/remote/ClientDataSet.h
    platform/remote/Records.h
    platform/remote/RemoteCall.h
    platform/remote/Transport.h
    platform/remote/RemoteErrors.h
    package/PackageFrame.h
    package/uGlobal.h
    package/uComFun.h
    package/uDM.h)
set(QUORL_FORM_HEADERS platform/vcl/Form.h package/dkFormBase.h package/Skins.h)

# A library of the SDK in a runtime component of its own (named after its SONAME, as its Debian package): the
# shared object; its headers, link and imported target in libquorl-dev.
function(quorl_install_library target exportSet component)
    install(TARGETS ${target} EXPORT ${exportSet}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT libquorl-dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libquorl-dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${QUORL_INCLUDE_DIR})
    if(WIN32)
        # The DLL (bin/, its import library in lib/) ships without its symbol table; the build tree keeps the
        # full copy for debugging.
        install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
            COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${component})
    endif()
    foreach(header ${ARGN})
        if(header MATCHES "^platform/([^/]+)/")
            install(FILES ${header} DESTINATION ${QUORL_INCLUDE_DIR}/${CMAKE_MATCH_1} COMPONENT libquorl-dev)
        else()
            install(FILES ${header} DESTINATION ${QUORL_INCLUDE_DIR} COMPONENT libquorl-dev)
        endif()
    endforeach()
    install(EXPORT ${exportSet} NAMESPACE Quorl:: FILE ${exportSet}.cmake DESTINATION ${QUORL_CMAKE_DIR}
        COMPONENT libquorl-dev)
endfunction()

set(QUORL_CORE_COMPONENT libquorlcore${PROJECT_VERSION_MAJOR})
set(QUORL_FORMS_COMPONENT libquorl${PROJECT_VERSION_MAJOR})
quorl_install_library(QuorlCore QuorlCoreTargets ${QUORL_CORE_COMPONENT} ${QUORL_CORE_HEADERS})
set_target_properties(QuorlCore PROPERTIES EXPORT_NAME Core)
if(TARGET Quorl)
    quorl_install_library(Quorl QuorlTargets ${QUORL_FORMS_COMPONENT} ${QUORL_FORM_HEADERS})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuorlConfig.cmake INSTALL_DESTINATION ${QUORL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorlConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorlConfig.cmake ${PROJECT_BINARY_DIR}/QuorlConfigVersion.cmake
    DESTINATION ${QUORL_CMAKE_DIR} COMPONENT libquorl-dev)

# Relocatable: the prefix is found from the file's own folder, so any --prefix works.
file(RELATIVE_PATH QUORL_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorl.pc.in ${PROJECT_BINARY_DIR}/quorl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libquorl-dev)

foreach(program Veltrin Sarnic SarnicWindow Orvane QuorlHost)
    if(TARGET ${program})
        # An installed program finds our library beside it under any prefix.
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
    endif()
endforeach()

# Debian packages, one per library so that a host without Qt pulls in no Qt: libquorlcore0 (libQuorlCore),
# libquorl0 (libQuorl, the forms), libquorl-dev (headers, CMake package, pkg-config file), quorl-programs
# (Veltrin, Sarnic, Orvane, QuorlHost). `cpack` in the build folder makes them all.
set(CPACK_PACKAGE_NAME quorl)
set(CPACK_PACKAGE_VENDOR "Quorl")
set(CPACK_PACKAGE_CONTACT "Quorl <dev@quorl.cn>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quorl: common routines, data module and base forms for host programs")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs bind our own libraries, which the system does not know yet: they come from libquorlcore0.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/package)
# A host built against one release runs with any later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
string(TOUPPER ${QUORL_CORE_COMPONENT} core)
string(TOUPPER ${QUORL_FORMS_COMPONENT} forms)
set(CPACK_DEBIAN_${core}_PACKAGE_NAME ${QUORL_CORE_COMPONENT})
set(CPACK_DEBIAN_${core}_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_${forms}_PACKAGE_NAME ${QUORL_FORMS_COMPONENT})
set(CPACK_DEBIAN_${forms}_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBQUORL-DEV_PACKAGE_NAME libquorl-dev)
set(CPACK_DEBIAN_LIBQUORL-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quorl-programs)
set(CPACK_COMPONENTS_ALL ${QUORL_CORE_COMPONENT} libquorl-dev programs)
set(CPACK_COMPONENT_LIBQUORL-DEV_DEPENDS ${QUORL_CORE_COMPONENT})
if(TARGET Quorl)
    list(APPEND CPACK_COMPONENTS_ALL ${QUORL_FORMS_COMPONENT})
    list(APPEND CPACK_COMPONENT_LIBQUORL-DEV_DEPENDS ${QUORL_FORMS_COMPONENT})
endif()
set(CPACK_COMPONENT_PROGRAMS_DEPENDS ${QUORL_CORE_COMPONENT})
unset(core)
unset(forms)
include(CPack)
