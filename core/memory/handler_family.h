#pragma once
// Declares the eight handlers of one device family: loads of 32, 8, 16 and 64 bits, then the stores.
// The memory map's tables hold these by family, so every family has all eight.
#define QN_HANDLER_FAMILY(x) \
  void read_##x();           \
  void read_##x##b();        \
  void read_##x##h();        \
  void read_##x##d();        \
  void write_##x();          \
  void write_##x##b();       \
  void write_##x##h();       \
  void write_##x##d();
