#pragma once
// The chooser asked for a family when no rule identifies a microcode: dialog 12501 on Windows. The
// dialog only shows what these functions give and returns the chosen index. Render thread.
#include <string>

// The dialog's information text: the microcode's CRC, the data CRC (none is computed: 0) and the
// identification text found.
std::string ucode_dialog_info_text();
// The index of the chosen family (its MicrocodeType); -1 when the dialog cannot be shown.
int ucode_dialog_run();
