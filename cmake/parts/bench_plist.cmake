# libplist's bare parse, the yardstick of bench/compare_catalogue.
if(FW_BENCH)
    add_executable(plist_bare_parse ${CMAKE_SOURCE_DIR}/bench/plist_bare_parse.c)
    target_compile_options(plist_bare_parse PRIVATE -Wall -Wextra -Werror)
    target_link_libraries(plist_bare_parse PRIVATE PkgConfig::PLIST)
    set_target_properties(plist_bare_parse PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
