# RFC 6386 section 7.3 boolean encoder (write_bool, add_one_to_output and
# flush_bool_encoder), transcribed with 32-bit unsigned arithmetic. Reads (prob, bit) byte
# pairs from the file named by the first argument, encodes them and prints the number of
# carries that ran through at least one 0xFF byte, then the partition bytes in hex.
import sys

MASK = 0xFFFFFFFF


class BoolEncoder:
    def __init__(self):
        self.output = bytearray()
        self.range = 255
        self.bottom = 0
        self.bit_count = 24
        self.carries_through_ff = 0


def add_one_to_output(e):
    q = len(e.output) - 1
    if q >= 0 and e.output[q] == 255:
        e.carries_through_ff += 1
    while q >= 0 and e.output[q] == 255:
        e.output[q] = 0
        q -= 1
    if q >= 0:
        e.output[q] += 1


def write_bool(e, prob, bool_value):
    split = 1 + (((e.range - 1) * prob) >> 8)
    if bool_value:
        e.bottom = (e.bottom + split) & MASK
        e.range -= split
    else:
        e.range = split
    while e.range < 128:
        e.range <<= 1
        if e.bottom & (1 << 31):
            add_one_to_output(e)
        e.bottom = (e.bottom << 1) & MASK
        e.bit_count -= 1
        if e.bit_count == 0:
            e.output.append(e.bottom >> 24)
            e.bottom &= (1 << 24) - 1
            e.bit_count = 8


def flush_bool_encoder(e):
    c = e.bit_count
    v = e.bottom
    if v & (1 << (32 - c)):
        add_one_to_output(e)
    v = (v << (c & 7)) & MASK
    c >>= 3
    c -= 1
    while c >= 0:
        v = (v << 8) & MASK
        c -= 1
    for _ in range(4):
        e.output.append(v >> 24)
        v = (v << 8) & MASK


def main():
    data = open(sys.argv[1], "rb").read()
    e = BoolEncoder()
    for i in range(0, len(data) - 1, 2):
        write_bool(e, data[i], data[i + 1] != 0)
    flush_bool_encoder(e)
    print(e.carries_through_ff)
    print(e.output.hex())


main()
