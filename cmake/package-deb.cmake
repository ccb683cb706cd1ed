# The Debian package, sorn_<version>_amd64.deb, from every install component
# but the per-user one: the plug-ins under /usr/lib/{clap,vst3} (and lv2 once
# built), the tools under /usr/bin. Included from the top folder, so the
# build gets a `package` target.
if(WIN32)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/plugin/identity.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorn)
set(CPACK_PACKAGE_VENDOR "${SORN_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${SORN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "zero-latency peak limiter plug-in (CLAP and VST3)")
set(CPACK_PACKAGE_DESCRIPTION [[
Sorn, by TAV Audio, is a peak limiter for mixing and mastering that adds no
latency: it never looks ahead, passes everything under the threshold bit for
bit, and bends what lies above it into a small buffer under the ceiling. An
optional envelope limiter can ride in front, and a residual stage can limit
the bass while the treble passes.

The package holds one plug-in that hosts load as CLAP (/usr/lib/clap) or as
VST3 (/usr/lib/vst3), with its own editor; sorn-render, which limits audio
files exactly as a host would run the plug-in and reports their peaks and
loudness; and sorn-preview, which shows the editor without a host.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SORN_PRODUCT_PAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGE_CHECKSUM SHA256)  # sorn_<version>_amd64.deb.sha256 beside it
include(CPack)
