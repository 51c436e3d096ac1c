# Debian's JUCE leaves out its bundled libjpeg and libpng, and Debian ships no MinGW builds of
# them, so the Windows build compiles both as static libraries from Debian's source packages,
# fetched into the build folder, and hands them to every target that uses juce_graphics.
include(ExternalProject)

set(TVT_IMAGE_LIBRARIES_PREFIX ${CMAKE_BINARY_DIR}/image-libraries)
set(TVT_IMAGE_LIBRARIES_INCLUDE ${TVT_IMAGE_LIBRARIES_PREFIX}/include)
set(TVT_IMAGE_LIBRARIES_LIB ${TVT_IMAGE_LIBRARIES_PREFIX}/lib)
file(MAKE_DIRECTORY ${TVT_IMAGE_LIBRARIES_INCLUDE} ${TVT_IMAGE_LIBRARIES_LIB})

set(tvt_fetch_debian_source ${CMAKE_COMMAND} -DDESTINATION=<SOURCE_DIR>)
set(tvt_fetch_script -P ${CMAKE_CURRENT_LIST_DIR}/FetchDebianSource.cmake)
set(tvt_image_library_args
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_POLICY_DEFAULT_CMP0058=NEW # libjpeg-turbo predates it and warns
    -DCMAKE_INSTALL_PREFIX=${TVT_IMAGE_LIBRARIES_PREFIX})

# Only the library itself is built; the install copies jpegint.h too, which JUCE reaches through
# JPEG_INTERNALS. No SIMD: it would need nasm, and the plug-in decodes no JPEG at run time.
ExternalProject_Add(tvt_libjpeg_build
    PREFIX ${CMAKE_BINARY_DIR}/image-libraries-build/libjpeg-turbo
    DOWNLOAD_COMMAND ${tvt_fetch_debian_source} -DPACKAGE=libjpeg-turbo ${tvt_fetch_script}
    PATCH_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=<SOURCE_DIR> -P
                  ${CMAKE_CURRENT_LIST_DIR}/PatchJpegConfig.cmake
    CMAKE_ARGS ${tvt_image_library_args} -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target jpeg-static
    INSTALL_COMMAND
        ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libjpeg.a ${TVT_IMAGE_LIBRARIES_LIB}
        COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/jconfig.h <SOURCE_DIR>/jpeglib.h
                <SOURCE_DIR>/jmorecfg.h <SOURCE_DIR>/jerror.h <SOURCE_DIR>/jpegint.h
                ${TVT_IMAGE_LIBRARIES_INCLUDE}
    BUILD_BYPRODUCTS ${TVT_IMAGE_LIBRARIES_LIB}/libjpeg.a)

ExternalProject_Add(tvt_libpng_build
    PREFIX ${CMAKE_BINARY_DIR}/image-libraries-build/libpng
    DOWNLOAD_COMMAND ${tvt_fetch_debian_source} -DPACKAGE=libpng1.6 ${tvt_fetch_script}
    CMAKE_ARGS ${tvt_image_library_args} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF
               -DPNG_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_BYPRODUCTS ${TVT_IMAGE_LIBRARIES_LIB}/libpng16.a)

add_library(tvt_windows_libjpeg STATIC IMPORTED GLOBAL)
set_target_properties(tvt_windows_libjpeg PROPERTIES
    IMPORTED_LOCATION ${TVT_IMAGE_LIBRARIES_LIB}/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${TVT_IMAGE_LIBRARIES_INCLUDE})
add_dependencies(tvt_windows_libjpeg tvt_libjpeg_build)

# The same "z" item as JUCE's core, so the link line gets png16 before one z.
add_library(tvt_windows_libpng STATIC IMPORTED GLOBAL)
set_target_properties(tvt_windows_libpng PROPERTIES
    IMPORTED_LOCATION ${TVT_IMAGE_LIBRARIES_LIB}/libpng16.a
    INTERFACE_INCLUDE_DIRECTORIES ${TVT_IMAGE_LIBRARIES_INCLUDE}
    INTERFACE_LINK_LIBRARIES z)
add_dependencies(tvt_windows_libpng tvt_libpng_build)

target_link_libraries(juce_graphics INTERFACE tvt_windows_libpng tvt_windows_libjpeg)
