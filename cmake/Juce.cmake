# Finds JUCE 8: TOVRIN_JUCE_DIR when given, else the tree that scripts/setup unpacks from Debian's
# juce source package into the user's cache folder. JUCE is never part of this repository.
set (TOVRIN_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree")

if (NOT TOVRIN_JUCE_DIR)
    if (DEFINED ENV{TOVRIN_CACHE})
        set (tovrin_cache "$ENV{TOVRIN_CACHE}")
    elseif (DEFINED ENV{XDG_CACHE_HOME})
        set (tovrin_cache "$ENV{XDG_CACHE_HOME}/tovrin")
    else()
        set (tovrin_cache "$ENV{HOME}/.cache/tovrin")
    endif()
    set (TOVRIN_JUCE_DIR "${tovrin_cache}/juce" CACHE PATH "A JUCE 8 source tree" FORCE)
endif()

if (NOT EXISTS "${TOVRIN_JUCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR "No JUCE tree at ${TOVRIN_JUCE_DIR}: run ./scripts/setup first")
endif()

file (STRINGS "${TOVRIN_JUCE_DIR}/CMakeLists.txt" tovrin_juce_project REGEX "^project\\(JUCE VERSION")
string (REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" tovrin_juce_version "${tovrin_juce_project}")
if (NOT tovrin_juce_version MATCHES "^8\\.")
    message (FATAL_ERROR "Tovrin needs JUCE 8, found '${tovrin_juce_version}' at ${TOVRIN_JUCE_DIR}")
endif()

add_subdirectory ("${TOVRIN_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
