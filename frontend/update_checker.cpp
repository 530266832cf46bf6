/*
 * Runs one update check from request to answer: it fetches the reply, parses it as JSON, compares
 * the release's tag with the program's own version and, when the tag is newer, asks the user what
 * to do. Steps that reach outside go through a table of replaceable functions, shared under a
 * mutex and copied once per check. The check works off the GUI thread and hops to it for each
 * access to the configuration. Failures and an up-to-date result are shown only for a manual
 * check.
 */
#include "frontend/update_checker.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/update_checker_internal.h"

namespace UpdateChecker {

namespace {

constexpr uint32_t k_read_piece = 4096;

// Held only for a copy or a swap of g_actions, never while an action runs, since a request can
// block for long.
std::mutex g_actions_mutex;
Actions g_actions;  // empty members: the real ones

// The defaults are filled into the copy, so an empty member stays empty in g_actions and
// set_actions hands it back that way.
Actions current_actions() {
  Actions a;
  {
    std::lock_guard lock(g_actions_mutex);
    a = g_actions;
  }
  if (!a.fetch) a.fetch = &fetch_latest_release;
  if (!a.open_web_page) a.open_web_page = &platform::open_web_page;
  if (!a.close_program) a.close_program = &platform::close_program;
  if (!a.show_changelog) a.show_changelog = &platform::show_changelog;
  return a;
}

// The live configuration belongs to the GUI thread, which reads and writes it without a lock.
void on_gui(const std::function<void()>& fn) {
  // Callers capture locals by reference and use the result on the next line, so the function must
  // have finished when this returns. Without a dispatcher it runs on the calling thread.
  if (g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->invoke(fn);
  } else {
    fn();
  }
}

// A decimal number from the start of `s`: an optional "-", then digits up to the first non-digit.
int32_t leading_number(std::string_view s) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  // The digits are gathered as a positive number, so the limit is one higher after a minus:
  // "-2147483648" is kept, "2147483648" gives 0.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t value = 0;
  bool digits = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Tested after each digit, so value stays far below the 64-bit range however long the run of
    // digits is.
    if (value > limit) return 0;
    digits = true;
  }
  if (!digits) return 0;
  return static_cast<int32_t>(negative ? -value : value);
}

void report_failure(bool manual, bool no_connection = false) {
  if (!manual) return;
  if (no_connection) {
    FrontendService::show_notification(
        "There is no connection to the update server. Check the network connection and try again.",
        "No Connection", CoreMessageTone::Warning);
    return;
  }
  FrontendService::show_notification("Failed to fetch update information. Please try again later.",
                                     "Update Error", CoreMessageTone::Error);
}

// A string member of the reply, none when the reply is no object or the member is no string.
std::optional<std::string> string_member(const nlohmann::json& reply, const char* name) {
  // Text that failed to parse is no object either, so malformed JSON ends up here as a missing
  // member.
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find(name);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The text has to begin with the major number itself: "v1.6.0" gives 0, 6, 0, 0, because "v1" does
// not start with a digit.
Version parse_version(std::string_view text) {
  const size_t dash = text.find('-');
  const std::string_view dotted = text.substr(0, dash);
  const std::string_view build = dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);

  std::array<int32_t, 3> parts{};
  size_t start = 0;
  // For "1." the second round starts at 2, the size of the text, and reads an empty segment as 0.
  // Segments after the third are ignored.
  for (size_t i = 0; i < parts.size() && start <= dotted.size(); ++i) {
    const size_t dot = dotted.find('.', start);
    parts[i] = leading_number(
        dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return Version{parts[0], parts[1], parts[2], leading_number(build)};
}

std::string own_version() {
  const std::string name = Main::get_app_name();
  // The last space counts, so the name before the version may hold spaces itself.
  const size_t space = name.rfind(' ');
  return space == std::string::npos ? name : name.substr(space + 1);
}

std::string read_body(const std::function<bool(uint32_t*)>& available,
                      const std::function<bool(char*, uint32_t, uint32_t*)>& read) {
  std::string body;
  std::array<char, k_read_piece> piece;
  uint32_t count = 0;
  // A failure ends the loop like the end of the data does, and the part read so far is returned.
  // With 10000 bytes available, one round takes 4096 and then asks again.
  while (available(&count) && count != 0) {
    const uint32_t want = std::min(count, k_read_piece);
    uint32_t got = 0;
    // A read that succeeds with 0 bytes must stop too, or a count that stays above zero would loop
    // for ever.
    if (!read(piece.data(), want, &got) || got == 0) break;
    // The cap keeps the append inside the piece even if the reader reports more than it was asked
    // for.
    body.append(piece.data(), std::min(got, want));
  }
  return body;
}

Actions set_actions(Actions actions) {
  std::lock_guard lock(g_actions_mutex);
  // After the swap the parameter holds the previous actions, which are returned.
  std::swap(g_actions, actions);
  return actions;
}

void check(bool manual) {
  // The request and the questions block: on the GUI thread they would freeze every window.
  if (Main::is_on_gui_thread()) fatal_error("UpdateChecker::check called on the GUI thread");
  auto log = Loggers::view_or_default();
  int32_t automatic = 1;
  on_gui([&] { automatic = g_config.automatic_update_checking; });
  if (!manual && automatic == 0) {
    log->trace("[UpdateChecker] Automatic update checking disabled. Ignoring update check.");
    return;
  }

  const Actions actions = current_actions();
  const Reply fetched = actions.fetch();
  const std::string& reply_text = fetched.body;
  if (reply_text.empty()) {
    report_failure(manual, fetched.no_connection);
    return;
  }
  // The false turns exceptions off: malformed text gives a discarded value instead of a throw.
  const nlohmann::json reply = nlohmann::json::parse(reply_text, nullptr, false);
  const std::optional<std::string> tag = string_member(reply, "tag_name");
  if (!tag) {
    log->error("[UpdateChecker] no tag_name in json response");
    report_failure(manual);
    return;
  }
  // The notes are required before any question is asked, so a release whose body is null counts as
  // a failure.
  const std::optional<std::string> notes = string_member(reply, "body");
  if (!notes) {
    log->error("[UpdateChecker] no body in json response");
    report_failure(manual);
    return;
  }

  // The skipped version is matched as exact tag text, so a release with another tag is offered
  // again. A manual check does not look at it.
  if (!manual) {
    std::string ignored;
    on_gui([&] { ignored = g_config.ignored_version; });
    if (*tag == ignored) {
      log->trace("[UpdateChecker] Version {} ignored by user. Skipping showing update dialog.", *tag);
      return;
    }
  }

  // A build number counts as newer than none: with 1.5.0-8 running, the tag "1.5.0" reads as build
  // 0 and is not offered.
  if (parse_version(*tag) <= parse_version(own_version())) {
    if (manual) {
      FrontendService::show_notification("You are already up-to-date.", "Already up-to-date",
                                         CoreMessageTone::Info);
    }
    return;
  }

  // The order is tied to the case numbers below, which are positions in this list.
  static const std::vector<std::string> k_choices = {"Update Now", "Show Changelog", "Skip Version",
                                                     "Remind Me Later"};
  const std::string text = fmt::format("Quillon {} is available for download.", *tag);
  // Only a changelog the user asked for leads to another round; the other answers return.
  for (;;) {
    bool by_user = false;
    const int64_t answer = FrontendService::show_multiple_choice_dialog(
        "VIEW_DLG_UPDATE_DIALOG", k_choices, text, "Update Available", CoreMessageTone::Info, nullptr,
        std::nullopt, &by_user);
    switch (answer) {
      case 0:
        actions.open_web_page();
        actions.close_program();
        return;
      case 1:
        // A silent-mode or remembered answer would be given again at every re-ask, and the changelog
        // would open for ever: only the user's own choice shows it.
        if (!by_user) {
          log->trace("[UpdateChecker] Show Changelog was not the user's answer; reminding later");
          return;
        }
        actions.show_changelog(*notes);
        continue;
      case 2:
        on_gui([&] { g_config.ignored_version = *tag; });
        return;
      // Nothing is stored here, so the next check asks again.
      default:
        return;
    }
  }
}

}  // namespace UpdateChecker
