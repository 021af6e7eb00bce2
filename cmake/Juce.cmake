# Finds JUCE 8: TOVRIN_JUCE_DIR when given, else the tree that scripts/setup unpacks from Debian's
# juce source package into the user's cache folder, with our patch set (patches/juce) applied.
set (TOVRIN_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree (empty: the one scripts/setup prepares)")

if (TOVRIN_JUCE_DIR)
    set (tovrin_juce_dir "${TOVRIN_JUCE_DIR}")
else()
    if (DEFINED ENV{TOVRIN_CACHE})
        set (tovrin_cache "$ENV{TOVRIN_CACHE}")
    elseif (DEFINED ENV{XDG_CACHE_HOME})
        set (tovrin_cache "$ENV{XDG_CACHE_HOME}/tovrin")
    else()
        set (tovrin_cache "$ENV{HOME}/.cache/tovrin")
    endif()

    file (GLOB tovrin_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/patches/juce/*.patch")
    execute_process (COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/scripts/juce-patch-id"
                     OUTPUT_VARIABLE tovrin_juce_patch_id OUTPUT_STRIP_TRAILING_WHITESPACE
                     COMMAND_ERROR_IS_FATAL ANY)
    if (tovrin_juce_patch_id)
        set (tovrin_juce_dir "${tovrin_cache}/juce-patched")
        set (tovrin_juce_tree_patch_id "")
        if (EXISTS "${tovrin_juce_dir}/.tovrin-patch-id")
            file (READ "${tovrin_juce_dir}/.tovrin-patch-id" tovrin_juce_tree_patch_id LIMIT 64)
            string (STRIP "${tovrin_juce_tree_patch_id}" tovrin_juce_tree_patch_id)
            set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tovrin_juce_dir}/.tovrin-patch-id")
        endif()
        if (NOT tovrin_juce_tree_patch_id STREQUAL tovrin_juce_patch_id)
            message (FATAL_ERROR "The patched JUCE tree does not carry this checkout's patch set: run ./scripts/setup")
        endif()
    else()
        set (tovrin_juce_dir "${tovrin_cache}/juce")
    endif()
endif()

if (NOT EXISTS "${tovrin_juce_dir}/CMakeLists.txt")
    message (FATAL_ERROR "No JUCE tree at ${tovrin_juce_dir}: run ./scripts/setup first")
endif()

file (STRINGS "${tovrin_juce_dir}/CMakeLists.txt" tovrin_juce_project REGEX "^project\\(JUCE VERSION")
string (REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" tovrin_juce_version "${tovrin_juce_project}")
if (NOT tovrin_juce_version MATCHES "^8\\.")
    message (FATAL_ERROR "Tovrin needs JUCE 8, found '${tovrin_juce_version}' at ${tovrin_juce_dir}")
endif()

# A build tree that switches JUCE trees (a new patch set) starts JUCE's own sub-builds afresh: its
# helper tool's nested build refuses a source folder other than the one it was made from.
if (NOT TOVRIN_JUCE_DIR_IN_USE STREQUAL tovrin_juce_dir)
    file (REMOVE_RECURSE "${CMAKE_BINARY_DIR}/juce")
endif()
add_subdirectory ("${tovrin_juce_dir}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
set (TOVRIN_JUCE_DIR_IN_USE "${tovrin_juce_dir}" CACHE INTERNAL "The JUCE tree this build tree uses")
