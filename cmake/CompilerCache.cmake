# Debian's ccache in front of every compiler, when it is installed. Paths
# under the source folder are hashed relative to it and the build folder is
# left out of the hash, so a fresh clone elsewhere (as CI makes) reuses what
# an earlier build on this machine compiled. The cache is ccache's own, in
# the user's cache folder.
option(UPDATER_CCACHE "Compile through ccache when it is installed" ON)
find_program(UPDATER_CCACHE_PROGRAM ccache)
if(UPDATER_CCACHE AND UPDATER_CCACHE_PROGRAM)
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${UPDATER_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  unset(launcher)
endif()
