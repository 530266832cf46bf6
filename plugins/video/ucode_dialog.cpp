/*
 * Formats the microcode's details into a fixed 400-byte buffer; snprintf cuts off text that would
 * not fit.
 */
#include "plugins/video/ucode_dialog.h"

#include <cstdio>

#include "plugins/video/gbi.h"

std::string ucode_dialog_info_text() {
  char text[400];
  std::snprintf(text, sizeof text,
                "Microcode CRC:\t\t0x%08x\r\nMicrocode Data CRC:\t0x%08x\r\nMicrocode Text:\t\t%s",
                unsigned(ucode_crc), 0u, ucode_text);
  return text;
}
