# Warnings for our own code only; JUCE's sources are compiled with its defaults.
function(qmx_own_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wimplicit-fallthrough -Wcast-align -Wunused -Wnull-dereference
        -Wdouble-promotion -Wformat=2 -Wmisleading-indentation)
    if(QMX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
