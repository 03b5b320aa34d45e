# Warnings and sanitizers as INTERFACE targets that every library links.
option(TAV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAV_TSAN "Build with ThreadSanitizer (not together with TAV_SANITIZE)" OFF)
option(TAV_WERROR "Treat warnings as errors" OFF)
if(TAV_SANITIZE AND TAV_TSAN)
  message(FATAL_ERROR "TAV_SANITIZE and TAV_TSAN cannot be combined: choose one")
endif()

add_library(tav_warnings INTERFACE)
target_compile_options(tav_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  $<$<BOOL:${TAV_WERROR}>:-Werror>)

add_library(tav_sanitizers INTERFACE)
if(TAV_SANITIZE)
  target_compile_options(tav_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(tav_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(TAV_TSAN)
  target_compile_options(tav_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tav_sanitizers INTERFACE -fsanitize=thread)
endif()

add_library(tav_options INTERFACE)
target_link_libraries(tav_options INTERFACE tav_warnings tav_sanitizers)

# tav_add_test(NAME SOURCES... LIBS ...): one GoogleTest binary registered with
# CTest, run from the project root so tests can find ../shared and examples/.
function(tav_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main tav_options)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TAV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
