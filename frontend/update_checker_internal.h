#pragma once
// The platform's side of the update check: what "Update Now" and "Show Changelog" do.
#include <string>

namespace UpdateChecker::platform {

void open_web_page();
void close_program();
// Blocks until the dialog is closed.
void show_changelog(const std::string& notes);

}  // namespace UpdateChecker::platform
