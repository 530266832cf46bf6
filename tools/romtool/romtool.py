#!/usr/bin/python3
"""Turns a flat big-endian program into a cartridge image for the emulator.

Layout of the image (native byte order, .z64):
  0x0000  64-byte cartridge header
  0x0040  our boot stub (the machine copies 0x40..0xFFB to SP DMEM and runs it at 0xA4000040)
  ....    filler words that bring the boot-code sum to the chosen lockout-chip value
  0x0FFC  always zero: that DMEM word is not copied from the cartridge, so it stays zero
  0x1000  the program, copied to RDRAM by the boot stub
  ....    zero padding up to the image size

Besides <name>.z64 it writes <name>.v64 (16-bit byte-swapped), <name>.n64 (32-bit little-endian
words), <name>.z64.gz (gzip) and <name>.z64.lz4 (LZ4 frame, through the lz4 command). Every file is
written under a temporary name and renamed, so a failed run leaves earlier outputs as they were.
With --md5sum it also writes <name>.md5, the line md5sum prints for <name>.z64.

Only the standard library is used: this runs on the build host for every target.
"""

import argparse
import gzip
import os
import struct
import subprocess
import sys
import tempfile

HEADER_SIZE = 0x40
BOOT_START = 0x40
BOOT_COPIED_END = 0xFFC  # first byte the machine does not copy into DMEM
PROGRAM_START = 0x1000
WORD_MAX = 0xFFFFFFFF

# The boot stub begins with a branch over a parameter block that this tool fills in.
BOOT_MAGIC = b"QNBT"
BOOT_MAGIC_OFFSET = 8      # stub offset of the magic; load address, length and entry follow
BOOT_PARAMS_OFFSET = 12

RDRAM_START = 0x80000400   # lowest load address: the words below hold boot results (memory size)
RDRAM_END = 0x80800000     # 8 MiB

# Sum of the 1008 words at DMEM 0x40..0xFFF that makes the machine recognise each chip.
CIC_SUMS = {
    6101: 0xCFFB631223,
    6103: 0xD6497E414B,
    6105: 0x11A49F60E96,
    6106: 0xD6D5BE5580,
}
# Any sum outside this set is taken for a 6102.
RECOGNISED_SUMS = {0xCFFB631223, 0xD0027FDF31, 0xD6497E414B, 0xD6D5BE5580, 0x11A49F60E96}


class RomError(Exception):
    pass


def parse_int(text, what):
    try:
        return int(text, 0)
    except ValueError:
        raise RomError(f"{what}: not a number: {text!r}") from None


def parse_u32(text, what):
    value = parse_int(text, what)
    if not 0 <= value <= WORD_MAX:
        raise RomError(f"{what}: {text} does not fit in 32 bits")
    return value


def parse_byte_or_char(text, what):
    """A one-character letter ('E') or a number (0x45) for a one-byte field."""
    if len(text) == 1:
        value = ord(text)
    else:
        value = parse_int(text, what)
    if not 0 <= value <= 0xFF:
        raise RomError(f"{what}: {text!r} is not one byte")
    return value


def ascii_field(text, size, what):
    try:
        raw = text.encode("ascii")
    except UnicodeEncodeError:
        raise RomError(f"{what}: only ASCII characters are allowed: {text!r}") from None
    if len(raw) > size:
        raise RomError(f"{what}: {text!r} is longer than {size} characters")
    if any(b < 0x20 or b > 0x7E for b in raw):
        raise RomError(f"{what}: control characters are not allowed: {text!r}")
    return raw.ljust(size, b" ")


def build_header(args, entry):
    header = bytearray(HEADER_SIZE)
    header[0:4] = b"\x80\x37\x12\x40"  # PI domain 1 timing; also the byte-order mark
    struct.pack_into(">IIIII", header, 0x04, args.clock_rate, entry, args.release, args.crc1, args.crc2)
    header[0x20:0x34] = ascii_field(args.title, 20, "internal name")
    header[0x3B] = args.media
    header[0x3C:0x3E] = ascii_field(args.cart_id, 2, "cartridge ID")
    header[0x3E] = args.country
    header[0x3F] = args.version
    return header


def boot_sum(image):
    words = struct.unpack_from(f">{(BOOT_COPIED_END - BOOT_START) // 4}I", image, BOOT_START)
    return sum(words)  # the DMEM word at 0xFFC is zero and adds nothing


def place_boot(image, stub, load_addr, length, entry):
    if len(stub) < BOOT_PARAMS_OFFSET + 12 or stub[BOOT_MAGIC_OFFSET:BOOT_PARAMS_OFFSET] != BOOT_MAGIC:
        raise RomError("boot stub: parameter block (magic QNBT at offset 8) not found")
    if len(stub) % 4:
        raise RomError("boot stub: size is not a multiple of 4")
    if BOOT_START + len(stub) > BOOT_COPIED_END:
        raise RomError(f"boot stub: {len(stub)} bytes do not fit before 0x{BOOT_COPIED_END:X}")
    stub = bytearray(stub)
    struct.pack_into(">III", stub, BOOT_PARAMS_OFFSET, load_addr, length, entry)
    image[BOOT_START:BOOT_START + len(stub)] = stub
    return BOOT_START + len(stub)


def fill_boot_sum(image, filler_start, cic):
    """Sets filler words between the stub and 0xFFC so that the boot-code sum identifies the chip.

    The filler is made of 0xFFFFFFFF words at the top of the area and one remainder word below
    them; a 6102 needs only a sum that is none of the others, so it gets a filler word of 1 only
    when the stub alone happens to hit one of them.
    """
    base = boot_sum(image)
    slots = (BOOT_COPIED_END - filler_start) // 4
    if cic == 6102:
        if base in RECOGNISED_SUMS:
            if slots == 0:
                raise RomError("CIC 6102: the boot stub sums to another chip's value "
                               "and leaves no filler")
            struct.pack_into(">I", image, filler_start, 1)
        return
    deficit = CIC_SUMS[cic] - base
    if deficit < 0:
        raise RomError(f"CIC {cic}: the boot stub alone already sums past the chip's value")
    full, rest = divmod(deficit, WORD_MAX)
    if full + (1 if rest else 0) > slots:
        raise RomError(f"CIC {cic}: not enough filler space after the boot stub")
    offset = BOOT_COPIED_END
    for _ in range(full):
        offset -= 4
        struct.pack_into(">I", image, offset, WORD_MAX)
    if rest:
        struct.pack_into(">I", image, offset - 4, rest)
    assert boot_sum(image) == CIC_SUMS[cic]


def build_image(args, program, stub):
    if args.load_addr % 8 or not RDRAM_START <= args.load_addr < RDRAM_END:
        raise RomError(f"load address 0x{args.load_addr:08X}: must be 8-byte aligned, "
                       f"from 0x{RDRAM_START:08X} to below 0x{RDRAM_END:08X}")
    entry = args.load_addr if args.entry is None else args.entry
    program = program + bytes(-len(program) % 8)  # PI DMA moves whole 8-byte units
    if args.load_addr + len(program) > RDRAM_END:
        raise RomError(f"program: {len(program)} bytes do not fit in RDRAM at 0x{args.load_addr:08X}")
    if len(program) and not args.load_addr <= entry < args.load_addr + len(program):
        raise RomError(f"entry 0x{entry:08X} lies outside the loaded program")
    size = PROGRAM_START + len(program)
    size += -size % args.pad
    image = bytearray(size)
    image[0:HEADER_SIZE] = build_header(args, entry)
    filler_start = place_boot(image, stub, args.load_addr, len(program), entry)
    fill_boot_sum(image, filler_start, args.cic)
    image[PROGRAM_START:PROGRAM_START + len(program)] = program
    return bytes(image)


def swap16(data):
    out = bytearray(data)
    out[0::2], out[1::2] = data[1::2], data[0::2]
    return bytes(out)


def swap32(data):
    out = bytearray(data)
    for i in range(4):
        out[i::4] = data[3 - i::4]
    return bytes(out)


def write_atomic(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".romtool-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp, 0o666 & ~umask)  # mkstemp makes files private; outputs are ordinary files
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def lz4_frame(data, lz4_command):
    try:
        run = subprocess.run([lz4_command, "-q", "-9", "-c", "--content-size"], input=data,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        raise RomError(f"lz4: cannot run {lz4_command!r}: {e.strerror}") from None
    if run.returncode != 0:
        raise RomError(f"lz4 failed: {run.stderr.decode(errors='replace').strip()}")
    return run.stdout


def md5sum_line(out_dir, file_name, md5sum_command):
    """md5sum's own line for a written file: the reference the tests check the emulator's MD5 with."""
    try:
        run = subprocess.run([md5sum_command, file_name], cwd=out_dir, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=False)
    except OSError as e:
        raise RomError(f"md5sum: cannot run {md5sum_command!r}: {e.strerror}") from None
    if run.returncode != 0:
        raise RomError(f"md5sum failed: {run.stderr.decode(errors='replace').strip()}")
    return run.stdout


def write_outputs(out_dir, name, image, lz4_command, md5sum_command):
    outputs = {
        ".z64": image,
        ".v64": swap16(image),
        ".n64": swap32(image),
        # mtime 0 and no file name: the same image always gives the same bytes.
        ".z64.gz": gzip.compress(image, compresslevel=9, mtime=0),
        ".z64.lz4": lz4_frame(image, lz4_command),
    }
    for suffix, data in outputs.items():
        write_atomic(os.path.join(out_dir, name + suffix), data)
    if md5sum_command:
        line = md5sum_line(out_dir, name + ".z64", md5sum_command)
        write_atomic(os.path.join(out_dir, name + ".md5"), line)


def read_file(path, what):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise RomError(f"{what}: cannot read {path}: {e.strerror}") from None


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--program", required=True, help="flat big-endian program binary")
    p.add_argument("--boot", required=True, help="flat boot stub binary")
    p.add_argument("--out-dir", required=True)
    p.add_argument("--name", required=True, help="output file stem")
    p.add_argument("--title", default="", help="internal name, up to 20 ASCII characters")
    p.add_argument("--cic", default="6102", help="lockout chip: 6101, 6102, 6103, 6105 or 6106")
    p.add_argument("--country", default="E", help="country code: a letter or a byte value")
    p.add_argument("--crc1", default="0")
    p.add_argument("--crc2", default="0")
    p.add_argument("--clock-rate", default="0x0000000F")
    p.add_argument("--release", default="0x0000144C")
    p.add_argument("--media", default="N", help="media format: a letter or a byte value")
    p.add_argument("--cart-id", default="QN", help="cartridge ID, two ASCII characters")
    p.add_argument("--version", default="0", help="ROM version byte")
    p.add_argument("--load-addr", default=f"0x{RDRAM_START:08X}", help="RDRAM address of the program")
    p.add_argument("--entry", default=None, help="address the stub jumps to (default: load address)")
    p.add_argument("--pad", default="0x100000", help="image size granularity in bytes")
    p.add_argument("--lz4", default="lz4", help="the lz4 command")
    p.add_argument("--md5sum", default=None, help="write <name>.md5 with this md5sum command")
    a = p.parse_args(argv)
    a.cic = parse_int(a.cic, "CIC")
    if a.cic not in (6101, 6102, 6103, 6105, 6106):
        raise RomError(f"CIC: {a.cic} is not one of 6101, 6102, 6103, 6105, 6106")
    a.country = parse_byte_or_char(a.country, "country code")
    a.media = parse_byte_or_char(a.media, "media format")
    a.version = parse_int(a.version, "version")
    if not 0 <= a.version <= 0xFF:
        raise RomError(f"version: {a.version} is not one byte")
    for field in ("crc1", "crc2", "clock_rate", "release", "load_addr"):
        setattr(a, field, parse_u32(getattr(a, field), field.replace("_", " ")))
    if a.entry is not None:
        a.entry = parse_u32(a.entry, "entry")
    a.pad = parse_int(a.pad, "pad")
    if a.pad < 4 or a.pad % 4:
        raise RomError(f"pad: {a.pad} is not a positive multiple of 4")
    if not a.name or os.sep in a.name or (os.altsep and os.altsep in a.name):
        raise RomError(f"name: {a.name!r} is not a plain file stem")
    return a


def main(argv):
    try:
        args = parse_args(argv)
        image = build_image(args, read_file(args.program, "program"), read_file(args.boot, "boot stub"))
        write_outputs(args.out_dir, args.name, image, args.lz4, args.md5sum)
    except RomError as e:
        print(f"romtool: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"romtool: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
