# What `cmake --install` puts under the prefix: the program and its manual page, the library
# (static, or shared with a SONAME under BUILD_SHARED_LIBS), the public headers, a CMake package
# (find_package(bildpuffer 0.3)) and bildpuffer.pc; and `cpack -G DEB` makes the same a package.
# The folders are GNUInstallDirs' (included by the top CMakeLists.txt).
include(CMakePackageConfigHelpers)

get_target_property(BP_LIBRARY_TYPE bildpuffer_library TYPE)
if(BP_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  set(BP_STATIC_LIBRARY ON)
else()
  set(BP_STATIC_LIBRARY OFF)
endif()
set(BP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bildpuffer)
set(BP_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A shared library comes with its SONAME link and the link-time name (libbildpuffer.so).
install(TARGETS bildpuffer_library EXPORT bildpufferTargets FILE_SET HEADERS)
if(BILDPUFFER_PROGRAM)
  install(TARGETS bildpuffer)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/bildpuffer.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT bildpufferTargets NAMESPACE bildpuffer:: DESTINATION ${BP_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bildpufferConfig.cmake.in
  ${PROJECT_BINARY_DIR}/bildpufferConfig.cmake INSTALL_DESTINATION ${BP_CMAKE_DIR})
# 0.x: a minor version may change the interface, so only the same minor version is taken.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bildpufferConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bildpufferConfig.cmake ${PROJECT_BINARY_DIR}/bildpufferConfigVersion.cmake
  DESTINATION ${BP_CMAKE_DIR})

# bildpuffer.pc finds its prefix from where it lies, so a staged or relocated install works too.
# A static library names what its own objects need as private: `pkg-config --static` adds it.
file(RELATIVE_PATH BP_PC_TO_PREFIX /prefix/${BP_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" BP_PC_TO_PREFIX "${BP_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(BP_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(BP_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(BP_PC_REQUIRES_PRIVATE "")
set(BP_PC_LIBS_PRIVATE "")
if(BP_STATIC_LIBRARY)
  # The threads and the loader's library: the picture kinds' libraries are opened at run time.
  # A C program linked by the C compiler needs the C++ runtime named too.
  set(BP_PC_LIBS_PRIVATE "${CMAKE_THREAD_LIBS_INIT} -lstdc++ -lm")
  if(CMAKE_DL_LIBS)
    string(APPEND BP_PC_LIBS_PRIVATE " -l${CMAKE_DL_LIBS}")
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/bildpuffer.pc.in ${PROJECT_BINARY_DIR}/bildpuffer.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bildpuffer.pc DESTINATION ${BP_PKGCONFIG_DIR})

# The Debian package: everything above under /usr; its Depends come from dpkg-shlibdeps, and
# the runtime packages of SDL2 and of the picture kinds' libraries besides, which are opened by
# name (the linker records nothing).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "bildpuffer developers <bildpuffer@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows a BMP, PNG, JPEG, GIF or raw picture and saves it as BMP, PNG or raw")
set(CPACK_PACKAGE_DESCRIPTION "bildpuffer loads a BMP, PNG, JPEG, GIF or raw image file into an image buffer, shows \
it in an SDL2 window (SDL2 is loaded only when a window opens), saves it as a BMP, PNG or raw image file and draws text in an 8x8 code page 437 font. \
The package holds the program, its manual page, and the library with its headers, CMake package \
and pkg-config file for programs that embed it.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The oldest SDL2 with every function the window takes (SDL_CreateRGBSurfaceWithFormat).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.5), libspng0, libjpeg62-turbo, libgif7")
if(BP_STATIC_LIBRARY)
  # The static library needs nothing more to link: pkg-config reads its flags.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config")
else()
  # The program's own library is in the package (under /usr, where the DEB generator installs):
  # dpkg-shlibdeps finds it there.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${CMAKE_INSTALL_LIBDIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
include(CPack)

if(BILDPUFFER_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
