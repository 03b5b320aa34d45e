# Fails when module code reaches the host other than through hostapi/host.h:
# a source of geometry/, roadcentre/, station/, command/ or app/ that
# includes a header under host/, or a kernel source (geometry/) that includes
# the host at all. Test code (*_test.cpp, *_test_support.*) may use the
# host's test fixtures and is not checked.
#
#   cmake -DROOT=<project root> -P cmake/CheckModuleIncludes.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(faults "")
foreach(folder geometry roadcentre station command app)
  # Every file on disk is read, so a new source cannot slip past the check.
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    if(source MATCHES "_test\\.cpp$" OR source MATCHES "_test_support\\.(h|cpp)$")
      continue()
    endif()
    if(folder STREQUAL "geometry")
      set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(host|hostapi)/")
    else()
      set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*host/")
    endif()
    file(STRINGS ${ROOT}/${source} lines REGEX "${forbidden}")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND faults "${source}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "module code includes the host other than through hostapi/host.h:\n  ${text}")
endif()
