# Run by cpack after it made the .deb (CPACK_POST_BUILD_SCRIPTS): takes out the postinst and
# postrm that CPack writes whenever a shared object lies in a folder below /usr/lib. Ours lie in
# the private /usr/lib/vexa, found through $ORIGIN, so ldconfig has nothing to do for them, and
# the package has no maintainer scripts of its own.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
