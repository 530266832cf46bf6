// No chooser outside Windows: a microcode no rule identifies gets no family (an out-of-range index
// builds only the RDP commands).
#include "plugins/video/ucode_dialog.h"

int ucode_dialog_run() {
  return -1;
}
