# The rows preview: install rows in a window of their own, for the README's picture of the rows.
add_executable(fw-rows-preview demo/preview/RowsPreview.cpp)
target_link_libraries(fw-rows-preview PRIVATE fernwick fw_strict)
target_compile_definitions(fw-rows-preview PRIVATE FW_PREVIEW_DIR="${CMAKE_SOURCE_DIR}/demo/preview")
