// The update check: version texts, the reading of a reply in pieces, and the check's outcomes with
// canned replies (no network): notifications, the question and its answers, the skipped version.
#include "frontend/update_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "config/config.h"
#include "core/core_types.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/shell/support/watchdog.h"

namespace {

using UpdateChecker::Version;
constexpr auto k_error = spdlog::level::err;
using spdlog::level::trace;

TEST(UpdateVersion, ParsesDottedPartAndBuild) {
  struct Case {
    const char* text;
    Version v;
  };
  // The text is split at its first "-", and a part that has no leading digits or does not fit an
  // int becomes 0 instead of being clamped. So "1-2147483648" has build 0, while "1--2147483648"
  // keeps its second minus and just reaches the smallest int. That value is written as -2147483647
  // - 1 because 2147483648 itself is no int literal.
  for (const Case& c : {
           Case{"1.5.0-8", {1, 5, 0, 8}}, Case{"1.6", {1, 6, 0, 0}}, Case{"v2", {0, 0, 0, 0}},
           Case{"2", {2, 0, 0, 0}}, Case{"", {0, 0, 0, 0}},
           Case{"1.2.3.4", {1, 2, 3, 0}},                                // beyond the third segment: ignored
           Case{"1.2rc.3x-7beta", {1, 2, 3, 7}},                         // digits up to the first non-digit
           Case{"1..3", {1, 0, 3, 0}}, Case{"1.5.0--3", {1, 5, 0, -3}},  // the build part may be negative
           Case{"2147483647.2147483648", {2147483647, 0, 0, 0}},
           Case{"1--2147483648", {1, 0, 0, -2147483647 - 1}}, Case{"1-2147483648", {1, 0, 0, 0}},
           Case{"1-99999999999999999999", {1, 0, 0, 0}},
           Case{"-1.2", {0, 0, 0, 1}},  // the first "-" starts the build part
       }) {
    SCOPED_TRACE(c.text);
    const Version v = UpdateChecker::parse_version(c.text);
    EXPECT_EQ(v.major, c.v.major);
    EXPECT_EQ(v.minor, c.v.minor);
    EXPECT_EQ(v.patch, c.v.patch);
    EXPECT_EQ(v.build, c.v.build);
  }
}

TEST(UpdateVersion, NewerComparesMajorMinorPatchBuild) {
  // The cases below are chosen around this version, so they have to be looked at again whenever it
  // changes.
  EXPECT_EQ(UpdateChecker::own_version(), "1.5.0-8");
  const Version own = UpdateChecker::parse_version(UpdateChecker::own_version());
  struct Case {
    const char* tag;
    bool newer;
  };
  // The first differing part decides: "1.4.99-99" loses on the minor number despite its larger
  // patch and build. "1.5.0" has build 0 and is therefore older than build 8. "v9.9.9" reads as
  // 0.9.9, since its first segment does not start with a digit, and so is not newer.
  for (const Case& c :
       {Case{"2", true}, Case{"1.5.0-9", true}, Case{"1.5.1", true}, Case{"1.6", true},
        Case{"1.5.0-8", false}, Case{"1.5.0", false}, Case{"1.4.99-99", false}, Case{"v9.9.9", false}}) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(UpdateChecker::parse_version(c.tag) > own, c.newer);
  }
}

// A reply of `total` bytes that the stream offers `offer` bytes at a time.
struct FakeStream {
  // The two callbacks given to read_body share this state: the first reports how much is ready, at
  // most `offer`, and the second copies from `pos` and moves it on. Once `pos` reaches the end the
  // first reports 0 bytes, still with success, which is the normal end of a body.
  std::string data;
  size_t offer;
  size_t pos = 0;
  uint32_t largest_read = 0;
  std::string read_all() {
    return UpdateChecker::read_body(
        [&](uint32_t* n) {
          *n = static_cast<uint32_t>(std::min(offer, data.size() - pos));
          return true;
        },
        [&](char* into, uint32_t size, uint32_t* got) {
          // Records the size asked for, not the size delivered, because the limit of 4096 concerns
          // the request.
          largest_read = std::max(largest_read, size);
          const size_t k = std::min<size_t>(size, data.size() - pos);
          std::copy_n(data.data() + pos, k, into);
          pos += k;
          *got = static_cast<uint32_t>(k);
          return true;
        });
  }
};

TEST(UpdateReply, IsReadWholeInPiecesOfAtMost4096Bytes) {
  std::string big(10'000, '\0');
  // The letters repeat every 26 bytes, and 4096 is no multiple of 26, so a piece of that size that
  // is lost, doubled or swapped changes the text and fails the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  // The offers cover more than the whole body, exactly one piece, one byte over a piece, and
  // single bytes. With the first, all 10,000 bytes are ready at once and still need at least three
  // reads.
  for (size_t offer : {size_t(100'000), size_t(4096), size_t(4097), size_t(1)}) {
    SCOPED_TRACE(offer);
    FakeStream s{big, offer};
    EXPECT_EQ(s.read_all(), big);
    EXPECT_LE(s.largest_read, 4096u);
  }
  // A failing read or availability ends the body with what arrived.
  int calls = 0;
  // The availability callback goes on promising 5 bytes, so only the failing second read can end
  // the loop. The "hello" of the first read must survive that failure.
  EXPECT_EQ(UpdateChecker::read_body([](uint32_t* n) { return *n = 5, true; },
                                     [&](char* into, uint32_t, uint32_t* got) {
                                       if (++calls > 1) return false;
                                       std::copy_n("hello", 5, into);
                                       return *got = 5, true;
                                     }),
            "hello");
  // Here the count is set to 5 but the call itself fails. The result wins over the count, and the
  // body stays empty.
  EXPECT_EQ(UpdateChecker::read_body([](uint32_t* n) { return *n = 5, false; },
                                     [](char*, uint32_t, uint32_t*) { return true; }),
            "");
}

// A check with a canned reply; questions answered by the script of `rec`; toasts as status-bar texts
// (and their log lines).
class UpdateCheck : public ::testing::Test {
 protected:
  // A check reaches the outside only through these four actions, so replacing them keeps it off
  // the network and the program running. Tests set `reply` before calling check and read the
  // counters after it.
  void SetUp() override {
    g_config.toast_mode = 1;
    g_config.silent_mode = 0;
    g_config.automatic_update_checking = 1;
    g_config.ignored_version.clear();
    UpdateChecker::Actions a;
    a.fetch = [this] {
      ++fetches;
      return reply;
    };
    a.open_web_page = [this] { ++pages; };
    a.close_program = [this] { ++closes; };
    a.show_changelog = [this](const std::string& notes) { changelogs.push_back(notes); };
    // set_actions hands back the actions it replaces. They are kept because the new ones capture
    // this fixture and must not stay installed after it is gone; TearDown puts the old ones back.
    previous_ = UpdateChecker::set_actions(std::move(a));
  }
  void TearDown() override {
    UpdateChecker::set_actions(std::move(previous_));
    g_config.toast_mode = 0;
    g_config.silent_mode = 0;
    g_config.silent_mode_dialog_choices.clear();
    g_config.ignored_version.clear();
  }
  // The body is passed as raw JSON, so a caller can give null as well as a string, which must
  // bring its own quotes. The tag is put between quotes without escaping.
  static std::string release(const std::string& tag, const std::string& body_json = "\"notes\"") {
    return "{\"tag_name\": \"" + tag + "\", \"body\": " + body_json + ", \"draft\": false}";
  }
  // The toasts shown, as "title|content".
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& l : log.sink().lines()) {
      // rfind with position 0 matches only at the start of the line, so other log lines that
      // mention a toast are passed over.
      if (l.text.rfind("Toast: title=", 0) != 0) continue;
      const size_t content = l.text.find("; content=");
      const size_t subtitle = l.text.find("; subtitle=");
      // 13 is the length of "Toast: title=" and 10 that of "; content=". For "Toast: title=Movie;
      // content=Saved; subtitle=sub" the markers are at 18 and 33, which gives "Movie|Saved". A
      // change to the log format in Toasts::show breaks this helper.
      out.push_back(l.text.substr(13, content - 13) + "|" +
                    l.text.substr(content + 10, subtitle - content - 10));
    }
    return out;
  }

  shell_test::LogCapture log;
  shell_test::PresenterRecorder rec;
  UpdateChecker::Reply reply;
  int fetches = 0, pages = 0, closes = 0;
  std::vector<std::string> changelogs;

 private:
  UpdateChecker::Actions previous_;
};

const std::string k_up_to_date = "Already up-to-date|You are already up-to-date.";
const std::string k_failed = "Update Error|Failed to fetch update information. Please try again later.";

TEST_F(UpdateCheck, OutcomesWithoutAQuestion) {
  struct Case {
    const char* what;
    std::string reply;
    bool manual;
    std::vector<std::string> toasts;
    const char* error_line;  // or null
  };
  // A reply that can't be used is logged as an error whoever started the check, but only a manual
  // check shows a toast. Text that is not JSON, an array and a numeric tag all end as a missing
  // tag_name. With a null body the tag 9.0 is newer, and still no question is asked.
  const std::vector<Case> cases = {
      {"equal tag, manual", release("1.5.0-8"), true, {k_up_to_date}, nullptr},
      {"equal tag, automatic", release("1.5.0-8"), false, {}, nullptr},
      {"older tag without build, manual", release("1.5.0"), true, {k_up_to_date}, nullptr},
      {"tag without digits", release("latest"), true, {k_up_to_date}, nullptr},
      {"no reply, manual", "", true, {k_failed}, nullptr},
      {"no reply, automatic", "", false, {}, nullptr},
      {"body null, manual",
       release("9.0", "null"),
       true,
       {k_failed},
       "[UpdateChecker] no body in json response"},
      {"body null, automatic", release("9.0", "null"), false, {}, "[UpdateChecker] no body in json response"},
      {"not JSON",
       "<html>rate limited</html>",
       true,
       {k_failed},
       "[UpdateChecker] no tag_name in json response"},
      {"a JSON array", "[1, 2]", true, {k_failed}, "[UpdateChecker] no tag_name in json response"},
      {"tag not a string",
       "{\"tag_name\": 2, \"body\": \"\"}",
       true,
       {k_failed},
       "[UpdateChecker] no tag_name in json response"},
      {"error status reply",
       "{\"message\": \"Not Found\"}",
       false,
       {},
       "[UpdateChecker] no tag_name in json response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // toasts() reads the whole captured log, so without this the toasts of earlier cases would be
    // counted again.
    log.sink().clear();
    reply = c.reply;
    UpdateChecker::check(c.manual);
    EXPECT_EQ(toasts(), c.toasts);
    if (c.error_line) {
      EXPECT_TRUE(log.sink().contains(k_error, c.error_line));
    }
    EXPECT_TRUE(rec.questions().empty());
  }
  EXPECT_EQ(pages + closes, 0);
  EXPECT_TRUE(changelogs.empty());
}

// Offline: the user's own check says there is no connection; the automatic one stays silent, and
// neither makes an error line of it.
TEST_F(UpdateCheck, WithoutAConnectionOnlyTheUsersCheckSaysSo) {
  reply = UpdateChecker::Reply{};
  reply.no_connection = true;
  // The automatic check comes first because the log is not cleared in between: its silence can
  // only be seen before the manual check adds a toast.
  UpdateChecker::check(false);
  EXPECT_TRUE(toasts().empty());
  UpdateChecker::check(true);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"No Connection|There is no connection to the update server. "
                                                "Check the network connection and try again."}));
  // spdlog levels rise with severity, so "less than error" rules out critical lines as well.
  for (const auto& l : log.sink().lines()) EXPECT_LT(l.level, k_error) << l.text;
  EXPECT_TRUE(rec.questions().empty());
}

TEST_F(UpdateCheck, AutomaticCheckingOffFetchesNothing) {
  g_config.automatic_update_checking = 0;
  reply = release("9.0");
  UpdateChecker::check(false);
  // The setting is tested before the fetch, so a disabled check makes no request at all, rather
  // than dropping the reply afterwards.
  EXPECT_EQ(fetches, 0);
  EXPECT_TRUE(log.sink().contains(
      trace, "[UpdateChecker] Automatic update checking disabled. Ignoring update check."));
  UpdateChecker::check(true);  // the user's command is not gated
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(rec.questions().size(), 1u);
}

TEST_F(UpdateCheck, AnIgnoredVersionSilencesOnlyTheAutomaticCheck) {
  g_config.ignored_version = "1.6.0";
  reply = release("1.6.0");
  // Answers are indexes into the choices checked below: 0 updates, 1 shows the changelog, 2 skips
  // the version, 3 puts it off. With 3 the manual check ends without changing ignored_version.
  rec.answer(3);
  UpdateChecker::check(false);
  EXPECT_TRUE(rec.questions().empty());
  EXPECT_TRUE(toasts().empty());
  EXPECT_TRUE(log.sink().contains(
      trace, "[UpdateChecker] Version 1.6.0 ignored by user. Skipping showing update dialog."));
  UpdateChecker::check(true);
  const auto q = rec.questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].id, "VIEW_DLG_UPDATE_DIALOG");
  EXPECT_EQ(q[0].choices,
            (std::vector<std::string>{"Update Now", "Show Changelog", "Skip Version", "Remind Me Later"}));
  EXPECT_EQ(q[0].text, "Quillon 1.6.0 is available for download.");
  EXPECT_EQ(q[0].title, "Update Available");
  EXPECT_EQ(q[0].tone, CoreMessageTone::Info);
  EXPECT_EQ(q[0].owner, nullptr);
  EXPECT_FALSE(q[0].details.has_value());
  // An ignored version that is not exactly the tag does not silence it.
  rec.clear();
  // The comparison is between texts, not versions: "1.6" and "1.6.0" both parse to 1.6.0 build 0,
  // but only the exact tag silences the check.
  g_config.ignored_version = "1.6";
  UpdateChecker::check(false);
  EXPECT_EQ(rec.questions().size(), 1u);
}

TEST_F(UpdateCheck, ChangelogTwiceThenRemindMeLater) {
  std::string notes(5000, 'n');  // a reply well over 4096 bytes arrives whole
  notes += "end";
  reply = release("1.5.0-9", "\"" + notes + "\"");
  std::atomic<int> asked{0};
  rec.script([&](const shell_test::AskedQuestion&) {
    // The first two questions get "Show Changelog" and the third "Remind Me Later". The changelog
    // answer leads back to the question, so a script that kept returning 1 would not let the check
    // end. The false says the answer is not to be remembered.
    return FrontendService::Answer{++asked <= 2 ? 1 : 3, false};
  });
  UpdateChecker::check(false);
  EXPECT_EQ(rec.questions().size(), 3u);
  EXPECT_EQ(changelogs, (std::vector<std::string>{notes, notes}));
  EXPECT_EQ(pages + closes, 0);
  EXPECT_TRUE(g_config.ignored_version.empty());
  EXPECT_TRUE(toasts().empty());
}

TEST_F(UpdateCheck, UpdateNowOpensThePageAndClosesTheProgram) {
  reply = release("2");
  rec.answer(0);
  UpdateChecker::check(true);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(changelogs.empty());
  // An answer out of range (a dialog that could not be shown) is "Remind Me Later".
  rec.answer(-1);
  UpdateChecker::check(true);
  rec.answer(7);
  UpdateChecker::check(true);
  // Still 1 from the first check, so neither -1 nor 7 was taken for "Update Now". Three questions
  // for three checks also show that such an answer ends the check instead of asking again.
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(rec.questions().size(), 3u);
}

TEST_F(UpdateCheck, ASilentShowChangelogAnswerEndsTheCheck) {
  g_config.silent_mode = 1;
  // In silent mode the answer comes from this map, keyed by the dialog's id and holding the index
  // as text. It would be the same each time, so going back to the question after "Show Changelog"
  // would loop forever; the check ends without showing the notes.
  g_config.silent_mode_dialog_choices["VIEW_DLG_UPDATE_DIALOG"] = "1";
  reply = release("3.0");
  UpdateChecker::check(false);
  EXPECT_TRUE(changelogs.empty());
  EXPECT_TRUE(rec.questions().empty());
  EXPECT_TRUE(g_config.ignored_version.empty());
  // Silent "Skip Version" is an answer like any other.
  g_config.silent_mode_dialog_choices["VIEW_DLG_UPDATE_DIALOG"] = "2";
  UpdateChecker::check(false);
  EXPECT_EQ(g_config.ignored_version, "3.0");
}

TEST_F(UpdateCheck, SkipVersionStoresTheTagOnTheGuiThread) {
  // The worker waits for its call to be run on this thread. If that call never came through, the
  // test would hang, which is what the watchdog is for.
  shell_test::Watchdog dog("skip version through the dispatcher");
  auto channel = std::make_shared<QueueChannel>();
  // This thread plays the GUI thread. Both the thread and the dispatcher have to be in place
  // before the worker starts, since the check uses them to hand over the change of the setting.
  Main::set_gui_thread();
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(channel);
  reply = release("1.7.0-1");
  rec.answer(2);
  std::atomic<bool> on_worker_changed{false};
  auto done = std::async(std::launch::async, [&] {
    UpdateChecker::check(true);
    on_worker_changed = g_config.ignored_version == "1.7.0-1";  // seen by the worker once the hop returned
  });
  bool changed_in_gui_call = false;
  // This thread must keep pumping until the worker is done. Waiting on the future alone would
  // deadlock, as the worker in turn waits for its queued call. The 20 ms limit lets the loop
  // notice a worker that finished without queuing anything more.
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    channel->pump_for(
        [&](intptr_t lparam) {
          // Comparing the setting right before and after the call shows that the change happens
          // inside it, on this thread, and not directly on the worker.
          const std::string before = g_config.ignored_version;
          g_main_ctx.dispatcher->execute(lparam);
          if (g_config.ignored_version != before) changed_in_gui_call = true;
        },
        std::chrono::milliseconds(20));
  }
  // Passes on an exception thrown by the worker, which would otherwise go unnoticed.
  done.get();
  EXPECT_TRUE(changed_in_gui_call);
  EXPECT_TRUE(on_worker_changed);
  EXPECT_EQ(g_config.ignored_version, "1.7.0-1");
  // Both are globals. Left set, they would send the hops of later tests into a queue that is no
  // longer pumped.
  g_main_ctx.dispatcher.reset();
  g_gui_thread_id = 0;
}

// Last in the file: a remembered answer stays for the rest of the run.
TEST_F(UpdateCheck, ARememberedShowChangelogShowsItOnce) {
  reply = release("4.0");
  rec.answer(1, true);  // "Show Changelog" with "Don't show again"
  UpdateChecker::check(true);
  // The first answer shows the notes and leads back to the question. The second time the
  // remembered answer is returned without asking, and because it did not come from the user the
  // check stops there. Hence one changelog and one question.
  EXPECT_EQ(changelogs.size(), 1u);
  EXPECT_EQ(rec.questions().size(), 1u);
  EXPECT_TRUE(log.sink().contains(
      trace, "[UpdateChecker] Show Changelog was not the user's answer; reminding later"));
  // FrontendService tells whose answer it was.
  bool by_user = true;
  // The answer is remembered by dialog id alone: other choices and another text still give 1.
  // by_user starts out true, so finding it false proves that the call wrote to it.
  EXPECT_EQ(
      FrontendService::show_multiple_choice_dialog("VIEW_DLG_UPDATE_DIALOG", {"a", "b", "c", "d"}, "t", {},
                                                   CoreMessageTone::Info, nullptr, std::nullopt, &by_user),
      1);
  EXPECT_FALSE(by_user);
  // Another id has nothing remembered, so the question is really asked, and by_user has to change
  // back from false to true.
  rec.answer(0);
  EXPECT_EQ(
      FrontendService::show_multiple_choice_dialog("VIEW_DLG_ROM_CRC", {"a", "b"}, "t", {},
                                                   CoreMessageTone::Info, nullptr, std::nullopt, &by_user),
      0);
  EXPECT_TRUE(by_user);
}

}  // namespace
