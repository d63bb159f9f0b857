# fw-polkit-check-install: one privileged install through the engine, for scripts/polkit-check. It is built
# in the same tree as the package that the check installs, so that the privileged helper it starts through
# pkexec is the one at the path that this build fixed.
add_executable(fw-polkit-check-install ${CMAKE_SOURCE_DIR}/demo/polkitcheck/PolkitCheckInstall.cpp)
target_link_libraries(fw-polkit-check-install PRIVATE fernwick_core fw_strict)
target_include_directories(fw-polkit-check-install PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(fw-polkit-check-install PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
