# TOVRIN_SANITIZE=address (AddressSanitizer + UBSan) or thread (ThreadSanitizer).
set (TOVRIN_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property (CACHE TOVRIN_SANITIZE PROPERTY STRINGS "" address thread)

if (TOVRIN_SANITIZE STREQUAL "address")
    # float-cast-overflow is not part of "undefined" in GCC; a NaN or absurd rate cast to int is
    # exactly the fault that bad host values cause.
    set (tovrin_sanitizer_flags -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                                -fno-sanitize-recover=undefined,float-cast-overflow)
elseif (TOVRIN_SANITIZE STREQUAL "thread")
    set (tovrin_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif (TOVRIN_SANITIZE)
    message (FATAL_ERROR "TOVRIN_SANITIZE must be empty, address or thread")
endif()

# Every target that runs our code gets the same flags, so the runtime sees all of it.
function (tovrin_enable_sanitizers target)
    if (tovrin_sanitizer_flags)
        target_compile_options (${target} PUBLIC ${tovrin_sanitizer_flags})
        target_link_options (${target} PUBLIC ${tovrin_sanitizer_flags})
    endif()
endfunction()
