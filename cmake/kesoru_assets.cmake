# Assets made at build time and embedded as resources under ":/assets/": the Roboto fonts of
# the system's fonts-roboto package, and the user manual and application icon drawn by our
# asset generator from sources kept in the repository. Nothing binary is committed.

set(KESORU_ROBOTO_DIRS
    /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
    /usr/share/fonts/truetype/roboto/unhinted
    /usr/share/fonts/truetype/roboto/hinted
    /usr/share/fonts/truetype/roboto)
set(KESORU_FONT_FILES)
foreach(style Regular Medium Bold Black)
    find_file(KESORU_ROBOTO_${style} Roboto-${style}.ttf PATHS ${KESORU_ROBOTO_DIRS} NO_DEFAULT_PATH)
    if(NOT KESORU_ROBOTO_${style})
        message(FATAL_ERROR "Roboto-${style}.ttf not found: install the fonts-roboto package")
    endif()
    set_source_files_properties(${KESORU_ROBOTO_${style}} PROPERTIES QT_RESOURCE_ALIAS Roboto-${style}.ttf)
    list(APPEND KESORU_FONT_FILES ${KESORU_ROBOTO_${style}})
endforeach()
qt_add_resources(kesoru_core kesoru_fonts PREFIX "/assets/fonts" FILES ${KESORU_FONT_FILES})

add_executable(kesoru_asset_generator
    ${PROJECT_SOURCE_DIR}/tools/asset_generator/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/theme/kesoru_mark.cpp)
target_include_directories(kesoru_asset_generator PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kesoru_asset_generator PRIVATE Qt6::Gui)

set(KESORU_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
set(KESORU_MANUAL_SOURCE ${PROJECT_SOURCE_DIR}/assets/manuel/manuel_kesoru.md)
set(KESORU_MANUAL_PDF ${KESORU_ASSETS_DIR}/manuel/manuel_kesoru.pdf)
set(KESORU_APP_ICON ${KESORU_ASSETS_DIR}/icon/app_icon.png)

add_custom_command(OUTPUT ${KESORU_MANUAL_PDF}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESORU_ASSETS_DIR}/manuel
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:kesoru_asset_generator> manual ${KESORU_MANUAL_SOURCE} ${KESORU_MANUAL_PDF} ${KESORU_FONT_FILES}
    DEPENDS kesoru_asset_generator ${KESORU_MANUAL_SOURCE}
    COMMENT "Generating the user manual"
    VERBATIM)
add_custom_command(OUTPUT ${KESORU_APP_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESORU_ASSETS_DIR}/icon
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:kesoru_asset_generator> icon ${KESORU_APP_ICON} 512
    DEPENDS kesoru_asset_generator
    COMMENT "Generating the application icon"
    VERBATIM)

qt_add_resources(kesoru_core kesoru_assets PREFIX "/assets" BASE ${KESORU_ASSETS_DIR}
    FILES ${KESORU_MANUAL_PDF} ${KESORU_APP_ICON})

# Google's Material Icons font of the system's fonts-material-design-icons-iconfont package: the
# home menu names its icons by their ligatures.
find_file(KESORU_MATERIAL_ICONS MaterialIcons-Regular.ttf
    PATHS /usr/share/fonts/truetype/material-design-icons-iconfont NO_DEFAULT_PATH)
if(NOT KESORU_MATERIAL_ICONS)
    message(FATAL_ERROR "MaterialIcons-Regular.ttf not found: install the fonts-material-design-icons-iconfont package")
endif()
set_source_files_properties(${KESORU_MATERIAL_ICONS} PROPERTIES QT_RESOURCE_ALIAS MaterialIcons-Regular.ttf)
qt_add_resources(kesoru_ui kesoru_icon_font PREFIX "/assets/fonts" FILES ${KESORU_MATERIAL_ICONS})

# The face-embedding model is downloaded by scripts/fetch-face-model.sh into the user's cache and
# never committed; without it, everything but face recognition works.
set(KESORU_FACE_MODEL_SOURCE "$ENV{HOME}/.cache/kesoru/models/mobilefacenet.tflite")
set(KESORU_FACE_MODEL "${KESORU_ASSETS_DIR}/models/mobilefacenet.tflite" CACHE INTERNAL "")
if(EXISTS "${KESORU_FACE_MODEL_SOURCE}")
    configure_file("${KESORU_FACE_MODEL_SOURCE}" "${KESORU_FACE_MODEL}" COPYONLY)
else()
    message(STATUS "Face model absent (${KESORU_FACE_MODEL_SOURCE}): face recognition will be unavailable")
endif()
