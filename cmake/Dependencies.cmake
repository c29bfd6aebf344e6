# Third-party code, all from Debian packages.

find_package(Threads REQUIRED)

# The header-only libraries. They reach the compiler through a folder of links, because the host's
# own include folder must never be on the cross compiler's path.
add_library(header_libraries INTERFACE)
set(links ${PROJECT_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${links})
foreach(library boost nlohmann)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "The ${library} headers are missing; `make build` installs them.")
  endif()
  file(CREATE_LINK /usr/include/${library} ${links}/${library} SYMBOLIC)
endforeach()
target_include_directories(header_libraries SYSTEM INTERFACE ${links})

# GoogleTest is built from source, so that it gets each build's compiler and sanitizers.
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
