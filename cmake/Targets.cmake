# The kinds of target that the project has. Each takes: name SOURCES files... USES targets...

function(_velmor_configure name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  target_sources(${name} PRIVATE ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC ${arg_USES})
  target_compile_options(${name} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror
    # Designated initializers leave the other members at their defaults on purpose.
    -Wno-missing-field-initializers
    # GCC 12 sees overlaps in std::string concatenation that are not there (GCC bug 105329).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

function(velmor_library name)
  add_library(${name} STATIC)
  _velmor_configure(${name} ${ARGN})
endfunction()

# A library that is loaded by file name: name.dll or name.so.
function(velmor_module name)
  add_library(${name} MODULE)
  _velmor_configure(${name} ${ARGN})
endfunction()

function(velmor_program name)
  add_executable(${name})
  _velmor_configure(${name} ${ARGN})
endfunction()

# A GoogleTest program; CTest runs each of its tests in a process of its own.
#
# FIXED_NAMES marks tests that use the kernel-object names of the real system. On Linux each test
# has a namespace of its own; under Wine there is only one, so those tests take turns.
function(velmor_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FIXED_NAMES" "" "SOURCES;USES")
  velmor_program(${name} SOURCES ${arg_SOURCES} USES ${arg_USES} test_main)
  # Optimizing the test bodies costs much build time and buys nothing.
  target_compile_options(${name} PRIVATE -O0)
  set(properties TIMEOUT 120)
  if(arg_FIXED_NAMES AND WIN32)
    list(APPEND properties RESOURCE_LOCK kernel-object-names)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()

# A libFuzzer target. Other builds only compile it, so that it cannot rot unnoticed.
function(velmor_fuzzer name)
  if(VELMOR_FUZZ)
    velmor_program(${name} ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(NOT WIN32 AND NOT VELMOR_SANITIZERS)
    add_library(${name} OBJECT)
    _velmor_configure(${name} ${ARGN})
  endif()
endfunction()

# A bash script that drives built programs; tests/support/programs.sh tells how it is called.
function(velmor_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FIXED_NAMES" "SCRIPT" "")
  add_test(NAME ${name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${arg_SCRIPT} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
      "${CMAKE_EXECUTABLE_SUFFIX}" ${CMAKE_SHARED_MODULE_SUFFIX} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  if(arg_FIXED_NAMES AND WIN32)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK kernel-object-names)
  endif()
endfunction()
