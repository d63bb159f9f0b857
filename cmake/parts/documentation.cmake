# The documentation that the package installs: the manual pages of the two programs, and the changelog and
# the machine-readable copyright file in /usr/share/doc/fernwick-manager. Manual pages and the changelog
# are installed compressed by gzip -9n: the strongest compression, and neither the file's name nor its time
# inside, so that two builds of the same sources give the same files.
include(GNUInstallDirs)
find_program(FW_GZIP gzip REQUIRED)

set(FW_PACKAGING_SOURCE_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(FW_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)
set(FW_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/fernwick-manager)

# The latest entry of the changelog gives the version it describes (which the package must carry) and the
# date of the manual pages.
file(STRINGS ${FW_PACKAGING_SOURCE_DIR}/changelog fw_changelog_head LIMIT_COUNT 1 REGEX "^fernwick-manager \\(")
file(STRINGS ${FW_PACKAGING_SOURCE_DIR}/changelog fw_changelog_trailer LIMIT_COUNT 1 REGEX "^ -- ")
if(NOT fw_changelog_head MATCHES "^fernwick-manager \\(([^)]+)\\)")
    message(FATAL_ERROR "packaging/changelog does not begin with an entry of fernwick-manager")
endif()
set(FW_CHANGELOG_VERSION "${CMAKE_MATCH_1}")
if(NOT fw_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], +([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "the latest entry of packaging/changelog has no date of the form 'Sat, 19 Dec 2026'")
endif()
set(fw_day "${CMAKE_MATCH_1}")
set(fw_year "${CMAKE_MATCH_3}")
set(fw_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND fw_months "${CMAKE_MATCH_2}" fw_month)
if(fw_month LESS 0)
    message(FATAL_ERROR "the latest entry of packaging/changelog names no month: '${CMAKE_MATCH_2}'")
endif()
math(EXPR fw_month "${fw_month} + 1")
foreach(part IN ITEMS fw_day fw_month)
    string(LENGTH "${${part}}" length)
    if(length LESS 2)
        set(${part} "0${${part}}")
    endif()
endforeach()
set(FW_MANUAL_DATE "${fw_year}-${fw_month}-${fw_day}")

# SOURCE is copied to the build's packaging folder as NAME and compressed there into NAME.gz.
function(fw_compressed_document source name)
    set(output ${FW_PACKAGING_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${FW_PACKAGING_BINARY_DIR}/${name}
        COMMAND ${FW_GZIP} -9nf ${FW_PACKAGING_BINARY_DIR}/${name}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY FW_COMPRESSED_DOCUMENTS ${output})
endfunction()

# The manual pages name the helper's and the policy's paths, which privhelper.cmake sets; they are filled
# in once every fragment has been read.
function(fw_documentation)
    set(FW_MANUAL_POLICY_PATH
        "${CMAKE_INSTALL_FULL_DATADIR}/polkit-1/actions/com.tandrel.fernwick-manager.policy")
    set(pages ${FW_PACKAGING_BINARY_DIR}/pages)
    configure_file(${FW_PACKAGING_SOURCE_DIR}/fernwick-manager.1.in ${pages}/fernwick-manager.1 @ONLY)
    configure_file(${FW_PACKAGING_SOURCE_DIR}/fernwick-authorization-helper.8.in
        ${pages}/fernwick-authorization-helper.8 @ONLY)
    configure_file(${FW_PACKAGING_SOURCE_DIR}/copyright.in ${FW_PACKAGING_BINARY_DIR}/copyright @ONLY)

    fw_compressed_document(${pages}/fernwick-manager.1 fernwick-manager.1)
    fw_compressed_document(${pages}/fernwick-authorization-helper.8 fernwick-authorization-helper.8)
    fw_compressed_document(${FW_PACKAGING_SOURCE_DIR}/changelog changelog)
    get_property(documents GLOBAL PROPERTY FW_COMPRESSED_DOCUMENTS)
    add_custom_target(fw-documentation ALL DEPENDS ${documents})

    install(FILES ${FW_PACKAGING_BINARY_DIR}/fernwick-manager.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${FW_PACKAGING_BINARY_DIR}/fernwick-authorization-helper.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
    install(FILES ${FW_PACKAGING_BINARY_DIR}/changelog.gz ${FW_PACKAGING_BINARY_DIR}/copyright
        DESTINATION ${FW_PACKAGE_DOC_DIR})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL fw_documentation)
