#pragma once
// The action registry: named actions keyed by their path ("Quillon > File > Load ROM..."). Only
// what the hotkey association of the configuration store needs is here so far.
#include <functional>
#include <string>
#include <string_view>

#include "config/hotkey.h"

namespace ActionManager {

// Splits at ">", trims every segment and joins them with ">" and no blanks: the stored form of action
// paths and of the keys of the hotkey maps.
std::string normalize_path(std::string_view path);

// Registers the action at `path` (normalised) and gives it an entry in both hotkey maps of g_config
// when it has none. False when it is already registered.
bool add(std::string_view path);
// Forgets every registered action (the hotkey maps keep their entries).
void clear();

// Holds change notifications back until end_batch_work, which sends one if anything changed.
void begin_batch_work();
void end_batch_work();

// Binds `hotkey` to the action at `path`. False (and an error in the log) when no action has that
// path. With `overwrite` the binding always replaces the current one, and an action that had no
// hotkey yet also takes it as its initial hotkey; without it, an action that already has a hotkey
// keeps it and false is returned.
bool associate_hotkey(const std::string& path, const Hotkey& hotkey, bool overwrite);

// Called once per change (or once per batch with changes); the front-end broadcasts its message here.
void set_changed_notifier(std::function<void()> notify);

}  // namespace ActionManager
