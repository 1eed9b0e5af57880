# Writes OUTPUT, a C++ file that holds the bytes of INPUT as
# `extern const unsigned char kEmbeddedStrings[]` and its size.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "#include <cstddef>\n"
  "extern const unsigned char kEmbeddedStrings[];\n"
  "extern const std::size_t kEmbeddedStringsSize;\n"
  "const unsigned char kEmbeddedStrings[] = {\n${bytes}0x00};\n"
  "const std::size_t kEmbeddedStringsSize = ${size};\n")
