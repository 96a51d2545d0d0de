# The release packages, made by CPack from the install rules above (so that
# a file installed is a file shipped, and nothing else is):
#   Linux:   a .deb                      cpack --preset deb
#   Windows: a zip (the mingw32 build)   cpack --preset windows-zip
#   both:    a source archive            cpack --preset source
# scripts/test-packages makes and checks all three.
set(CPACK_PACKAGE_NAME tagtext)
set(CPACK_PACKAGE_VENDOR "the tagtext developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the tagtext developers <tagtext@users.noreply.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# The same sources give the same archive bytes: no time stamps of the build.
set(CPACK_THREADS 1)

# --- Debian ---------------------------------------------------------------------
set(CPACK_DEBIAN_PACKAGE_NAME tagtext)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the summary above; CPack indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tagtext reads and writes tagged-text files, the text format of a
desktop-publishing host, through a filter module with six C entry points.
.
This package holds the filter module (libtagtextfilter), its C headers,
a CMake package and a pkg-config file for building hosts against it, and
the tagtext command line, which turns tagged text into a JSON document
model, an HTML preview or, through pandoc, any format pandoc writes, and
back.")
# The library and the tool's needs, read from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool runs pandoc as a child process for documents in and out; every
# other command works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pandoc)
# The shlibs and symbols files let packages built against the library
# depend on it; the exports are fixed (the six entry points and the
# descriptor), so a later 0.x keeps them.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
configure_file(${PROJECT_SOURCE_DIR}/packaging/symbols.in ${PROJECT_BINARY_DIR}/packaging/symbols @ONLY)
# The loader's cache is refreshed by Debian's ldconfig trigger; CPack would
# otherwise write maintainer scripts that call ldconfig themselves.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/symbols
  ${PROJECT_SOURCE_DIR}/packaging/triggers ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's own files Debian asks for (copyright, changelog, lintian's
# notes), the man page compressed, and the source archive's commit:
# packaging/staged-tree.cmake, run on the staged tree before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staged-tree.cmake)
set(CPACK_TAGTEXT_COMMIT_FILE ${TAGTEXT_COMMIT_FILE})

# --- Windows zip ------------------------------------------------------------------
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
endif()

# --- source archive ---------------------------------------------------------------
# What git tracks, less what a build or an editor leaves, plus the commit:
# an unpacked archive has no history to ask for it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME tagtext-${PROJECT_VERSION})
# The patterns are matched against full paths: those of .gitignore are
# anchored at the source folder, as git anchors them.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" TAGTEXT_SOURCE_PATTERN "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${TAGTEXT_SOURCE_PATTERN}/\\\\.git(/|$)" "^${TAGTEXT_SOURCE_PATTERN}/build/" "^${TAGTEXT_SOURCE_PATTERN}/out/"
  "^${TAGTEXT_SOURCE_PATTERN}/letter\\\\.html$" "/node_modules/" "/__pycache__/" "\\\\.swp$" "~$"
  "^${TAGTEXT_SOURCE_PATTERN}/dist/" "\\\\.egg-info/")

include(CPack)
