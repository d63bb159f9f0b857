# The demo: a library that makes a self-contained sandbox (catalogue, packages, scripts, pictures, a local
# web server) and fw-demo, which runs the real application on one. The end-to-end tests link the library.
pkg_check_modules(FW_DEMO_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

file(GLOB FW_DEMO_SANDBOX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/sandbox/*.cpp
    ${CMAKE_SOURCE_DIR}/demo/sandbox/*.h)
add_library(fernwick_demo_sandbox STATIC ${FW_DEMO_SANDBOX_SOURCES})
target_link_libraries(fernwick_demo_sandbox PUBLIC fernwick_core PRIVATE PkgConfig::FW_DEMO_HTTPLIB fw_strict)
# The demo's own folders are included from the source root; it sits beside the application, not in it.
target_include_directories(fernwick_demo_sandbox PUBLIC ${CMAKE_SOURCE_DIR})
# The sandbox copies the stand-in installer and registry tool from the source tree.
target_compile_definitions(fernwick_demo_sandbox PRIVATE FW_DEMO_STANDINS_DIR="${CMAKE_SOURCE_DIR}/demo/standins")

add_executable(fw-demo ${CMAKE_SOURCE_DIR}/demo/launcher/DemoLauncher.cpp)
target_link_libraries(fw-demo PRIVATE fernwick_demo_sandbox fw_strict)
# Beside fernwick-manager, which it runs unless told otherwise.
set_target_properties(fw-demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# fw-send-command sends a command to the running application on the session bus, as the plug-ins do.
add_executable(fw-send-command ${CMAKE_SOURCE_DIR}/demo/sender/SendCommand.cpp)
target_link_libraries(fw-send-command PRIVATE fernwick_core fw_strict)
target_include_directories(fw-send-command PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(fw-send-command PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
