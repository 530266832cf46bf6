// The registry itself: path normalisation and rejection, duplicates and prefixes, filters, removal,
// batching of the change message, display names, and the LRU cache under both memo tables.
#include <thread>

#include <fmt/format.h>

#include "frontend/fatal_error.h"
#include "tests/actions/registry_fixture.h"

using namespace actions_test;
namespace AM = ActionManager;

TEST_F(Registry, AddNormalisesOrRejectsThePath) {
  struct Case {
    const char* path;
    const char* stored;  // nullptr: refused
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"A > B >", "A>B", {}},
      {"A >> B", "A>B", {}},
      {" \tA\n>\v B \f\r> ", "A>B", {}},
      {"Quillon > File > Load ROM...", "Quillon>File>Load ROM...", {}},
      {"A",
       nullptr,
       {"Action path must contain at least one '>'.", "ActionManager::add: Malformed action path 'A'."}},
      {"A >",
       nullptr,
       {"Action path must contain at least one '>'.", "ActionManager::add: Malformed action path 'A'."}},
      {" > \t>  ",
       nullptr,
       {"Action path cannot be empty.", "ActionManager::add: Malformed action path ''."}},
      {"", nullptr, {"Action path cannot be empty.", "ActionManager::add: Malformed action path ''."}},
      {"A > B*",
       nullptr,
       {"Action path cannot contain '*'.", "ActionManager::add: Malformed action path 'A>B*'."}},
      {"A > * > C",
       nullptr,
       {"Action path cannot contain '*'.", "ActionManager::add: Malformed action path 'A>*>C'."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log.sink().clear();
    events.clear();
    g_config = Config();
    const bool added = AM::add(params_for(c.path));
    EXPECT_EQ(added, c.stored != nullptr);
    EXPECT_EQ(error_lines(), c.log);
    if (c.stored) {
      EXPECT_EQ(AM::get_actions_matching_filter("*"), Paths{c.stored});
      EXPECT_EQ(g_config.hotkeys.count(c.stored), 1u);
      EXPECT_EQ(g_config.inital_hotkeys.count(c.stored), 1u);
      EXPECT_EQ(count32(), 1);
    } else {
      EXPECT_TRUE(AM::get_actions_matching_filter("*").empty());
      EXPECT_TRUE(g_config.hotkeys.empty());
      EXPECT_TRUE(g_config.inital_hotkeys.empty());
      EXPECT_EQ(count32(), 0);
    }
    AM::remove("*");
  }
}

TEST_F(Registry, DuplicatesAndChildrenOfActionsAreRefused) {
  ASSERT_TRUE(AM::add(params_for("A > B")));
  events.clear();
  EXPECT_FALSE(AM::add(params_for("A>B")));
  EXPECT_EQ(error_lines(), Paths{"ActionManager::add: Action with path 'A>B' already exists."});

  log.sink().clear();
  EXPECT_FALSE(AM::add(params_for("A > B > C > D")));
  EXPECT_EQ(error_lines(), Paths{"ActionManager::add: Adding 'A>B>C>D' would make 'A>B' gain a direct child, "
                                 "which is not allowed."});
  EXPECT_EQ(AM::get_actions_matching_filter("*"), Paths{"A>B"});
  EXPECT_FALSE(g_config.hotkeys.contains("A>B>C>D"));
  EXPECT_EQ(count32(), 0);

  // Above existing actions is allowed: the prefix test only looks upwards from the new path. The
  // shortest registered prefix is the one named.
  AM::remove("*");
  ASSERT_TRUE(AM::add(params_for("A > B > C")));
  ASSERT_TRUE(AM::add(params_for("A > B")));
  log.sink().clear();
  EXPECT_FALSE(AM::add(params_for("A > B > C > D")));
  EXPECT_EQ(error_lines(), Paths{"ActionManager::add: Adding 'A>B>C>D' would make 'A>B' gain a direct child, "
                                 "which is not allowed."});
  EXPECT_EQ(AM::get_actions_matching_filter("*"), (Paths{"A>B>C", "A>B"}));
}

TEST_F(Registry, FiltersSelectInRegistrationOrder) {
  for (const char* p : {"A > B > C", "A > B", "A > C > D", "B > X", "a > b", "A > Bee"})
    ASSERT_TRUE(AM::add(params_for(p)));
  const Paths all{"A>B>C", "A>B", "A>C>D", "B>X", "a>b", "A>Bee"};
  struct Case {
    const char* filter;
    Paths selected;
  };
  const Case cases[] = {
      {"*", all},
      {"  * ", all},
      {" > * > ", all},
      {"A > *", {"A>B>C", "A>B", "A>C>D", "A>Bee"}},
      {"A > B > *", {"A>B>C"}},  // not A>B itself
      {"A>B", {"A>B"}},
      {"A > B > C", {"A>B>C"}},
      {"a > b", {"a>b"}},  // case-sensitive
      {"A > b", {}},
      {"A > * > C", {}},  // a "*" before the last segment is literal
      {"A > B* ", {}},
      {"* > *", {}},
      {"A > B > C > *", {}},
      {"A", {}},  // one segment names no action
      {"", {}},
      {"> >", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(AM::get_actions_matching_filter(c.filter), c.selected);
    // A second call is served from the memo and must agree.
    EXPECT_EQ(AM::get_actions_matching_filter(c.filter), c.selected);
  }
  // The single-action lookup resolves any written form, refuses a wildcard and wants exactly one.
  EXPECT_EQ(find(" A >B ")->add_params.path, "A>B");
  EXPECT_EQ(find("A > *"), nullptr);
  EXPECT_TRUE(
      logged("ActionManager::get_single_action_ptr_matching_filter: Expected path without wildcard."));
  EXPECT_EQ(find("A > Nope"), nullptr);
}

TEST_F(Registry, AFilterResultSurvivesLaterChanges) {
  ASSERT_TRUE(AM::add(params_for("A > B")));
  auto kept = AM::get_action_ptrs_matching_filter("A > *");
  ASSERT_TRUE(AM::add(params_for("A > C")));
  AM::remove("A > B");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->add_params.path, "A>B");
  EXPECT_FALSE(kept[0]->registered);
  EXPECT_EQ(AM::get_actions_matching_filter("A > *"), Paths{"A>C"});
}

TEST_F(Registry, RemoveReportsPathsCallsOnRemovedAndKeepsBindings) {
  Paths removed_order;
  for (const char* p : {"A > B > C", "A > X", "B > Y", "A > Z > Q"}) {
    auto params = params_for(p);
    std::string path = AM::normalize_path(p);
    params.on_removed = [&removed_order, path] {
      removed_order.push_back(path);
      // Already out of the registry when the callback runs.
      EXPECT_EQ(ActionManager::get_single_action_ptr_matching_filter(path), nullptr);
    };
    ASSERT_TRUE(AM::add(params));
  }
  const Hotkey f5{HotkeyTrigger::keycode(0x4000003E)};
  ASSERT_TRUE(AM::associate_hotkey("A > X", f5, false));
  events.clear();

  EXPECT_EQ(AM::remove("A > *"), (Paths{"A>B>C", "A>X", "A>Z>Q"}));
  EXPECT_EQ(removed_order, (Paths{"A>B>C", "A>X", "A>Z>Q"}));
  EXPECT_EQ(AM::get_actions_matching_filter("*"), Paths{"B>Y"});
  EXPECT_EQ(count32(), 1);

  // A filter that selects nothing still tells the menus.
  events.clear();
  EXPECT_TRUE(AM::remove("Nothing > *").empty());
  EXPECT_EQ(count32(), 1);

  // The bindings outlive the action: a script that adds it again gets them back.
  EXPECT_EQ(g_config.hotkeys.at("A>X"), f5);
  ASSERT_TRUE(AM::add(params_for("A>X")));
  EXPECT_EQ(g_config.hotkeys.at("A>X"), f5);
  EXPECT_EQ(g_config.inital_hotkeys.at("A>X"), f5);
  AM::remove("*");  // before removed_order goes out of scope
}

TEST_F(Registry, OnRemovedMayChangeTheRegistryAndItsMessagesComeFirst) {
  ASSERT_TRUE(AM::add(params_for("Z > 1")));
  auto outer = params_for("X > 1");
  outer.on_removed = [this] {
    events.push_back({0, {"on_removed"}});
    EXPECT_TRUE(AM::add(params_for("Y > 1")));
    EXPECT_EQ(AM::remove("Z > 1"), Paths{"Z>1"});
  };
  ASSERT_TRUE(AM::add(outer));
  events.clear();
  EXPECT_EQ(AM::remove("X > 1"), Paths{"X>1"});
  EXPECT_EQ(events, (std::vector<BusEvent>{{0, {"on_removed"}}, {32, {}}, {32, {}}, {32, {}}}));
  EXPECT_EQ(AM::get_actions_matching_filter("*"), Paths{"Y>1"});
}

TEST_F(Registry, BatchingDefersTheChangeMessage) {
  // begin, 100 adds, end: one message.
  AM::begin_batch_work();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(AM::add(params_for("Batch > " + std::to_string(i))));
  EXPECT_EQ(count32(), 0);
  AM::end_batch_work();
  EXPECT_EQ(count32(), 1);

  // begin, end without a change: none.
  events.clear();
  AM::begin_batch_work();
  AM::end_batch_work();
  EXPECT_EQ(count32(), 0);

  // begin, add, begin, end: none, the second begin forgot the change; one end closes the batch.
  AM::begin_batch_work();
  ASSERT_TRUE(AM::add(params_for("Batch > again")));
  AM::begin_batch_work();
  AM::end_batch_work();
  EXPECT_EQ(count32(), 0);
  ASSERT_TRUE(AM::add(params_for("Batch > after")));
  EXPECT_EQ(count32(), 1);

  // An end without a begin repeats the message while the last change is unacknowledged.
  events.clear();
  AM::end_batch_work();
  EXPECT_EQ(count32(), 1);

  // Removal inside a batch: held back too, even when nothing matched.
  events.clear();
  AM::begin_batch_work();
  AM::remove("Nothing > *");
  AM::remove("Batch > *");
  EXPECT_EQ(count32(), 0);
  AM::end_batch_work();
  EXPECT_EQ(count32(), 1);
}

TEST_F(Registry, DisplayNames) {
  auto with_param = [](std::string path) {
    auto p = params_for(std::move(path));
    p.params.push_back({.key = "path", .name = "Path"});
    return p;
  };
  auto with_override = [](ActionManager::ActionAddParams p, std::string name) {
    p.get_display_name = [name] { return name; };
    return p;
  };
  ASSERT_TRUE(AM::add(params_for("M > # Load ROM...")));
  ASSERT_TRUE(AM::add(with_param("M > # Start Movie Playback...")));
  ASSERT_TRUE(AM::add(params_for("M > Refresh ROM List ---")));
  ASSERT_TRUE(AM::add(params_for("M > #  Both markers   ---")));
  ASSERT_TRUE(AM::add(params_for("M > ---")));
  ASSERT_TRUE(AM::add(params_for("M > #")));
  ASSERT_TRUE(AM::add(with_override(with_param("M > Plain"), "Custom")));
  ASSERT_TRUE(AM::add(with_override(params_for("M > Kept"), "")));
  ASSERT_TRUE(AM::add(params_for("M > Sub --- > Leaf# ---")));

  struct Case {
    const char* filter;
    const char* name;
    const char* ignoring_override;
  };
  const Case cases[] = {
      {"M > # Load ROM...", "Load ROM...", "Load ROM..."},
      {"M > # Start Movie Playback...", "> Start Movie Playback...", "> Start Movie Playback..."},
      {"M > Refresh ROM List ---", "Refresh ROM List", "Refresh ROM List"},
      {"M > #  Both markers   ---", "Both markers", "Both markers"},
      {"M > ---", "", ""},
      {"M > #", "", ""},
      {"M > Plain", "Custom", "> Plain"},  // no "> " in front of an override
      {"M > Kept", "Kept", "Kept"},        // an empty override keeps the derived name
      {"M>Sub --->Leaf# ---", "Leaf#", "Leaf#"},
      // Groups and paths that name no single action: the last segment without "---" only.
      {"Quillon > Options > Plugin Settings ---", "Plugin Settings", "Plugin Settings"},
      {"M > Sub ---", "Sub", "Sub"},
      {"Q > # Hidden", "# Hidden", "# Hidden"},
      {"M > *", "*", "*"},
      {"", "", ""},
      {" > ", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(AM::get_display_name(c.filter, false), c.name);
    EXPECT_EQ(AM::get_display_name(c.filter, true), c.ignoring_override);
  }
  const auto plain = find("M > Plain");
  EXPECT_EQ(plain->derived_display_name, "> Plain");
  EXPECT_EQ(plain->display_name, "Custom");

  // "*" names the only action when there is exactly one.
  AM::remove("*");
  ASSERT_TRUE(AM::add(params_for("Only > # One ---")));
  EXPECT_EQ(AM::get_display_name("*"), "One");
  ASSERT_TRUE(AM::add(params_for("Only > Two")));
  EXPECT_EQ(AM::get_display_name("*"), "*");
}

TEST_F(Registry, ComputeDisplayNamesSkipsRemovedActions) {
  ASSERT_TRUE(AM::add(params_for("A > One")));
  auto self_removing = params_for("A > Two");
  self_removing.get_display_name = [] {
    AM::remove("A > Two");
    return std::string("gone");
  };
  ASSERT_TRUE(AM::add(self_removing));
  ASSERT_TRUE(AM::add(params_for("A > Three")));
  auto list = AM::get_action_ptrs_matching_filter("A > *");
  EXPECT_EQ(AM::compute_display_names(list), (Paths{"A>One", "A>Three"}));
  EXPECT_FALSE(list[1]->display_name.has_value());
  EXPECT_EQ(list[2]->display_name, "Three");
  // Already removed records are skipped outright.
  EXPECT_EQ(AM::compute_display_names(list), (Paths{"A>One", "A>Three"}));
}

TEST_F(Registry, SegmentsAreMemoisedCopies) {
  EXPECT_EQ(AM::get_segments(" A >\t> B > C ---"), (Paths{"A", "B", "C ---"}));
  auto first = AM::get_segments("X > Y");
  first.push_back("changed by the caller");
  EXPECT_EQ(AM::get_segments("X > Y"), (Paths{"X", "Y"}));
  EXPECT_TRUE(AM::get_segments("  >  ").empty());
}

TEST_F(Registry, UseOffTheGuiThreadIsFatal) {
  const auto previous =
      set_message_box_seam([](const char*, const char* text) { throw std::runtime_error(text); });
  bool threw = false;
  std::thread([&] {
    try {
      AM::add(params_for("Off > Thread"));
    } catch (const std::runtime_error&) {
      threw = true;
    }
  }).join();
  set_message_box_seam(previous);
  EXPECT_TRUE(threw);
  EXPECT_TRUE(AM::get_actions_matching_filter("*").empty());
}

TEST(LRUCache, EvictsTheLeastRecentlyUsedAndRefreshesOnAHit) {
  std::vector<int> evicted;
  LRUCache<int> cache(256, [&](int v) { evicted.push_back(v); });
  for (int i = 0; i < 256; ++i) cache.put(fmt::format("k{}", i), i);
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_TRUE(evicted.empty());

  EXPECT_EQ(cache.get("k0"), 0);  // now the most recent; k1 is the oldest
  cache.put("k256", 256);
  EXPECT_EQ(evicted, std::vector<int>{1});
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_TRUE(cache.contains("k0"));
  EXPECT_FALSE(cache.get("k1").has_value());

  // Replacing a value hands the old one over and refreshes the entry.
  cache.put("k2", 2000);
  EXPECT_EQ(evicted, (std::vector<int>{1, 2}));
  cache.put("k257", 257);
  EXPECT_EQ(evicted.back(), 3);
  EXPECT_EQ(cache.get("k2"), 2000);

  // Keys are exact texts.
  EXPECT_FALSE(cache.get("K0").has_value());
  EXPECT_FALSE(cache.get("k0 ").has_value());

  // clear passes every value, most recent first.
  LRUCache<int> small(3, [&](int v) { evicted.push_back(v); });
  small.put("a", 1);
  small.put("b", 2);
  small.put("c", 3);
  small.get("a");
  evicted.clear();
  small.clear();
  EXPECT_EQ(evicted, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(small.size(), 0u);

  LRUCache<int> none(0);
  none.put("a", 1);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_FALSE(none.get("a").has_value());
}
