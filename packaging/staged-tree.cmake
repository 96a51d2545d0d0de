# Run by CPack on the staged tree, before it packs it.
#
# The source archive (TGZ) gets .tagtext-commit, the commit the build read
# from git: an unpacked archive has no history to ask.
#
# The .deb gets what Debian asks of every package and that an install by
# hand lacks:
#   usr/share/doc/tagtext/copyright      the licence in Debian's machine-readable form
#   usr/share/doc/tagtext/changelog.gz   this release's entry, taken from CHANGELOG.md
#   usr/share/lintian/overrides/tagtext  the lintian tags left, each with its reason
# and its man pages compressed and its binaries stripped as Debian ships
# them. The Windows zip is left as the install rules made it.
if(CPACK_GENERATOR STREQUAL "TGZ")
  if(NOT EXISTS "${CPACK_TAGTEXT_COMMIT_FILE}")
    message(FATAL_ERROR "staged-tree.cmake: no ${CPACK_TAGTEXT_COMMIT_FILE}: build first")
  endif()
  file(COPY_FILE "${CPACK_TAGTEXT_COMMIT_FILE}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/.tagtext-commit")
  return()
endif()
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
set(source ${here}/..)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT EXISTS "${root}/usr")
  message(FATAL_ERROR "staged-tree.cmake: no usr/ in the staged tree ${root}")
endif()
set(doc "${root}/usr/share/doc/tagtext")
file(MAKE_DIRECTORY "${doc}")

# The licence: copyright holds it, so the plain copy goes.
file(READ "${source}/LICENSE" licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" terms "${licence}")
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${doc}/copyright" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tagtext

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${terms}
")
file(REMOVE "${doc}/LICENSE")

# The changelog: Debian's form, one entry for this version, its date and
# text from CHANGELOG.md (the one changelog the project keeps).
file(READ "${source}/CHANGELOG.md" changes)
string(REGEX MATCH "\n## \\[${CPACK_PACKAGE_VERSION}\\] - ([0-9]+)-([0-9]+)-([0-9]+)" _ "${changes}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## [${CPACK_PACKAGE_VERSION}] - YYYY-MM-DD\"")
endif()
set(year ${CMAKE_MATCH_1})
set(month ${CMAKE_MATCH_2})
set(day ${CMAKE_MATCH_3})
# Debian wants the RFC 5322 date; the release's noon UTC, for the same bytes every build.
execute_process(COMMAND date -u -R -d "${year}-${month}-${day} 12:00:00Z" OUTPUT_VARIABLE when
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${doc}/changelog" "tagtext (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}: see /usr/share/doc/tagtext/CHANGELOG.md.

 -- ${CPACK_PACKAGE_CONTACT}  ${when}
")

# lintian's overrides, installed where lintian reads them.
file(MAKE_DIRECTORY "${root}/usr/share/lintian/overrides")
file(COPY_FILE "${here}/tagtext.lintian-overrides" "${root}/usr/share/lintian/overrides/tagtext")

# Debian strips the compiler's notes too; CPack's strip leaves them.
file(GLOB_RECURSE binaries "${root}/usr/bin/*" "${root}/usr/lib/*.so.*")
foreach(binary ${binaries})
  if(NOT IS_SYMLINK "${binary}")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${binary}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# Compressed without a name or a time stamp (gzip -n), so the bytes depend
# on the text alone.
file(GLOB_RECURSE pages "${root}/usr/share/man/*.[1-9]" "${doc}/changelog")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
