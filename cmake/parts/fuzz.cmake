# A fuzzing build (FW_FUZZ=ON, clang): the library carries libFuzzer's coverage instrumentation and the
# address and undefined-behaviour sanitizers, so that the targets in fuzz/ see and check all of our code,
# not only their own file.
if(FW_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "FW_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    set(FW_FUZZ_SANITIZERS address,undefined)
    foreach(layer IN LISTS FW_CORE_LAYERS)
        target_compile_options(fw_${layer} PRIVATE -fsanitize=fuzzer-no-link,${FW_FUZZ_SANITIZERS}
            -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    endforeach()
    target_link_options(fernwick_core INTERFACE -fsanitize=${FW_FUZZ_SANITIZERS})
endif()
