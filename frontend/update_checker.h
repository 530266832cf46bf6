#pragma once
// Asks the release service for the latest published release, compares its tag with the program's own
// version and offers the update. Automatic once after start-up (silent unless a newer release that the
// user has not skipped exists) and manual from "Check for Updates" (every outcome is reported).
//
// Threads: check blocks on the network and on its questions: run it on an AsyncExecutor worker, never
// on the GUI thread. The configuration is read and written on the GUI thread (Dispatcher::invoke).
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace UpdateChecker {

// Compared in the order major, minor, patch, build.
struct Version {
  int32_t major = 0, minor = 0, patch = 0, build = 0;
  auto operator<=>(const Version&) const = default;
};

// "1.5.0-8" gives 1, 5, 0, 8; "1.6" gives 1, 6, 0, 0. Each number is read from the start of its
// segment (an optional "-", then digits); a segment without digits, or too large for 32 bits, is 0.
Version parse_version(std::string_view text);

// The version part of the program's name ("1.5.0-8" of "Quillon 1.5.0-8").
std::string own_version();

// The whole check; `manual` for the user's command.
void check(bool manual);

// The reply of the release service: its body, empty on any failure (logged on "VIW"), and whether
// the failure was that no connection to the service could be made (no network, the name not
// resolved, the host unreachable), which is logged as information, not as an error. Windows only
// does the request; elsewhere it fails at once.
struct Reply {
  std::string body;
  bool no_connection = false;
  Reply() = default;
  Reply(std::string text) : body(std::move(text)) {}
};
Reply fetch_latest_release();

// The reading of a reply: while `available` succeeds with a non-zero count, reads that many bytes in
// pieces of at most 4096 with `read` (into, size, bytes read; false on failure) and appends them.
std::string read_body(const std::function<bool(uint32_t* available)>& available,
                      const std::function<bool(char* into, uint32_t size, uint32_t* read)>& read);

// What the check does beyond its questions and notifications. Each empty member stands for the real
// one: the request, the project's page in the browser, closing the program (WM_CLOSE to the main
// window), and the release notes in the read-only text dialog on the GUI thread (returns when closed).
struct Actions {
  std::function<Reply()> fetch;
  std::function<void()> open_web_page;
  std::function<void()> close_program;
  std::function<void(const std::string& notes)> show_changelog;
};
// Replaces the actions (tests); returns the previous ones. Not while a check runs.
Actions set_actions(Actions actions);

}  // namespace UpdateChecker
