# Fails if the engine's kernels hold a fused multiply-add (x86-64 or ARM64): its result
# rounds once where the kernels' formulas round twice, and differs in the last bit from the
# scalar formulas and the other instruction sets. Comparing outputs cannot show it reliably:
# the double-precision kernels round to single precision in the end, which hides most such
# differences, but not all.
#   cmake -D OBJDUMP=<objdump> -D LIBRARY=<the kernels' library> -P NoFusedMultiplyAdd.cmake
execute_process(COMMAND "${OBJDUMP}" -d "${LIBRARY}" OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t](vfn?m(add|sub)[0-9a-z]*|f(n?m(add|sub)|ml[as])|fnml[as])[ \t]" fused "${code}")
list(LENGTH fused count)
if(count GREATER 0)
    list(REMOVE_DUPLICATES fused)
    message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}: ${fused}")
endif()
string(LENGTH "${code}" length)
message(STATUS "no fused multiply-add in ${LIBRARY} (${length} characters of disassembly)")
