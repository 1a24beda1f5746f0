# The kit as a CMake package: `cmake --install <build> --prefix <prefix>`, then in a host project
# find_package(ZumiKit) and target_link_libraries(host PRIVATE Zumi::kit).
include(CMakePackageConfigHelpers)

get_property(zumi_exported GLOBAL PROPERTY ZUMI_EXPORTED_TARGETS)
install(TARGETS ${zumi_exported} EXPORT ZumiKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(dir Platform Classes ZumiSDK)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()
# The resource bundle a host ships beside its program (settings file, storyboard, images, sound).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ZumiKit/Resources)
# Sample files a host's own bundle holds beside it: the images "valid", "invalid" and "Doctor.jpg".
install(FILES ${PROJECT_SOURCE_DIR}/examples/host-app/Bundle/valid.png ${PROJECT_SOURCE_DIR}/examples/host-app/Bundle/invalid.png
  ${PROJECT_SOURCE_DIR}/examples/host-app/Bundle/Doctor.jpg DESTINATION ${CMAKE_INSTALL_DATADIR}/ZumiKit/HostFiles)

# The documents, where they stand in the tree (so that their links hold): the README (building,
# embedding, settings, the main loop), the architecture, the user interface's and the video
# client's notes, and the simulator's options and routes.
foreach(document README.md docs/ARCHITECTURE.md Platform/ui/README.md Platform/video/README.md
    tools/service-sim/README.md tools/service-sim/realtime/README.md tools/service-sim/video/README.md)
  get_filename_component(document_dir ${document} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${document_dir})
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZumiKit)
install(EXPORT ZumiKitTargets NAMESPACE Zumi:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZumiKitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZumiKitConfig.cmake INSTALL_DESTINATION ${config_dir}
  PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZumiKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZumiKitConfig.cmake ${PROJECT_BINARY_DIR}/ZumiKitConfigVersion.cmake
  DESTINATION ${config_dir})
