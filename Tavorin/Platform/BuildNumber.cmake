# The build number shown beside the version, found when CMake configures the build: the number
# of commits of the source tree's own history, or the commit itself in a shallow clone, whose
# count stops at its depth. A tree without a history of its own (a source tarball, no git, or a
# tree unpacked inside someone else's repository) is numbered by the UTC date of the build,
# which SOURCE_DATE_EPOCH fixes for a reproducible build.
function(pellux_build_number source_dir result)
  find_program(PELLUX_GIT git)
  set(number "")
  if(PELLUX_GIT)
    execute_process(COMMAND ${PELLUX_GIT} -C ${source_dir} rev-parse --show-prefix
                    OUTPUT_VARIABLE prefix RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND prefix STREQUAL "")
      execute_process(COMMAND ${PELLUX_GIT} -C ${source_dir} rev-parse --is-shallow-repository
                      OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(shallow STREQUAL "true")
        set(count_or_commit rev-parse --short HEAD)
      else()
        set(count_or_commit rev-list --count HEAD)
      endif()
      execute_process(COMMAND ${PELLUX_GIT} -C ${source_dir} ${count_or_commit}
                      OUTPUT_VARIABLE number RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(failed)
        set(number "")
      endif()
    endif()
  endif()
  if(number STREQUAL "")
    string(TIMESTAMP number "%Y%m%d" UTC)
  endif()
  set(${result} ${number} PARENT_SCOPE)
endfunction()
