# Turns a data file into a C++ source holding its bytes, so the executable
# carries the document and no copy of it lives in hand-written code. SYMBOL
# names the two definitions: <SYMBOL>Bytes and <SYMBOL>Size in namespace quill.
if(NOT SYMBOL)
  set(SYMBOL embeddedLexicon)
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace quill {\nextern const unsigned char ${SYMBOL}Bytes[];\nextern const std::size_t ${SYMBOL}Size;\nconst unsigned char ${SYMBOL}Bytes[] = {\n${bytes}0x00};\nconst std::size_t ${SYMBOL}Size = ${size};\n}  // namespace quill\n")
