// Without the chooser dialog a microcode no rule identified gets no family (an out-of-range index
// builds only the RDP commands).
int ucode_dialog_run() {
  return -1;
}
