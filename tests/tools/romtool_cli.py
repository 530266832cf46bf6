#!/usr/bin/python3
"""The ROM writer's command line: refusals with a clear message and no half-written outputs, the
lockout-chip filler at its limits, and reproducible output. The generated ROMs themselves are checked
byte for byte by tools_romwriter on every target."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROMTOOL = os.environ.get("QUILLON_ROMTOOL",
                         os.path.join(HERE, "..", "..", "tools", "romtool", "romtool.py"))
LZ4 = os.environ.get("QUILLON_LZ4", "lz4")
SUFFIXES = (".z64", ".v64", ".n64", ".z64.gz", ".z64.lz4")

RECOGNISED_SUMS = {0xCFFB631223, 0xD0027FDF31, 0xD6497E414B, 0xD6D5BE5580, 0x11A49F60E96}


def stub(extra_words=()):
    """A boot stub as the writer expects it: branch, delay slot, magic, three parameter words."""
    words = [0x10000005, 0, 0x514E4254, 0, 0, 0] + list(extra_words)
    return struct.pack(f">{len(words)}I", *words)


class RomtoolCli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.write("prog.bin", bytes(range(1, 13)))  # 12 bytes: padded to 16
        self.write("boot.bin", stub([0x24080001]))

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def run_tool(self, *extra, name="t"):
        args = [sys.executable, ROMTOOL, "--program", os.path.join(self.dir, "prog.bin"),
                "--boot", os.path.join(self.dir, "boot.bin"), "--out-dir", self.dir, "--name", name,
                "--lz4", LZ4, *extra]
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def boot_sum(self, image):
        return sum(struct.unpack_from(">1007I", image, 0x40))

    def test_valid_run_writes_every_variant_reproducibly(self):
        self.assertEqual(self.run_tool("--title", "T").returncode, 0)
        first = {s: self.read("t" + s) for s in SUFFIXES}
        self.assertEqual(self.run_tool("--title", "T").returncode, 0)
        for s in SUFFIXES:
            self.assertEqual(self.read("t" + s), first[s], s)
        image = first[".z64"]
        self.assertEqual(len(image), 0x100000)
        self.assertEqual(struct.unpack_from(">III", image, 0x4C), (0x80000400, 16, 0x80000400))
        self.assertEqual(image[0x1000:0x1010], bytes(range(1, 13)) + bytes(4))
        leftovers = [f for f in os.listdir(self.dir) if f.startswith(".romtool-")]
        self.assertEqual(leftovers, [])

    def test_refusals_leave_existing_outputs_alone(self):
        self.assertEqual(self.run_tool().returncode, 0)
        before = {s: self.read("t" + s) for s in SUFFIXES}
        cases = [
            (["--title", "A" * 21], "longer than 20"),
            (["--title", "caf\u00e9"], "only ASCII"),
            (["--title", "a\tb"], "control characters"),
            (["--cic", "6104"], "not one of"),
            (["--country", "EE"], "not a number"),
            (["--country", "0x100"], "not one byte"),
            (["--crc1", "0x100000000"], "does not fit in 32 bits"),
            (["--load-addr", "0x80000000"], "load address"),
            (["--load-addr", "0x80000404"], "8-byte aligned"),
            (["--load-addr", "0x807FFFF8"], "do not fit in RDRAM"),
            (["--entry", "0x80001000"], "outside the loaded program"),
            (["--pad", "6"], "multiple of 4"),
            (["--lz4", os.path.join(self.dir, "no-such-lz4")], "cannot run"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                r = self.run_tool("--title", "CHANGED", *extra)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith("romtool: "), r.stderr)
                self.assertIn(message, r.stderr)
                for s in SUFFIXES:
                    self.assertEqual(self.read("t" + s), before[s], s)

    def test_bad_inputs(self):
        self.write("boot.bin", struct.pack(">6I", 0x10000005, 0, 0x41424344, 0, 0, 0))
        r = self.run_tool()
        self.assertEqual(r.returncode, 1)
        self.assertIn("parameter block", r.stderr)
        self.write("boot.bin", stub() + b"\0\0")
        self.assertIn("multiple of 4", self.run_tool().stderr)
        self.write("boot.bin", stub([0] * 1002))  # one word past 0xFFC
        self.assertIn("do not fit", self.run_tool().stderr)
        os.remove(os.path.join(self.dir, "prog.bin"))
        r = self.run_tool()
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot read", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "t.z64")))

    def test_every_chip_sum_is_reached(self):
        for cic, want in ((6101, 0xCFFB631223), (6103, 0xD6497E414B), (6105, 0x11A49F60E96),
                          (6106, 0xD6D5BE5580)):
            with self.subTest(cic=cic):
                self.assertEqual(self.run_tool("--cic", str(cic)).returncode, 0)
                image = self.read("t.z64")
                self.assertEqual(self.boot_sum(image), want)
                self.assertEqual(image[0xFFC:0x1000], bytes(4))

    def test_filler_space_limit(self):
        # The 6105 value needs the most filler: with one word fewer than it needs, the writer refuses.
        params = 0x10000005 + 0x514E4254 + 0x80000400 + 16 + 0x80000400
        need = -(-(0x11A49F60E96 - params) // 0xFFFFFFFF)
        self.write("boot.bin", stub([0] * (1007 - 6 - need + 1)))
        r = self.run_tool("--cic", "6105")
        self.assertEqual(r.returncode, 1)
        self.assertIn("not enough filler space", r.stderr)
        self.write("boot.bin", stub([0] * (1007 - 6 - need)))
        self.assertEqual(self.run_tool("--cic", "6105").returncode, 0)
        self.assertEqual(self.boot_sum(self.read("t.z64")), 0x11A49F60E96)

    def test_stub_summing_past_the_chip_value_is_refused(self):
        self.write("boot.bin", stub([0xFFFFFFFF] * 300))
        r = self.run_tool("--cic", "6101")
        self.assertEqual(r.returncode, 1)
        self.assertIn("already sums past", r.stderr)

    def test_6102_never_lands_on_another_chip_sum(self):
        # A stub whose own words (with the parameters the writer fills in) hit the 6101 value exactly.
        params = 0x10000005 + 0x514E4254 + 0x80000400 + 16 + 0x80000400
        need = 0xCFFB631223 - params
        full, rest = divmod(need, 0xFFFFFFFF)
        self.write("boot.bin", stub([0xFFFFFFFF] * full + [rest]))
        self.assertEqual(self.run_tool("--cic", "6102").returncode, 0)
        self.assertNotIn(self.boot_sum(self.read("t.z64")), RECOGNISED_SUMS)


if __name__ == "__main__":
    unittest.main()
