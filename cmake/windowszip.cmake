# The Windows package: a ZIP with korvelt.exe, a README for Windows users, the licence, the
# manual page rendered as text and a sample batch file for the nightly event, all at its top
# level (a sysop unpacks it into the board's directory or anywhere on the PATH), and the sample
# board. Every text in CR LF, which every Windows editor and cmd.exe expect. `cpack` in the
# Windows build makes it.

set(zip_texts ${PROJECT_BINARY_DIR}/zip)
configure_file(${PROJECT_SOURCE_DIR}/doc/windows/README-Windows.txt
               ${zip_texts}/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${zip_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/doc/windows/nightly.bat ${zip_texts}/nightly.bat
               @ONLY NEWLINE_STYLE CRLF)
set(KORVELT_ZIP_TEXTS ${zip_texts}/README-Windows.txt ${zip_texts}/LICENSE.txt
                      ${zip_texts}/nightly.bat)

# The manual page as plain text with CR LF line ends, which every Windows editor shows.
find_program(KORVELT_GROFF groff)
if(EXISTS ${PROJECT_SOURCE_DIR}/doc/korvelt.1.in AND KORVELT_GROFF)
  configure_file(${PROJECT_SOURCE_DIR}/doc/korvelt.1.in ${PROJECT_BINARY_DIR}/korvelt.1 @ONLY)
  set(manual_text ${PROJECT_BINARY_DIR}/korvelt.txt)
  add_custom_command(
    OUTPUT ${manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${KORVELT_GROFF} -DPAGE=${PROJECT_BINARY_DIR}/korvelt.1
            -DTEXT=${manual_text} -P ${PROJECT_SOURCE_DIR}/cmake/rendermanual.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/korvelt.1 ${PROJECT_SOURCE_DIR}/cmake/rendermanual.cmake
    VERBATIM)
  add_custom_target(korvelt_manual_text ALL DEPENDS ${manual_text})
  list(APPEND KORVELT_ZIP_TEXTS ${manual_text})
endif()

install(TARGETS korvelt RUNTIME DESTINATION .)
install(FILES ${KORVELT_ZIP_TEXTS} DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/board DESTINATION sample)

set(CPACK_PACKAGE_NAME korvelt)
set(CPACK_PACKAGE_VENDOR "The KORVELT developers")
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_FILE_NAME korvelt-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_PACKAGE_FILE_NAME korvelt-windows-x86_64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
