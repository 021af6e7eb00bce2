# Use ccache when it is installed. scripts/build sets CCACHE_BASEDIR to the checkout, so a fresh
# clone in another folder (as CI makes) still hits the cache.
find_program (TOVRIN_CCACHE ccache)
if (TOVRIN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set (CMAKE_C_COMPILER_LAUNCHER "${TOVRIN_CCACHE}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${TOVRIN_CCACHE}")
endif()
