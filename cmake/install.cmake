# What `cmake --install` puts under the prefix: the program and its compressed manual page, the
# library (static, or shared with a SONAME under BUILD_SHARED_LIBS), the public headers, a CMake
# package (find_package(bildpuffer 0.3)), bildpuffer.pc, and each package's copyright and
# changelog; and `cpack -G DEB` makes the same Debian packages.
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

# Two components, which the Debian package makes two packages of: `program` (the program and
# its manual page) and `dev` (headers, library, CMake and pkg-config files); a shared library goes
# into a third, `library`, with its SONAME link, while its link-time name (libbildpuffer.so) is dev.
install(TARGETS bildpuffer_library EXPORT bildpufferTargets
  ARCHIVE COMPONENT dev
  LIBRARY COMPONENT library NAMELINK_COMPONENT dev
  FILE_SET HEADERS COMPONENT dev)
set(BP_COMPONENTS dev)
if(NOT BP_STATIC_LIBRARY)
  list(APPEND BP_COMPONENTS library)
endif()
# The manual page is installed compressed, as Debian keeps them.
find_program(BP_GZIP gzip REQUIRED)
set(BP_MAN_PAGE ${PROJECT_BINARY_DIR}/bildpuffer.1.gz)
add_custom_command(OUTPUT ${BP_MAN_PAGE}
  COMMAND ${BP_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/bildpuffer.1 > ${BP_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/bildpuffer.1 VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog.Debian @ONLY)
set(BP_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${BP_CHANGELOG}
  COMMAND ${BP_GZIP} -9n -c ${PROJECT_BINARY_DIR}/changelog.Debian > ${BP_CHANGELOG}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian VERBATIM)
add_custom_target(bildpuffer_package_files ALL DEPENDS ${BP_MAN_PAGE} ${BP_CHANGELOG})
if(BILDPUFFER_PROGRAM)
  install(TARGETS bildpuffer COMPONENT program)
  install(FILES ${BP_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  list(APPEND BP_COMPONENTS program)
endif()
# Each package carries its copyright file and changelog in its own documentation folder.
set(BP_DEB_PACKAGE_program bildpuffer)
set(BP_DEB_PACKAGE_dev bildpuffer-dev)
set(BP_DEB_PACKAGE_library libbildpuffer${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
foreach(component ${BP_COMPONENTS})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${BP_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${BP_DEB_PACKAGE_${component}} COMPONENT ${component})
endforeach()

install(EXPORT bildpufferTargets NAMESPACE bildpuffer:: DESTINATION ${BP_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bildpufferConfig.cmake.in
  ${PROJECT_BINARY_DIR}/bildpufferConfig.cmake INSTALL_DESTINATION ${BP_CMAKE_DIR})
# 0.x: a minor version may change the interface, so only the same minor version is taken.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bildpufferConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bildpufferConfig.cmake ${PROJECT_BINARY_DIR}/bildpufferConfigVersion.cmake
  DESTINATION ${BP_CMAKE_DIR} COMPONENT dev)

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
install(FILES ${PROJECT_BINARY_DIR}/bildpuffer.pc DESTINATION ${BP_PKGCONFIG_DIR} COMPONENT dev)

# The Debian packages, one a component: bildpuffer (the program), bildpuffer-dev (what building
# against the library takes) and, for a shared library, the library's own. Their Depends come
# from dpkg-shlibdeps, and the runtime packages of SDL2 and of the picture kinds' libraries
# besides, which are opened by name (the linker records nothing). Programs are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${BP_COMPONENTS})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "bildpuffer developers <bildpuffer@example.org>")
# The synopsis is both packages' (CPack takes one); each package's own lines follow it, kept
# under 80 columns as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "loads pictures into image buffers and shows them in a window")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "The program bildpuffer loads a BMP, PNG, JPEG or GIF file or a raw image
file into an image buffer, shows it in an SDL2 window (SDL2 is loaded only
when a window opens), saves it as a raw file, BMP or PNG and draws text in
an 8x8 code page 437 font.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "The headers, the library, the CMake package (find_package(bildpuffer)) and
the pkg-config file (bildpuffer.pc) for programs that embed bildpuffer's
library, which reads BMP, PNG, JPEG, GIF and raw image files and writes BMP,
PNG and raw image files. The C++ header needs C++20; the C header, C99.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The packaging's own revision: the changelog (cmake/debian/changelog.in) names the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The oldest SDL2 with every function the window takes (SDL_CreateRGBSurfaceWithFormat).
set(BP_OPENED_PACKAGES "libsdl2-2.0-0 (>= 2.0.5), libspng0, libjpeg62-turbo, libgif7")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${BP_DEB_PACKAGE_program})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS ${BP_OPENED_PACKAGES})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${BP_DEB_PACKAGE_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
if(BP_STATIC_LIBRARY)
  # A static library: what its objects open at run time, its users' programs open.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ${BP_OPENED_PACKAGES})
  # It needs nothing more to link: pkg-config reads its flags.
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "pkg-config")
else()
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${BP_DEB_PACKAGE_library})
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS ${BP_OPENED_PACKAGES})
  set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "The shared library of bildpuffer, which loads picture files into image
buffers and shows them in a window.")
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${BP_DEB_PACKAGE_library} (= ${PROJECT_VERSION}-1)")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_GENERATE_SHLIBS ON)
endif()
include(CPack)

if(BILDPUFFER_INSTALL_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
