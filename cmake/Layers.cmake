# Our code as layers: each folder of src/ is a static library that links only the layers below it,
# and sees only their headers. A folder's include root is a folder of its own in the build tree
# holding just a link to it (layers/<name>/<name> -> src/<name>), so `#include "editor/..."`
# written in a lower layer finds no file and the build stops there.
#
# JUCE compiles once, in the plug-in's shared-code target (Tovrin); tovrin_juce hands every layer
# that target's headers and definitions, so our code sees JUCE exactly as the plug-in's modules do.

add_library (tovrin_juce INTERFACE)
target_include_directories (tovrin_juce INTERFACE $<TARGET_PROPERTY:Tovrin,INCLUDE_DIRECTORIES>)
target_compile_definitions (tovrin_juce INTERFACE $<TARGET_PROPERTY:Tovrin,COMPILE_DEFINITIONS>)
target_link_libraries (tovrin_juce INTERFACE Tovrin)

# tovrin_add_layer (<folder> [<lower layer>...]) makes tovrin_<folder> from src/<folder>/*.
function (tovrin_add_layer folder)
    set (target tovrin_${folder})
    file (GLOB sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp"
        "${PROJECT_SOURCE_DIR}/src/${folder}/*.h")
    add_library (${target} STATIC ${sources})

    set (root "${CMAKE_BINARY_DIR}/layers/${folder}")
    file (MAKE_DIRECTORY "${root}")
    file (CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
    target_include_directories (${target} PUBLIC "${root}")

    set (lower)
    foreach (layer IN LISTS ARGN)
        list (APPEND lower tovrin_${layer})
    endforeach()
    target_link_libraries (${target} PUBLIC ${lower} tovrin_juce)

    set_target_properties (${target} PROPERTIES FOLDER "Layers")
    tovrin_enable_warnings (${target})
    tovrin_enable_sanitizers (${target})
endfunction()
