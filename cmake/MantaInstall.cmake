# Installing the engine: libmanta.a, its public headers under include/manta/<folder>/ (the folders
# of the source tree, so the headers find each other by the same paths), the CMake package
# Manta (find_package(Manta) gives Manta::manta) and the pkg-config file manta.pc.
include(CMakePackageConfigHelpers)

set(MANTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Manta)
set(MANTA_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/manta)
set(MANTA_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/manta)

# Programs built against the installation include the headers as the engine's sources do.
target_include_directories(manta INTERFACE $<INSTALL_INTERFACE:${MANTA_INCLUDE_DIR}>)

# The headers' folders are the folders the library's sources come from.
set(manta_folders)
foreach(source ${MANTA_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "/.*" "" folder ${relative})
  list(APPEND manta_folders ${folder})
endforeach()
list(REMOVE_DUPLICATES manta_folders)

# Not public: the show's own start-up, schedule, scenes and tools (they belong to Brisas, not to
# the engine), its live-play and studio folders, and the inner loops' templates, kernels and
# tables that only the engine's sources include.
list(REMOVE_ITEM manta_folders live studio)
set(manta_private_headers
  app/Bench.h app/DemoMain.h app/HeadlessShow.h app/MainLoop.h app/Options.h app/Production.h
  app/Recorder.h app/SceneSet.h app/Scenes.h app/ShowResources.h app/MarchingCubesTables.h app/LoadingNote.h
  bitmap/ByteTablesAvx512.h bitmap/DrawSpans.h bitmap/PixelLayout.h bitmap/SpanKernels.h files/ReaderSupport.h
  render3d/Rasteriser.h render3d/SpanFillers.h render3d/TexturedSpanKernels.h)
foreach(folder ${manta_folders})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(header ${headers})
    if(NOT header IN_LIST manta_private_headers)
      get_filename_component(header_dir ${header} DIRECTORY)
      install(FILES ${header} DESTINATION ${MANTA_INCLUDE_DIR}/${header_dir})
    endif()
  endforeach()
endforeach()

# A sanitizer build's library calls into the sanitizer runtimes: whoever links it links them too.
if(BRISAS_SANITIZE OR BRISAS_FUZZ)
  target_link_options(manta INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
  set(MANTA_PC_SANITIZE " -fsanitize=address,undefined")
else()
  set(MANTA_PC_SANITIZE "")
endif()

install(TARGETS manta EXPORT MantaTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT MantaTargets NAMESPACE Manta:: DESTINATION ${MANTA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MantaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/MantaConfig.cmake
  INSTALL_DESTINATION ${MANTA_CMAKE_DIR}
  PATH_VARS MANTA_INCLUDE_DIR MANTA_SHARE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/MantaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/MantaConfig.cmake ${CMAKE_BINARY_DIR}/cmake/MantaConfigVersion.cmake
  DESTINATION ${MANTA_CMAKE_DIR})

# manta.pc names its prefix relative to its own folder, so an installation can be moved.
file(RELATIVE_PATH MANTA_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_CURRENT_LIST_DIR}/manta.pc.in ${CMAKE_BINARY_DIR}/cmake/manta.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/manta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
