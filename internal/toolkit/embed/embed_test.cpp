/*
 * Reads a two-file test store and checks a file's exact bytes, an empty file and the error for a
 * path it lacks.
 */
#include "internal/toolkit/embed/embed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vell_embed_testdata.hpp"

namespace vell::toolkit::embed {
namespace {

// The length is passed because a span has no terminating zero.
std::string AsText(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(Embed, ReadsFilesByTheirRelativePath) {
  const Files& store = testdata::Store();
  auto hello = store.Read("testdata/hello.txt");
  ASSERT_TRUE(hello.Ok()) << hello.ErrorText();
  EXPECT_EQ(AsText(hello.Value()), "hello, store\n");

  // An empty file is a success with no bytes, not an error.
  auto empty = store.Read("testdata/empty.bin");
  ASSERT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Value().size(), 0u);
  EXPECT_EQ(store.All().size(), 2u);
}

TEST(Embed, MissingFileIsAnErrorNamingIt) {
  auto missing = testdata::Store().Read("testdata/nope.txt");
  ASSERT_FALSE(missing.Ok());
  EXPECT_NE(missing.ErrorText().find("testdata/nope.txt"), std::string::npos);
}

}  // namespace
}  // namespace vell::toolkit::embed
