#include <gtest/gtest.h>
#include "core/vcr/movie_file.h"
TEST(MovieFile, Placeholder) { EXPECT_EQ(movie_default_header().extended_version, 4); }
