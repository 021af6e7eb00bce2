# The build stamp's revision and time are produced at build time, so every build carries the
# commit it was made from. SOURCE_DATE_EPOCH, when set, fixes the time (reproducible builds).
set (tovrin_stamp_script "${CMAKE_CURRENT_LIST_DIR}/WriteBuildStamp.cmake")

function (tovrin_add_build_stamp target)
    set (out "${CMAKE_BINARY_DIR}/generated/BuildStamp.cpp")
    add_custom_target (${target}_BuildStamp
        COMMAND "${CMAKE_COMMAND}"
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DOUTPUT=${out}
            -DVERSION=${PROJECT_VERSION}
            -P "${tovrin_stamp_script}"
        BYPRODUCTS "${out}"
        COMMENT "Writing the build stamp"
        VERBATIM)
    target_sources (${target} PRIVATE "${out}")
    add_dependencies (${target} ${target}_BuildStamp)
endfunction()
