# The package's Depends name the libraries its programs load, or no package is made: one
# without them installs on a machine that lacks a library, where quizgate cannot start.
# dpkg-shlibdeps (dpkg-dev, which needs file) writes them; without it CPack leaves them out
# and says nothing.
#
# CPack runs this before it makes the package, to find the tools, and after, with
# CPACK_PACKAGE_FILES, to read the Depends of what it made; CPACK_QUIZGATE_LIBRARIES holds
# the libraries' package names as the build found them.
cmake_policy(VERSION 3.25)

if(NOT DEFINED CPACK_PACKAGE_FILES)
  find_program(QUIZGATE_FILE file)
  find_program(QUIZGATE_SHLIBDEPS dpkg-shlibdeps)
  if(NOT QUIZGATE_FILE OR NOT QUIZGATE_SHLIBDEPS)
    message(FATAL_ERROR "quizgate: the package's Depends come from dpkg-shlibdeps, which needs "
      "file and dpkg-dev: install them (scripts/deps build)")
  endif()
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field ${package} Depends
    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "quizgate: cannot read the Depends of ${package}")
  endif()
  set(missing)
  foreach(library IN LISTS CPACK_QUIZGATE_LIBRARIES)
    # A package's name, then its version, another package or the end. A name may hold a
    # "+" or a ".", which the pattern takes as they stand.
    string(REGEX REPLACE "([+.])" "\\\\\\1" name "${library}")
    if(NOT depends MATCHES "(^|[,|] *)${name}[a-z0-9.+-]*( |,|$)")
      list(APPEND missing ${library})
    endif()
  endforeach()
  if(missing)
    file(REMOVE ${package})
    get_filename_component(name ${package} NAME)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "quizgate: ${name} would depend on '${depends}', which names no "
      "package of ${missing}, and install where quizgate cannot start: not made")
  endif()
endforeach()
