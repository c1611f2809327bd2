# Run as a script: turns the PEM bundle BUNDLE into OUTPUT, a C++ source that
# holds the bundle's text as a list of raw string parts (each well under the
# string-literal limits of common compilers).
file(READ "${BUNDLE}" pem)
string(LENGTH "${pem}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "CA bundle ${BUNDLE} is empty")
endif()
string(FIND "${pem}" ")pem\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "CA bundle ${BUNDLE} contains the raw-string delimiter")
endif()

set(part_size 12000)
set(parts "")
set(count 0)
set(offset 0)
while(offset LESS length)
  string(SUBSTRING "${pem}" ${offset} ${part_size} part)
  string(APPEND parts "    R\"pem(${part})pem\",\n")
  math(EXPR offset "${offset} + ${part_size}")
  math(EXPR count "${count} + 1")
endwhile()

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${BUNDLE}. Do not edit.
#include \"download/TrustedAuthorities.h\"

namespace Vintrel::Engine {

const char* const kTrustedAuthorityParts[] = {
${parts}};
const std::size_t kTrustedAuthorityPartCount = ${count};

}  // namespace Vintrel::Engine
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
