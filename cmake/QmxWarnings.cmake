# Warnings for our own code only; JUCE's sources are compiled with its defaults.
function(qmx_own_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wimplicit-fallthrough -Wcast-align -Wunused -Wnull-dereference
        -Wdouble-promotion -Wformat=2 -Wmisleading-indentation)
    if(QMX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
        # What the optimiser finds depends on its level and on the
        # instrumentation: the sanitizer builds (-O1) report these and the
        # normal build, where the same checks run at -O2, fails on them.
        if(QMX_SANITIZE)
            target_compile_options(${target} PRIVATE -Wno-error=null-dereference -Wno-error=maybe-uninitialized)
        endif()
    endif()
endfunction()
