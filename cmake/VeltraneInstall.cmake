# The installed layout on Linux (`cmake --install`, used by
# scripts/package-linux.sh): the programs in bin, the modules in a folder of
# their own (which the programs find from theirs, see SharedModule.h), the
# desktop entry, the icon and the manual pages.
install(TARGETS veltrane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS audiere IMAMgr LIBRARY DESTINATION ${VELTRANE_INSTALL_MODULEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/veltrane.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(VELTRANE_BUILD_UI)
    install(TARGETS veltrane-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The desktop entry offers the window for the MIME types of the table of
    # accepted inputs, which the program itself is built from too.
    set(accepted_inputs ${PROJECT_SOURCE_DIR}/engine/AcceptedInputs.def)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${accepted_inputs})
    file(STRINGS ${accepted_inputs} input_kinds REGEX "^VELTRANE_ACCEPTED_INPUT\\(")
    set(VELTRANE_INPUT_MIME_TYPES "")
    foreach(kind IN LISTS input_kinds)
        if(NOT kind MATCHES "^VELTRANE_ACCEPTED_INPUT\\(\"[^\"]*\", *\"[^\"]*\", *\"([^\"]*)\"\\)$")
            message(FATAL_ERROR "${accepted_inputs}: cannot read the line: ${kind}")
        endif()
        string(REGEX MATCHALL "[^ ]+" types "${CMAKE_MATCH_1}")
        foreach(type IN LISTS types)
            string(APPEND VELTRANE_INPUT_MIME_TYPES "${type};")
        endforeach()
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/ui/veltrane-gui.desktop.in
        ${CMAKE_BINARY_DIR}/veltrane-gui.desktop @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/veltrane-gui.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/veltrane-gui.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/veltrane-gui.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
