// Running actions: press, release and repress, parameter validation, actions that remove themselves,
// the enabled and active caches and the three state notifications.
#include "tests/actions/registry_fixture.h"

using namespace actions_test;
namespace AM = ActionManager;

namespace {

// Tallies what an action's callbacks did; last_args holds the arguments of the latest press only,
// since on_release takes none.
struct Counts {
  int press = 0, release = 0;
  ActionArgumentMap last_args;
};

// Builds parameters whose callbacks write into c by reference, so c has to outlive the invocations
// of the action. With with_release false, on_release stays as params_for left it, which the truth
// table uses for actions that have no release callback.
ActionManager::ActionAddParams counting(std::string path, Counts& c, bool with_release = true) {
  auto p = params_for(std::move(path));
  p.on_press = [&c](const ActionArgumentMap& args) {
    ++c.press;
    c.last_args = args;
  };
  if (with_release) p.on_release = [&c] { ++c.release; };
  return p;
}

}  // namespace

// Each row registers a new action, brings it to the wanted starting state with a real press, and
// then makes the one invocation under test.
TEST_F(Registry, InvocationTruthTable) {
  struct Case {
    bool up, release_on_repress, pressed_before, has_release;
    int press, release;  // callbacks run
    bool pressed_after;
  };
  // An up runs on_release if there is one and leaves the action unpressed. A down presses, except
  // when release_on_repress is set, the action is already pressed and on_release exists: then it
  // releases instead. Row six has the same down without on_release, so it presses again and the
  // action stays pressed (1, 0, true).
  const Case cases[] = {
      {true, true, true, true, 0, 1, false},   {true, false, false, true, 0, 1, false},
      {true, true, true, false, 0, 0, false},  {true, false, false, false, 0, 0, false},
      {false, true, true, true, 0, 1, false},  {false, true, true, false, 1, 0, true},
      {false, true, false, true, 1, 0, true},  {false, true, false, false, 1, 0, true},
      {false, false, true, true, 1, 0, true},  {false, false, false, true, 1, 0, true},
      {false, false, true, false, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "up " << c.up << " ror " << c.release_on_repress << " pressed "
                                      << c.pressed_before << " on_release " << c.has_release);
    Counts n;
    ASSERT_TRUE(AM::add(counting("T > Act", n, c.has_release)));
    const auto a = find("T > Act");
    // release_on_repress is false here, so this down can only press, whatever the row tests
    // afterwards.
    if (c.pressed_before) AM::invoke("T > Act", false, false);
    ASSERT_EQ(a->pressed, c.pressed_before);
    // Drops the press made by the setup, so that the counts cover the tested invocation alone.
    n = {};
    // The odd spacing is deliberate: the path has to resolve to the action added as "T > Act".
    AM::invoke(" T >Act ", c.up, c.release_on_repress);
    EXPECT_EQ(n.press, c.press);
    EXPECT_EQ(n.release, c.release);
    EXPECT_EQ(a->pressed, c.pressed_after);
    // The callbacks refer to n, which dies with this pass, and the next row needs an unpressed
    // action under the same path.
    AM::remove("*");
  }
}

TEST_F(Registry, InvocationSequences) {
  Counts n;
  ASSERT_TRUE(AM::add(counting("T > Toggle", n)));
  // Menu clicks (release_on_repress) alternate between press and release.
  for (int i = 0; i < 3; ++i) AM::invoke("T > Toggle", false, true);
  // Three clicks run press, release, press, so the counts are 2 and 1 and the action ends pressed.
  EXPECT_EQ(n.press, 2);
  EXPECT_EQ(n.release, 1);
  EXPECT_TRUE(find("T > Toggle")->pressed);

  // A held key without it: every down presses, the one up releases.
  Counts h;
  ASSERT_TRUE(AM::add(counting("T > Hold", h)));
  for (int i = 0; i < 3; ++i) AM::invoke("T > Hold", false, false);
  AM::invoke("T > Hold", true, false);
  EXPECT_EQ(h.press, 3);
  EXPECT_EQ(h.release, 1);
  EXPECT_FALSE(find("T > Hold")->pressed);

  // A release of an action that was never pressed still reaches on_release.
  Counts r;
  ASSERT_TRUE(AM::add(counting("T > Never", r)));
  AM::invoke("T > Never", true, true);
  EXPECT_EQ(r.release, 1);
  EXPECT_EQ(r.press, 0);

  // Without on_press a press only marks the action pressed.
  ASSERT_TRUE(AM::add(params_for("T > Bare")));
  // Called with the path alone, invoke acts as a key down.
  AM::invoke("T > Bare");
  EXPECT_TRUE(find("T > Bare")->pressed);
  EXPECT_TRUE(error_lines().empty());
}

TEST_F(Registry, InvokeOfAnUnknownOrWildcardPathLogs) {
  AM::invoke("Q > Nope", false, true);
  EXPECT_EQ(error_lines(), Paths{"ActionManager::invoke: 'Q > Nope' didn't resolve to an action"});
  // error_lines() reads what has gathered in the sink, so the first message must go before the
  // second exact comparison.
  log.sink().clear();
  Counts n;
  ASSERT_TRUE(AM::add(counting("Q > A", n)));
  // The pattern would match just one action, Q > A, but invoke still refuses a wildcard. The
  // lookup logs its own line first and invoke then adds that nothing resolved.
  AM::invoke("Q > *", false, true);
  EXPECT_EQ(error_lines(),
            (Paths{"ActionManager::get_single_action_ptr_matching_filter: Expected path without wildcard.",
                   "ActionManager::invoke: 'Q > *' didn't resolve to an action"}));
  EXPECT_EQ(n.press, 0);
}

// The number of arguments is compared first, and a mismatch ends the invocation without a log
// line. Then the declared parameters are checked for presence and by their validators, and the
// first failure is logged and stops the press.
TEST_F(Registry, ParametersAreValidatedBeforeThePress) {
  Counts n;
  auto p = counting("Q > Open", n);
  p.params.push_back({.key = "path", .name = "Path"});
  p.params.push_back(
      {.key = "count", .name = "Count", .validator = [](std::string_view v) -> std::optional<std::string> {
         if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return "not a number";
         return std::nullopt;
       }});
  ASSERT_TRUE(AM::add(p));

  struct Case {
    ActionArgumentMap args;
    const char* log;  // nullptr: silent
    bool runs;
  };
  // The rows with wrong names still pass two arguments, as otherwise the silent count check would
  // hide the message. With x and y both parameters are missing, yet only path, the first declared,
  // is reported.
  const Case cases[] = {
      {{{"path", "a.z64"}}, nullptr, false},                              // too few
      {{{"path", "a"}, {"count", "1"}, {"extra", "x"}}, nullptr, false},  // too many
      {{{"path", "a"}, {"frame", "1"}},
       "ActionManager::validate_params: Action 'Q>Open' missing parameter 'count'.",
       false},
      {{{"x", "a"}, {"y", "1"}},
       "ActionManager::validate_params: Action 'Q>Open' missing parameter 'path'.",
       false},
      {{{"path", "a"}, {"count", "1x"}},
       "ActionManager::validate_params: Action 'Q>Open' parameter 'count' failed validation: not a number",
       false},
      {{{"path", "a.z64"}, {"count", "12"}}, nullptr, true},
  };
  for (const auto& c : cases) {
    log.sink().clear();
    n = {};
    AM::invoke("Q > Open", false, true, c.args);
    EXPECT_EQ(error_lines(), c.log ? Paths{c.log} : Paths{});
    EXPECT_EQ(n.press, c.runs ? 1 : 0);
    if (c.runs) {
      EXPECT_EQ(n.last_args, c.args);
    }
    // The presses above use release_on_repress, so an action left pressed would answer the next
    // down with a release and n.press would stay 0.
    AM::invoke("Q > Open", true, true, c.args);  // release again for the next row
  }

  // An action without parameters gets whatever it is given, unexamined.
  Counts free_args;
  ASSERT_TRUE(AM::add(counting("Q > Free", free_args)));
  AM::invoke("Q > Free", false, true, {{"anything", "goes"}});
  EXPECT_EQ(free_args.last_args, (ActionArgumentMap{{"anything", "goes"}}));

  // A validator that removes its own action ends the invocation silently.
  Counts gone;
  auto q = counting("Q > Gone", gone);
  // The validator both removes the action and returns an error. The removal wins: the error text
  // isn't logged and the press doesn't run.
  q.params.push_back(
      {.key = "k", .name = "K", .validator = [](std::string_view) -> std::optional<std::string> {
         AM::remove("Q > Gone");
         return "never logged";
       }});
  ASSERT_TRUE(AM::add(q));
  log.sink().clear();
  AM::invoke("Q > Gone", false, true, {{"k", "v"}});
  EXPECT_EQ(gone.press, 0);
  EXPECT_TRUE(error_lines().empty());
  EXPECT_EQ(find("Q > Gone"), nullptr);
}

TEST_F(Registry, AnActionThatRemovesItselfWhileRunning) {
  // Only the registry and the running invocation hold the record: under ASan this shows the
  // invocation keeps it alive through the callback and lets it go afterwards.
  int presses = 0;
  auto p = params_for("S > Self");
  // The callback removes the record it is being run from, so invoke needs its own reference until
  // the callback has returned.
  p.on_press = [&](const ActionArgumentMap&) {
    ++presses;
    AM::remove("S > Self");
  };
  ASSERT_TRUE(AM::add(p));
  // A weak_ptr doesn't extend the record's life, and the shared pointer returned by find is gone
  // at the end of this statement.
  std::weak_ptr<Action> watch = find("S > Self");
  AM::invoke("S > Self");
  EXPECT_EQ(presses, 1);
  // This fails if the registry or the finished invocation still holds a reference.
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(AM::get_actions_matching_filter("*").empty());

  ASSERT_TRUE(AM::add(p));
  // This time a strong reference is kept, so the state of the removed record can be read. Although
  // on_press ran, the record must end up neither pressed nor registered.
  const auto held = find("S > Self");
  AM::invoke("S > Self");
  EXPECT_FALSE(held->pressed);
  EXPECT_FALSE(held->registered);

  // The same for on_release and for a predicate that removes its action.
  auto r = params_for("S > Release");
  r.on_release = [] { AM::remove("S > Release"); };
  ASSERT_TRUE(AM::add(r));
  // No press is needed first, because an up reaches on_release even on an unpressed action.
  AM::invoke("S > Release", true, true);
  EXPECT_EQ(find("S > Release"), nullptr);

  int pressed_anyway = 0;
  auto e = params_for("S > Enabled");
  // The predicate returns true, so only a check made after it, that the action is still
  // registered, can hold back the press.
  e.get_enabled = [] {
    AM::remove("S > Enabled");
    return true;
  };
  e.on_press = [&](const ActionArgumentMap&) { ++pressed_anyway; };
  ASSERT_TRUE(AM::add(e));
  AM::invoke("S > Enabled");
  EXPECT_EQ(pressed_anyway, 0);
  EXPECT_TRUE(error_lines().empty());
}

TEST_F(Registry, EnabledCacheIsStaleUntilNotifiedButInvokeAsksThePredicate) {
  bool enabled = true;
  int asked = 0;
  Counts n;
  auto p = counting("E > Act", n);
  // Counts its calls, so the test can tell an answer from the cache from a fresh one. enabled is
  // captured by reference and can change without the registry noticing.
  p.get_enabled = [&] {
    ++asked;
    return enabled;
  };
  ASSERT_TRUE(AM::add(p));
  ASSERT_TRUE(AM::add(params_for("E > Plain")));

  EXPECT_TRUE(AM::get_action_enabled("E > Act"));
  EXPECT_TRUE(AM::get_action_enabled("E>Act"));
  EXPECT_EQ(asked, 1);  // the cache answers from the second query on

  enabled = false;
  EXPECT_TRUE(AM::get_action_enabled("E > Act"));  // stale
  // The cache still says enabled at this point. The press is held back only because invoke asks
  // the predicate, and a disabled action is skipped without a log line.
  AM::invoke("E > Act");
  EXPECT_EQ(n.press, 0);  // but the predicate itself decides
  EXPECT_TRUE(error_lines().empty());

  events.clear();
  AM::notify_enabled_changed("E > *");
  // One event carries the matched paths in their normalised form, without spaces around the
  // separator. E>Plain is listed although it has no predicate that could have changed.
  EXPECT_EQ(events, (std::vector<BusEvent>{{34, {"E>Act", "E>Plain"}}}));
  EXPECT_FALSE(AM::get_action_enabled("E > Act"));
  EXPECT_TRUE(AM::get_action_enabled("E > Plain"));  // no predicate: always enabled
}

TEST_F(Registry, ActiveStateAndActivatability) {
  bool active = true;
  auto p = params_for("C > Check");
  // Having a get_active callback is what makes an action activatable. Without one both queries
  // answer false, unlike enabled, which is true when there is no predicate.
  p.get_active = [&] { return active; };
  ASSERT_TRUE(AM::add(p));
  ASSERT_TRUE(AM::add(params_for("C > Plain")));

  EXPECT_TRUE(AM::get_action_active("C > Check"));
  EXPECT_TRUE(AM::get_action_activatability("C > Check"));
  EXPECT_FALSE(AM::get_action_active("C > Plain"));
  EXPECT_FALSE(AM::get_action_activatability("C > Plain"));

  active = false;
  // The active state is cached like the enabled state, so the old value stands until the
  // notification.
  EXPECT_TRUE(AM::get_action_active("C > Check"));
  AM::notify_active_changed("C > Check");
  // Looks at the newest event only, since events isn't cleared in this test.
  EXPECT_EQ(events.back(), (BusEvent{35, {"C>Check"}}));
  EXPECT_FALSE(AM::get_action_active("C > Check"));
}

TEST_F(Registry, QueriesOfUnknownPathsLogAndGiveNeutralResults) {
  EXPECT_FALSE(AM::get_action_enabled("Q > Nope"));
  EXPECT_FALSE(AM::get_action_active("Q > Nope"));
  EXPECT_FALSE(AM::get_action_activatability("Q > Nope"));
  EXPECT_TRUE(AM::get_params("Q > Nope").empty());
  // These messages quote the path as the caller wrote it, spaces included, whereas validate_params
  // names the action by its normalised path.
  EXPECT_EQ(error_lines(),
            (Paths{"ActionManager::get_action_enabled: 'Q > Nope' didn't resolve to an action",
                   "ActionManager::get_action_active: 'Q > Nope' didn't resolve to an action",
                   "ActionManager::get_action_activatability: 'Q > Nope' didn't resolve to an action",
                   "ActionManager::get_params: 'Q > Nope' didn't resolve to an action"}));
}

TEST_F(Registry, GetParamsReturnsCopies) {
  auto p = params_for("P > Act");
  p.params.push_back({.key = "path", .name = "Path", .get_initial_value = [] { return std::string("x"); }});
  p.params.push_back({.key = "count", .name = "Count"});
  ASSERT_TRUE(AM::add(p));
  auto params = AM::get_params("P > Act");
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].key, "path");
  EXPECT_EQ(params[0].get_initial_value(), "x");
  EXPECT_FALSE(params[1].get_hints);
  EXPECT_FALSE(params[1].validator("anything").has_value());  // the default accepts
  // Changes the caller's vector only; the second get_params call must still give the registered
  // key.
  params[0].key = "changed";
  EXPECT_EQ(AM::get_params("P > Act")[0].key, "path");
}

TEST_F(Registry, NotificationsGoOutAtOnceEvenInABatchAndWhenEmpty) {
  std::string name = "First";
  auto p = params_for("N > Act");
  p.get_display_name = [&] { return name; };
  ASSERT_TRUE(AM::add(p));
  // The trailing dashes stay in the path that events report but are left out of the display name,
  // which is "Other".
  ASSERT_TRUE(AM::add(params_for("N > Other ---")));
  EXPECT_EQ(AM::get_display_name("N > Act"), "First");
  name = "Second";
  EXPECT_EQ(AM::get_display_name("N > Act"), "First");  // cached until notified

  events.clear();
  // The batch stays open until the end of the test, so the events compared below were sent without
  // waiting for end_batch_work.
  AM::begin_batch_work();
  AM::notify_display_name_changed("N > *");
  EXPECT_EQ(events, (std::vector<BusEvent>{{33, {"N>Act", "N>Other ---"}}}));
  EXPECT_EQ(AM::get_display_name("N > Act"), "Second");
  EXPECT_EQ(find("N > Other ---")->display_name, "Other");

  events.clear();
  // A filter that matches nothing still sends its event, with an empty path list, so listeners
  // must cope with one.
  AM::notify_enabled_changed("Nothing > *");
  AM::notify_active_changed("Nothing");
  AM::notify_display_name_changed("");
  EXPECT_EQ(events, (std::vector<BusEvent>{{34, {}}, {35, {}}, {33, {}}}));
  AM::end_batch_work();
  EXPECT_EQ(count32(), 0);  // notifications are no registry change
}
