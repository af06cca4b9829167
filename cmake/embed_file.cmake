# Turns a data file into a C++ source holding its bytes, so the executable
# carries the document and no copy of it lives in hand-written code.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace quill {\nextern const unsigned char embeddedLexiconBytes[];\nextern const std::size_t embeddedLexiconSize;\nconst unsigned char embeddedLexiconBytes[] = {\n${bytes}0x00};\nconst std::size_t embeddedLexiconSize = ${size};\n}  // namespace quill\n")
