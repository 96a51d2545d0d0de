# Writes the header that gives the tools the release version and the commit
# they were built from. Run at every build (cmake -P), so that a commit made
# after configuring still shows; the header is rewritten only when its text
# changes, so an unchanged tree rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DHEADER=... [-DCOMMIT_FILE=...] -P version.cmake
# COMMIT_FILE, when given, receives the commit too: the source archive
# carries it, since an unpacked archive has no history to ask.
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
if(commit STREQUAL "" AND EXISTS "${SOURCE_DIR}/.tagtext-commit")
  file(STRINGS "${SOURCE_DIR}/.tagtext-commit" commit LIMIT_COUNT 1)
endif()
# A copy of the sources with neither history nor the archive's note.
if(commit STREQUAL "")
  set(commit "unknown")
endif()
# The text goes into a C string: keep only what describe can print.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" commit "${commit}")

set(text "// Written by cmake/version.cmake at build time: do not edit.
#ifndef TAGTEXT_BUILD_VERSION_H
#define TAGTEXT_BUILD_VERSION_H
#define TAGTEXT_RELEASE_VERSION \"${VERSION}\"
#define TAGTEXT_BUILD_COMMIT \"${commit}\"
#endif
")
set(old "")
if(EXISTS "${HEADER}")
  file(READ "${HEADER}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${HEADER}" "${text}")
endif()
if(COMMIT_FILE)
  set(old "")
  if(EXISTS "${COMMIT_FILE}")
    file(READ "${COMMIT_FILE}" old)
  endif()
  if(NOT old STREQUAL "${commit}\n")
    file(WRITE "${COMMIT_FILE}" "${commit}\n")
  endif()
endif()
