# cmake -P script: writes OUTPUT with the stamp line for VERSION and the revision of SOURCE_DIR.
set (revision "000000000000")
find_package (Git QUIET)
if (GIT_FOUND)
    execute_process (COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
        OUTPUT_VARIABLE git_revision OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE git_result ERROR_QUIET)
    if (git_result EQUAL 0 AND git_revision MATCHES "^[0-9a-f]+$")
        string (SUBSTRING "${git_revision}000000000000" 0 12 revision)
    endif()
endif()

# string(TIMESTAMP) honours SOURCE_DATE_EPOCH by itself.
string (TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)

set (line "tovrin_build_stamp|v${VERSION}|git:${revision}|${build_time}|production")
set (content "// Generated at build time.\n#include \"core/BuildStamp.h\"\n\nconst char* tovrin::buildStampLine() noexcept\n{\n    return \"${line}\";\n}\n")

set (old "")
if (EXISTS "${OUTPUT}")
    file (READ "${OUTPUT}" old)
endif()
if (NOT old STREQUAL content)
    file (WRITE "${OUTPUT}" "${content}")
endif()
