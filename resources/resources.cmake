# Embedded resources. Every file is made at build time or kept as source in resources/.
# qx_binary_data holds them as BinaryData:: arrays.
#
# The code names each resource BinaryData::<identifier> (with <identifier>Size). Every resource is
# staged in the build tree as "<identifier>.res"; juce_add_binary_data turns that file name into
# the array <identifier>_res, and the generated header BinaryData.h adds <identifier> and
# <identifier>Size as aliases of it. (Staging a file under the bare identifier does not work for
# names of the form temp_binary_data_<n>: juceaide's generated sources use those same names for
# their own internal arrays.) To add a resource, add one line in the list below with one of the
# three helpers; each appends the staged file to QX_RESOURCE_FILES.
#
#   qx_resource_png_from_svg(<identifier> <svg source> <width> <height>)  rendered to PNG
#   qx_resource_copy(<identifier> <file>)                                  embedded as it is
#   qx_resource_system_file(<identifier> <file name> <package> <dir>...)   an installed file, found
#                                                                          in one of the dirs

set(QX_RESOURCE_STAGE_DIR "${CMAKE_BINARY_DIR}/qx_resources")
set(QX_RESOURCES_RECIPE "${CMAKE_CURRENT_LIST_FILE}") # a change of the recipe renders again
file(MAKE_DIRECTORY "${QX_RESOURCE_STAGE_DIR}")
set(QX_RESOURCE_FILES "")
set(QX_RESOURCE_IDENTIFIERS "")

find_program(QX_RSVG_CONVERT rsvg-convert)
if(NOT QX_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found: install Debian's librsvg2-bin (scripts/setup.sh)")
endif()
# Debian's ImageMagick 6 under its own name.
find_program(QX_IMAGEMAGICK_CONVERT NAMES convert-im6.q16 convert-im6)
if(NOT QX_IMAGEMAGICK_CONVERT)
    message(FATAL_ERROR "convert-im6.q16 not found: install Debian's imagemagick (scripts/setup.sh)")
endif()

function(qx_resource_png_from_svg identifier svg width height)
    # juce_add_binary_data wants its files to exist when CMake configures, so the picture is
    # rendered then; editing the SVG makes the next build configure (and render) again.
    # rsvg-convert (through cairo) writes an opaque picture without its alpha channel, so
    # ImageMagick then stores every picture as 8-bit RGBA (PNG32), without time stamps.
    set(staged "${QX_RESOURCE_STAGE_DIR}/${identifier}.res")
    set(rendered "${QX_RESOURCE_STAGE_DIR}/${identifier}.rendered.png")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${svg}")
    if(NOT EXISTS "${staged}" OR "${svg}" IS_NEWER_THAN "${staged}"
       OR "${QX_RESOURCES_RECIPE}" IS_NEWER_THAN "${staged}")
        execute_process(
            COMMAND "${QX_RSVG_CONVERT}" --format png --width ${width} --height ${height}
                    --output "${rendered}" "${svg}"
            RESULT_VARIABLE result
            ERROR_VARIABLE errors)
        if(result EQUAL 0)
            execute_process(
                COMMAND "${QX_IMAGEMAGICK_CONVERT}" "${rendered}"
                        -define png:exclude-chunks=date,time "PNG32:${staged}"
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
        endif()
        file(REMOVE "${rendered}")
        if(NOT result EQUAL 0)
            file(REMOVE "${staged}")
            message(FATAL_ERROR "Rendering ${identifier} from ${svg} failed: ${errors}")
        endif()
    endif()
    set(QX_RESOURCE_FILES ${QX_RESOURCE_FILES} "${staged}" PARENT_SCOPE)
    set(QX_RESOURCE_IDENTIFIERS ${QX_RESOURCE_IDENTIFIERS} ${identifier} PARENT_SCOPE)
endfunction()

function(qx_resource_copy identifier source)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Resource ${identifier}: ${source} does not exist")
    endif()
    set(staged "${QX_RESOURCE_STAGE_DIR}/${identifier}.res")
    configure_file("${source}" "${staged}" COPYONLY)
    set(QX_RESOURCE_FILES ${QX_RESOURCE_FILES} "${staged}" PARENT_SCOPE)
    set(QX_RESOURCE_IDENTIFIERS ${QX_RESOURCE_IDENTIFIERS} ${identifier} PARENT_SCOPE)
endfunction()

function(qx_resource_system_file identifier file_name package)
    set(cache_var "QX_RESOURCE_SOURCE_${identifier}")
    find_file(${cache_var} NAMES "${file_name}" PATHS ${ARGN} NO_DEFAULT_PATH)
    if(NOT ${cache_var})
        message(FATAL_ERROR
            "Resource ${identifier}: ${file_name} not found in ${ARGN}. "
            "Install Debian's ${package} (scripts/setup.sh).")
    endif()
    qx_resource_copy(${identifier} "${${cache_var}}")
    set(QX_RESOURCE_FILES ${QX_RESOURCE_FILES} PARENT_SCOPE)
    set(QX_RESOURCE_IDENTIFIERS ${QX_RESOURCE_IDENTIFIERS} PARENT_SCOPE)
endfunction()

set(QX_PICTURES_DIR "${CMAKE_SOURCE_DIR}/resources/pictures")
set(QX_ROBOTO_DIRS /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF /usr/share/fonts/truetype/roboto/unhinted)
set(QX_OPEN_SANS_DIRS /usr/share/fonts/truetype/open-sans)

# Check box off / on, help button normal / mouse over, product-name strip, knob drawing.
qx_resource_png_from_svg(temp_binary_data_1 "${QX_PICTURES_DIR}/checkbox-on.svg" 20 20)
qx_resource_png_from_svg(temp_binary_data_2 "${QX_PICTURES_DIR}/checkbox-off.svg" 20 20)
qx_resource_png_from_svg(temp_binary_data_5 "${QX_PICTURES_DIR}/help-normal.svg" 20 20)
qx_resource_png_from_svg(temp_binary_data_6 "${QX_PICTURES_DIR}/help-hover.svg" 20 20)
qx_resource_copy(temp_binary_data_7 "${QX_PICTURES_DIR}/knob.svg")
qx_resource_png_from_svg(temp_binary_data_10 "${QX_PICTURES_DIR}/plugname.svg" 176 14)

# Fonts: "Font-Bold" and "Font-Regular" are served by the packaged Roboto Bold and Regular;
# "OpenSans-ExtraBold"; "Roboto-Bold" (also the spectrum display's font).
qx_resource_system_file(temp_binary_data_3 Roboto-Bold.ttf fonts-roboto-unhinted ${QX_ROBOTO_DIRS})
qx_resource_system_file(temp_binary_data_4 Roboto-Regular.ttf fonts-roboto-unhinted ${QX_ROBOTO_DIRS})
qx_resource_system_file(temp_binary_data_8 OpenSans-ExtraBold.ttf fonts-open-sans ${QX_OPEN_SANS_DIRS})
qx_resource_system_file(temp_binary_data_11 Roboto-Bold.ttf fonts-roboto-unhinted ${QX_ROBOTO_DIRS})

# Editor background; the user manual (a PDF typeset from resources/manual/manual.ms, with the
# editor's picture docs/editor.png, which scripts/screenshot-editor.sh keeps current).
qx_resource_png_from_svg(temp_binary_data_0 "${CMAKE_SOURCE_DIR}/resources/background/background.svg" 464 464)
include(${CMAKE_SOURCE_DIR}/resources/manual/manual.cmake)
qx_resource_pdf_from_groff(temp_binary_data_9 "${CMAKE_SOURCE_DIR}/resources/manual/manual.ms"
    "${CMAKE_SOURCE_DIR}/docs/editor.png")

# ---- end of the resource list ----

juce_add_binary_data(qx_binary_data
    NAMESPACE BinaryData
    HEADER_NAME QxBinaryDataArrays.h
    SOURCES ${QX_RESOURCE_FILES})

set(qx_aliases "")
foreach(identifier IN LISTS QX_RESOURCE_IDENTIFIERS)
    string(APPEND qx_aliases
        "    inline const char* const& ${identifier} = ${identifier}_res;\n"
        "    constexpr int ${identifier}Size = ${identifier}_resSize;\n")
endforeach()
set(QX_RESOURCE_INCLUDE_DIR "${CMAKE_BINARY_DIR}/qx_resources_include")
file(CONFIGURE OUTPUT "${QX_RESOURCE_INCLUDE_DIR}/BinaryData.h" CONTENT
"// Generated by resources/resources.cmake: the embedded resources under their code names.
#pragma once
#include \"QxBinaryDataArrays.h\"

namespace BinaryData
{
${qx_aliases}}
" @ONLY)
# Ahead of juceaide's own folder, which may still hold a BinaryData.h of an older configuration.
target_include_directories(qx_binary_data BEFORE INTERFACE "${QX_RESOURCE_INCLUDE_DIR}")
file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_qx_binary_data/JuceLibraryCode/BinaryData.h")
