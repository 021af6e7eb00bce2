# Warnings on for our own sources only; JUCE's module sources keep their own settings.
function (tovrin_enable_warnings target)
    get_target_property (sources ${target} SOURCES)
    foreach (source IN LISTS sources)
        if (source MATCHES "^${CMAKE_SOURCE_DIR}/(src|tests|benchmarks)/")
            set_source_files_properties (${source} TARGET_DIRECTORY ${target}
                PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wno-missing-field-initializers")
        endif()
    endforeach()
endfunction()
