# cmake -DBUNDLE=<ca-certificates.crt> -DOUTPUT=<file.cpp> -P embed_roots.cmake
#
# Writes the PEM bundle into a C++ source as a byte array (a string literal of
# this size is beyond some compilers), so the library carries its own roots.
if(NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "CA bundle ${BUNDLE} not found (Debian package ca-certificates)")
endif()
file(READ "${BUNDLE}" pem)
if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "${BUNDLE} holds no PEM certificates")
endif()
file(READ "${BUNDLE}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 32 bytes to keep the file readable by tools.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${BUNDLE} at build time; do not edit.\n"
"#include \"sorn/plugin/update/root_certificates.h\"\n\n"
"namespace sorn::plugin::update {\n\n"
"namespace {\n"
"constexpr char pem[] = {\n${bytes}\n};\n"
"}  // namespace\n\n"
"std::string_view builtin_root_certificates() {\n"
"    return {pem, sizeof pem};\n"
"}\n\n"
"}  // namespace sorn::plugin::update\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
