#!/usr/bin/env python3
"""Writes the firmware image that VAROKeyUpdate carries: 30920 bytes for the stick's ARM
Cortex-M processor, loaded at 0x8000 behind the boot loader.

The image is made, not compiled: a vector table, Thumb code in plausible functions with
their literal pools, a string table holding the version text " FW-0112", a USB device
descriptor, initial values of the data section and 0xFF padding (erased flash). The same
bytes come out on every run, so the committed binary can be checked against this script.

Usage: make_image.py OUTPUT            write the image
       make_image.py --check IMAGE     exit 1 unless IMAGE holds exactly these bytes
"""

import struct
import sys

IMAGE_SIZE = 30920
LOAD_ADDRESS = 0x8000
STACK_TOP = 0x20002000
VECTOR_COUNT = 64            # 16 system exceptions and 48 interrupts
CODE_END = 0x6C00            # offsets from here on hold the constant data
PADDING_START = 0x7500       # erased flash (0xFF) from the end of the data on

VERSION_TEXT = b" FW-0112"
STRINGS = [
    VERSION_TEXT,
    b"VARO-Key",
    b"VaroStick boot",
    b"ComP",
    b"download mode",
    b"flash erase failed",
    b"flash write failed",
    b"image CRC mismatch",
    b"header tag mismatch",
    b"watchdog reset",
    b"HardFault",
    b"serial number",
]


class Rng:
    """xorshift32: fixed seed, no dependence on Python's own generator."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


def low_reg(rng):
    # Compiled code uses r0 to r3 most, then r4 to r7.
    return rng.pick([0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7])


def plain_instruction(rng):
    """One 16-bit Thumb instruction without a PC-relative operand."""
    rd, rn, rm = low_reg(rng), low_reg(rng), low_reg(rng)
    kind = rng.below(16)
    if kind < 3:
        imm = rng.pick([0, 0, 0, 1, 1, 2, 4, 8, 0x10, 0x20, 0xFF, rng.below(256)])
        return 0x2000 | rd << 8 | imm                        # MOVS rd, #imm
    if kind == 3:
        return 0x2800 | rn << 8 | rng.below(16)              # CMP rn, #imm
    if kind == 4:
        return rng.pick([0x3000, 0x3800]) | rd << 8 | rng.pick([1, 1, 2, 4, 8])  # ADDS/SUBS
    if kind < 8:
        base = rng.pick([0x6800, 0x6000, 0x7800, 0x7000, 0x8800])  # LDR/STR/LDRB/STRB/LDRH
        return base | rng.below(8) << 6 | rn << 3 | rd
    if kind == 8:
        return rng.pick([0x0000, 0x0800]) | rng.pick([1, 2, 4, 8, 16, 24]) << 6 | rm << 3 | rd
    if kind == 9:
        return rng.pick([0x1800, 0x1A00]) | rm << 6 | rn << 3 | rd   # ADDS/SUBS rd, rn, rm
    if kind == 10:
        op = rng.pick([0, 1, 8, 10, 12, 13, 15])             # ANDS EORS TST CMP ORRS MULS MVNS
        return 0x4000 | op << 6 | rm << 3 | rd
    if kind == 11:
        return 0x4600 | rm << 3 | rd                          # MOV rd, rm
    if kind == 12:
        return 0x9000 | rd << 8 | rng.below(16)              # STR rd, [sp, #imm]
    if kind == 13:
        return 0x9800 | rd << 8 | rng.below(16)              # LDR rd, [sp, #imm]
    if kind == 14:
        return 0xB200 | rng.pick([0, 1, 2, 3]) << 6 | rm << 3 | rd  # SXTH SXTB UXTH UXTB
    return 0x1C00 | rng.pick([1, 1, 2]) << 6 | rn << 3 | rd  # ADDS rd, rn, #imm3


def bl_halfwords(source, target):
    """BL from the instruction at address `source` to address `target`."""
    offset = (target - (source + 4)) >> 1
    s = 1 if offset < 0 else 0
    offset &= 0x3FFFFF
    imm10 = (offset >> 11) & 0x3FF
    imm11 = offset & 0x7FF
    # For offsets within +-4 MB, J1 and J2 are both 1 (I1 = I2 = not S).
    return [0xF000 | s << 10 | imm10, 0xF800 | imm11]


class Assembler:
    def __init__(self, size):
        self.image = bytearray(b"\xff" * size)
        self.pos = 0

    def address(self, offset=None):
        return LOAD_ADDRESS + (self.pos if offset is None else offset)

    def halfword(self, value, at=None):
        at = self.pos if at is None else at
        struct.pack_into("<H", self.image, at, value)
        if at == self.pos:
            self.pos += 2

    def word(self, value):
        struct.pack_into("<I", self.image, self.pos, value)
        self.pos += 4

    def align(self, boundary, fill=0x00):
        while self.pos % boundary:
            self.image[self.pos] = fill
            self.pos += 1


def peripheral_address(rng):
    # USART, GPIO, flash controller, RCC and the core's SysTick/NVIC registers.
    base = rng.pick([0x40004400, 0x40010800, 0x40011000, 0x40022000, 0x40021000,
                     0xE000E010, 0xE000E100, 0x40005C00])
    return base + 4 * rng.below(8)


def emit_function(asm, rng, function_starts, string_addresses):
    """A function: prologue, body with calls and branches, epilogue, literal pool."""
    start = asm.pos
    big = rng.below(3) != 0
    asm.halfword(0xB5F0 if big else 0xB510)                 # PUSH {r4-r7,lr} / {r4,lr}
    if big:
        asm.halfword(0xB080 | rng.pick([1, 2, 4]))          # SUB sp, #n*4
    pending_literals = []                                   # (instruction offset, value)
    length = 10 + rng.below(70)
    for _ in range(length):
        choice = rng.below(20)
        if choice < 3:
            rt = low_reg(rng)
            value = rng.pick([peripheral_address(rng),
                              0x20000000 + 4 * rng.below(0x200),
                              rng.pick(string_addresses),
                              rng.pick([0x0000FFFF, 0x00FF00FF, 0x01C200, 0x80000000])])
            pending_literals.append((asm.pos, rt, value))
            asm.halfword(0x4800 | rt << 8)                  # LDR rt, [pc, #...] (patched)
        elif choice == 3 and function_starts:
            target = LOAD_ADDRESS + rng.pick(function_starts)
            for hw in bl_halfwords(asm.address(), target):
                asm.halfword(hw)
        elif choice == 4 and asm.pos - start > 8:
            back = -(2 + 2 * rng.below(min(60, (asm.pos - start) // 2 - 1)))
            cond = rng.pick([0, 1, 2, 3, 10, 11, 12, 13])   # EQ NE CS CC GE LT GT LE
            asm.halfword(0xD000 | cond << 8 | ((back - 4) // 2) & 0xFF)
        else:
            asm.halfword(plain_instruction(rng))
    if big:
        asm.halfword(0xB000 | rng.pick([1, 2, 4]))          # ADD sp, #n*4
    asm.halfword(0xBDF0 if big else 0xBD10)                 # POP {..., pc}
    asm.align(4, 0x00)
    pool_start = asm.pos
    for _, _, value in pending_literals:
        asm.word(value)
    for index, (at, rt, _) in enumerate(pending_literals):
        pc = (LOAD_ADDRESS + at + 4) & ~3
        distance = (LOAD_ADDRESS + pool_start + 4 * index - pc) // 4
        asm.halfword(0x4800 | rt << 8 | distance, at)
    return start


def build():
    rng = Rng(0x56A20112)
    asm = Assembler(IMAGE_SIZE)

    # Constant data first, so that code can load the string addresses.
    strings_offset = CODE_END
    string_addresses = []
    data = bytearray()
    for text in STRINGS:
        string_addresses.append(LOAD_ADDRESS + strings_offset + len(data))
        data += text + b"\x00"
        while len(data) % 4:
            data += b"\x00"
    usb_device_descriptor = bytes([0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40,
                                   0x03, 0x04, 0x01, 0x60, 0x12, 0x01, 0x01, 0x02,
                                   0x03, 0x01])
    data += usb_device_descriptor + b"\x00\x00"
    # Initial values of the data section, copied to RAM by the reset handler.
    for _ in range(96):
        data += struct.pack("<I", rng.pick([0, 0, 0, 1, 0x20000100 + 4 * rng.below(64),
                                            rng.below(0x10000), 115200]))
    assert strings_offset + len(data) <= PADDING_START
    asm.image[strings_offset:strings_offset + len(data)] = data

    # Vector table; the handlers are filled in once their addresses are known.
    asm.word(STACK_TOP)
    vector_slots = []
    for _ in range(1, VECTOR_COUNT):
        vector_slots.append(asm.pos)
        asm.word(0)

    # A default handler that spins, as compiled start-up code has.
    default_handler = asm.pos
    asm.halfword(0xE7FE)                                    # B .
    asm.halfword(0xBF00)                                    # NOP

    function_starts = []
    while asm.pos < CODE_END - 400:
        function_starts.append(emit_function(asm, rng, function_starts, string_addresses))
    while asm.pos < CODE_END:
        asm.halfword(0xBF00)                                # NOP up to the constant data

    # Reset, the fault handlers, SVC, PendSV, SysTick and some interrupts get their own
    # functions; reserved slots stay 0 and the rest share the default handler.
    reserved = {7, 8, 9, 10, 13}
    handler_pool = function_starts[:24]
    for number, slot in enumerate(vector_slots, start=1):
        if number in reserved:
            value = 0
        elif number <= 15 or rng.below(4) == 0:
            value = LOAD_ADDRESS + handler_pool[number % len(handler_pool)] | 1
        else:
            value = LOAD_ADDRESS + default_handler | 1
        struct.pack_into("<I", asm.image, slot, value)

    image = bytes(asm.image)
    assert len(image) == IMAGE_SIZE
    assert VERSION_TEXT in image
    return image


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            same = f.read() == build()
        if not same:
            print(f"{argv[2]} differs from what {argv[0]} makes", file=sys.stderr)
        return 0 if same else 1
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "wb") as f:
        f.write(build())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
