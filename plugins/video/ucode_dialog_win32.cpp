// The chooser dialog is not built yet on Windows either; an out-of-range index builds only the RDP
// commands.
int ucode_dialog_run() {
  return -1;
}
