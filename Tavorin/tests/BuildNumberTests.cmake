# The build number of a source tree with a history of its own, and of one without (a tarball
# unpacked on its own, or inside another repository): never empty, never a dash.
# Run as: cmake -DSOURCE_DIR=<project source> -DSCRATCH=<empty directory> -P BuildNumberTests.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../Platform/BuildNumber.cmake)

function(expect_number dir pattern)
  pellux_build_number(${dir} number)
  if(NOT number MATCHES "${pattern}")
    message(FATAL_ERROR "build number of ${dir}: \"${number}\" does not match ${pattern}")
  endif()
endfunction()

# The date a reproducible build is made on: 2025-12-25.
set(ENV{SOURCE_DATE_EPOCH} 1766620800)
find_program(PELLUX_GIT git)
if(PELLUX_GIT AND EXISTS ${SOURCE_DIR}/.git)
  expect_number(${SOURCE_DIR} "^([1-9][0-9]*|[0-9a-f]+)$")
endif()

# A tarball's tree: no .git of its own. SCRATCH may itself lie in a repository (a build
# directory inside the source tree), which is not the tarball's history.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/tarball)
file(WRITE ${SCRATCH}/tarball/CMakeLists.txt "project(Unpacked)\n")
expect_number(${SCRATCH}/tarball "^20251225$")
if(PELLUX_GIT)
  # A repository without a commit yet, as `git init` in the unpacked tree leaves it.
  execute_process(COMMAND ${PELLUX_GIT} init -q ${SCRATCH}/tarball RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git init failed")
  endif()
  expect_number(${SCRATCH}/tarball "^20251225$")
endif()
