# cmake -DIN=<file> -DOUT=<file> -P embed_bytes.cmake: writes the bytes of IN as a
# comma-separated list of hexadecimal byte literals, for an array initialiser.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE "${OUT}" "${hex}\n")
