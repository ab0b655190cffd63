# What every release carries: the version header made from project(VERSION),
# the Windows version blocks and linker maps, the library DLLs beside the
# Windows programs, and the install layout the Debian package uses.
include(GNUInstallDirs)

set(VELTRANE_COPYRIGHT "Copyright (c) 2026 The Veltrane developers")
set(VELTRANE_PRODUCT_NAME "Veltrane")
set(VELTRANE_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," VELTRANE_VERSION_COMMAS ${VELTRANE_VERSION_QUAD})
set(VELTRANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VeltraneVersion.h.in
    ${VELTRANE_GENERATED_DIR}/VeltraneVersion.h @ONLY)
include_directories(${VELTRANE_GENERATED_DIR})

# A program or DLL of the Windows release: its version block (file and
# product version, description, product name, copyright), and a linker map in
# build/maps/ that names every archive linked into it, from which the release's
# third-party notices are made. Elsewhere it does nothing.
#   veltrane_release_binary(TARGET DESCRIPTION text [INTERNAL_NAME name] [INCLUDED])
# INCLUDED: the target's own resource script includes the version block, whose
# file comes back in VELTRANE_VERSION_RC; otherwise it joins the target's sources.
function(veltrane_release_binary target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "INCLUDED" "DESCRIPTION;INTERNAL_NAME" "")
    if(NOT WIN32)
        return()
    endif()
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
    target_link_options(${target} PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/maps/${output_name}.map)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VELTRANE_RC_FILE_TYPE VFT_APP)
        set(suffix .exe)
    else()
        set(VELTRANE_RC_FILE_TYPE VFT_DLL)
        set(suffix .dll)
    endif()
    set(VELTRANE_RC_FILE_NAME ${output_name}${suffix})
    set(VELTRANE_RC_DESCRIPTION "${arg_DESCRIPTION}")
    set(VELTRANE_RC_INTERNAL_NAME ${output_name})
    if(arg_INTERNAL_NAME)
        set(VELTRANE_RC_INTERNAL_NAME ${arg_INTERNAL_NAME})
    endif()
    set(VELTRANE_RC_PRODUCT "${VELTRANE_PRODUCT_NAME}")
    set(VELTRANE_RC_COMPANY "The Veltrane developers")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
    if(arg_INCLUDED)
        set(VELTRANE_VERSION_RC ${rc} PARENT_SCOPE)
    else()
        target_sources(${target} PRIVATE ${rc})
        set_source_files_properties(${rc} PROPERTIES
            OBJECT_DEPENDS ${VELTRANE_GENERATED_DIR}/VeltraneVersion.h)
    endif()
endfunction()

# The library DLLs (the LGPL ones, which users may replace) sit beside the
# programs in the build's program folder too, so that the programs and tests
# run there as they do from the release.
if(WIN32 AND VELTRANE_WINDOWS_DEPS)
    file(GLOB VELTRANE_DEPS_DLLS ${VELTRANE_WINDOWS_DEPS}/bin/*.dll)
    file(COPY ${VELTRANE_DEPS_DLLS} DESTINATION ${VELTRANE_PROGRAM_DIR})
endif()

# The installed layout (Linux): the programs in bin, the modules they load in
# a folder of their own, which the programs find from their own folder.
set(VELTRANE_INSTALL_MODULEDIR lib/veltrane CACHE STRING
    "Where the installed modules go, under the install prefix")
file(RELATIVE_PATH VELTRANE_MODULES_FROM_PROGRAM
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VELTRANE_INSTALL_MODULEDIR})
