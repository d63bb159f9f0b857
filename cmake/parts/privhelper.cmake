# The privileged helper that the polkit backend of platform::Authorization starts through pkexec, and the
# polkit action that covers it. The helper's tool paths are fixed here, at build time: it never takes a
# tool path from the unprivileged application.
include(GNUInstallDirs)

set(FW_PKEXEC "/usr/bin/pkexec" CACHE STRING "pkexec, which starts the privileged helper")
set(FW_HELPER_WORK_DIR "/var/tmp" CACHE STRING "Where the privileged helper makes its root-only copy folders")
set(FW_HELPER_MAX_COPY_SIZE "4294967296" CACHE STRING
    "Largest file in bytes that the privileged helper copies and runs (4 GiB)")
if(NOT FW_HELPER_MAX_COPY_SIZE MATCHES "^[0-9]+$")
    message(FATAL_ERROR "FW_HELPER_MAX_COPY_SIZE must be a number of bytes, not '${FW_HELPER_MAX_COPY_SIZE}'")
endif()
set(FW_AUTHORIZATION_HELPER_PATH "${CMAKE_INSTALL_FULL_LIBEXECDIR}/fernwick-authorization-helper")

configure_file(${CMAKE_SOURCE_DIR}/privhelper/AuthorizationConfig.h.in
    ${CMAKE_BINARY_DIR}/generated/AuthorizationConfig.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/privhelper/com.tandrel.fernwick-manager.policy.in
    ${CMAKE_BINARY_DIR}/privhelper/com.tandrel.fernwick-manager.policy @ONLY)

# The helper links no Qt: besides its own source it builds only the plain C++ of platform/ that it shares
# with the application: the spawning code and the move into the Trash.
function(fw_add_authorization_helper target installer_tool shell)
    add_executable(${target} ${CMAKE_SOURCE_DIR}/privhelper/fernwick-authorization-helper.cpp
        ${CMAKE_SOURCE_DIR}/platform/ChildProcess.cpp ${CMAKE_SOURCE_DIR}/platform/PrivilegedTrashMove.cpp)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE
        FW_HELPER_INSTALLER_TOOL="${installer_tool}" FW_HELPER_SHELL="${shell}"
        FW_HELPER_WORK_DIR="${FW_HELPER_WORK_DIR}" FW_HELPER_MAX_COPY_SIZE=${FW_HELPER_MAX_COPY_SIZE}ULL)
    target_link_libraries(${target} PRIVATE fw_strict)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/privhelper AUTOMOC OFF)
endfunction()

fw_add_authorization_helper(fernwick-authorization-helper "${FW_INSTALLER_TOOL}" "${FW_SHELL}")
install(TARGETS fernwick-authorization-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
install(FILES ${CMAKE_BINARY_DIR}/privhelper/com.tandrel.fernwick-manager.policy
    DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

if(FW_TESTS)
    # The same helper built around the stand-in installer, for the tests that start it directly. Never
    # installed. Only this build passes the stand-in's sandbox settings on to its tools and lets the tests
    # lower the copy limit (FERNWICK_HELPER_COPY_LIMIT).
    fw_add_authorization_helper(fw-test-authorization-helper "${CMAKE_SOURCE_DIR}/demo/standins/installer"
        "${FW_SHELL}")
    target_compile_definitions(fw-test-authorization-helper PRIVATE FW_HELPER_FOR_TESTS)
endif()

# The engine and platform tests start the helpers, so building a test program builds them first. The test
# programs are made after this file has been read; the call is deferred until they exist.
function(fw_authorization_helper_test_dependencies)
    foreach(tests IN ITEMS fw_tests_engine fw_tests_platform)
        if(TARGET ${tests} AND TARGET fw-test-authorization-helper)
            add_dependencies(${tests} fw-test-authorization-helper fernwick-authorization-helper)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL fw_authorization_helper_test_dependencies)
