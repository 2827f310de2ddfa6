# The Debian changelog's newest entry, at its top, must be for the version the
# project sets in CMakeLists.txt: a package is never made with a changelog that
# has no entry for it. CPack runs this before it makes a package, with
# CPACK_KODREL_CHANGELOG and CPACK_PACKAGE_VERSION; it also runs on its own as
#   cmake -DCHANGELOG=packaging/changelog -DVERSION=<version> -P cmake/check_changelog.cmake
if(NOT DEFINED CHANGELOG)
    set(CHANGELOG "${CPACK_KODREL_CHANGELOG}")
endif()
if(NOT DEFINED VERSION)
    set(VERSION "${CPACK_PACKAGE_VERSION}")
endif()

file(STRINGS "${CHANGELOG}" newest LIMIT_COUNT 1)
set(entry "no version")
if(newest MATCHES "^kodrel \\(([^)]*)\\) ")
    set(entry "version ${CMAKE_MATCH_1}")
endif()
if(NOT entry STREQUAL "version ${VERSION}")
    message(FATAL_ERROR "The newest entry of ${CHANGELOG} is for ${entry}, not for ${VERSION}, the version "
                        "set in CMakeLists.txt: add an entry for ${VERSION} at its top")
endif()
