# The hardening that Debian builds its packages with, for every target of the build: position-independent
# executables, a stack protector, read-only relocations resolved at start-up (RELRO with BIND_NOW), and the
# checked variants of the C library's string and buffer functions (_FORTIFY_SOURCE=2).
#
# _FORTIFY_SOURCE needs optimisation (without it glibc warns, and the warning is an error here), so it is set
# only in the optimised configurations; and it is left out of sanitizer and fuzzing builds, whose
# interceptors stand in for the same functions and report more than the checked variants do.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE fw_pie_message LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(FATAL_ERROR "The compiler cannot link position-independent executables: ${fw_pie_message}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)

if(FW_SANITIZE OR FW_FUZZ)
    set(FW_FORTIFY OFF)
else()
    set(FW_FORTIFY ON)
endif()
if(FW_FORTIFY)
    # Some compilers define it already; the one given here wins without a redefinition warning.
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
