#pragma once
// The shared core types that the movie file and cheat units use: the core's boundary types.
#include "core/core_types.h"
