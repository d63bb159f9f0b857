# What the desktop sees of the application: its entry in the menus, its AppStream description for the
# software centres and its icon in the icon theme's sizes, together with the install rule of the program
# itself. The PNG icons are rendered from the one SVG at build time by fw-render-icon, a small program of
# ours, so that no picture is kept twice by hand.
include(GNUInstallDirs)

set(FW_APPLICATION_ID "com.tandrel.FernwickManager")
set(FW_RELEASE_DATE "" CACHE STRING
    "Date of FW_BUNDLE_VERSION's release in the metainfo (YYYY-MM-DD; empty: the build's day, or SOURCE_DATE_EPOCH's)")
if(FW_RELEASE_DATE)
    set(FW_METAINFO_RELEASE_DATE "${FW_RELEASE_DATE}")
else()
    string(TIMESTAMP FW_METAINFO_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
if(NOT FW_METAINFO_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "FW_RELEASE_DATE must read YYYY-MM-DD, not '${FW_METAINFO_RELEASE_DATE}'")
endif()

set(FW_DESKTOP_BINARY_DIR ${CMAKE_BINARY_DIR}/desktop)
set(FW_DESKTOP_ENTRY ${FW_DESKTOP_BINARY_DIR}/${FW_APPLICATION_ID}.desktop)
set(FW_METAINFO ${FW_DESKTOP_BINARY_DIR}/${FW_APPLICATION_ID}.metainfo.xml)
set(FW_ICON_SVG ${CMAKE_SOURCE_DIR}/desktop/${FW_APPLICATION_ID}.svg)
configure_file(${CMAKE_SOURCE_DIR}/desktop/${FW_APPLICATION_ID}.desktop ${FW_DESKTOP_ENTRY} COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/desktop/${FW_APPLICATION_ID}.metainfo.xml.in ${FW_METAINFO} @ONLY)

add_executable(fw-render-icon ${CMAKE_SOURCE_DIR}/desktop/RenderIcon.cpp)
target_link_libraries(fw-render-icon PRIVATE Qt6::Gui Qt6::Svg fw_strict)
set_target_properties(fw-render-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FW_DESKTOP_BINARY_DIR} AUTOMOC OFF)

set(FW_ICON_SIZES 16 24 32 48 64 128 256 512)
set(FW_ICON_THEME_DIR ${FW_DESKTOP_BINARY_DIR}/icons/hicolor)
set(fw_icon_pngs "")
set(fw_icon_arguments "")
set(fw_icon_dirs "")
foreach(size IN LISTS FW_ICON_SIZES)
    set(dir ${FW_ICON_THEME_DIR}/${size}x${size}/apps)
    list(APPEND fw_icon_dirs ${dir})
    list(APPEND fw_icon_pngs ${dir}/${FW_APPLICATION_ID}.png)
    list(APPEND fw_icon_arguments ${size} ${dir}/${FW_APPLICATION_ID}.png)
endforeach()
add_custom_command(OUTPUT ${fw_icon_pngs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fw_icon_dirs}
    COMMAND fw-render-icon ${FW_ICON_SVG} ${fw_icon_arguments}
    DEPENDS fw-render-icon ${FW_ICON_SVG}
    COMMENT "Rendering the application icon"
    VERBATIM)
add_custom_target(fw-application-icons ALL DEPENDS ${fw_icon_pngs})

install(TARGETS fernwick-manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${FW_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${FW_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS FW_ICON_SIZES)
    install(FILES ${FW_ICON_THEME_DIR}/${size}x${size}/apps/${FW_APPLICATION_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${FW_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
