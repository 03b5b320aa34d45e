# Fails when an include breaks the layering of the folders:
# - module code reaching the host other than through hostapi/host.h: a
#   source of geometry/, roadcentre/, station/, command/ or app/ that
#   includes a header under host/, or a kernel source (geometry/) that
#   includes the host at all;
# - the text conversions (host/text/) including anything of the host outside
#   their own folder: the database and the rest use them, never the reverse;
# - the input (host/input/) including anything of host/session/: the session
#   reads from the input sources, never the reverse;
# - the pictures (host/picture/, their tests included) including anything
#   of host/web/, the page and its server: `tav --svg` draws without them.
# Test code (*_test.cpp, *_test_support.*) may use the host's test fixtures
# and is not checked.
#
#   cmake -DROOT=<project root> -P cmake/CheckIncludeRules.cmake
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

set(text_faults "")
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/host/text/*.h ${ROOT}/host/text/*.cpp)
foreach(source ${sources})
  if(source MATCHES "_test\\.cpp$")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(host|hostapi)/")
  foreach(line ${lines})
    if(NOT line MATCHES "[<\"]host/text/")
      string(STRIP "${line}" line)
      list(APPEND text_faults "${source}: ${line}")
    endif()
  endforeach()
endforeach()

set(input_faults "")
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/host/input/*.h ${ROOT}/host/input/*.cpp)
foreach(source ${sources})
  if(source MATCHES "_test\\.cpp$")
    continue()
  endif()
  # "../session/" too: from host/input/ it reaches the same folder.
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(host/)?session/")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND input_faults "${source}: ${line}")
  endforeach()
endforeach()

set(picture_faults "")
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/host/picture/*.h ${ROOT}/host/picture/*.cpp)
foreach(source ${sources})
  file(STRINGS ${ROOT}/${source} lines
    REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]((\\.\\./)*host/web/|(\\.\\./)+web/)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND picture_faults "${source}: ${line}")
  endforeach()
endforeach()

set(message "")
if(faults)
  list(JOIN faults "\n  " text)
  string(APPEND message "module code includes the host other than through hostapi/host.h:\n  ${text}\n")
endif()
if(text_faults)
  list(JOIN text_faults "\n  " text)
  string(APPEND message "host/text includes the host outside host/text:\n  ${text}\n")
endif()
if(input_faults)
  list(JOIN input_faults "\n  " text)
  string(APPEND message "host/input includes host/session:\n  ${text}\n")
endif()
if(picture_faults)
  list(JOIN picture_faults "\n  " text)
  string(APPEND message "host/picture includes host/web:\n  ${text}\n")
endif()
if(message)
  message(FATAL_ERROR "${message}")
endif()
