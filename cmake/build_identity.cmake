# Writes the generated identity header: the release identity and a fingerprint
# of 64 lower-case hexadecimal digits over the module's sources (path and
# content of each, in sorted order), so that one source tree gives one value.
set(acc "")
foreach(src IN LISTS SOURCES)
  file(SHA256 "${src}" h)
  file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${src}")
  string(APPEND acc "${rel}:${h}\n")
endforeach()
string(SHA256 fingerprint "${acc}")
string(TOLOWER "${fingerprint}" fingerprint)
set(content "/* Generated at build time; do not edit. */
#ifndef VELKOR_BUILD_IDENTITY_H
#define VELKOR_BUILD_IDENTITY_H
#define VELKOR_RELEASE_IDENTITY \"${RELEASE_IDENTITY}\"
#define VELKOR_BUILD_FINGERPRINT \"${fingerprint}\"
#endif
")
# Rewrite only on change so that unchanged identities rebuild nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
