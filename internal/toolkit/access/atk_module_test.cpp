// The ATK module compiled into the program loads from memory and has its entry point.
#include <gtest/gtest.h>

#include "internal/toolkit/access/atk_task.hpp"

namespace vell::toolkit::access {
namespace {

TEST(AtkModule, LoadsFromTheProgramsOwnBytes) { EXPECT_NE(LoadAtkModule(), nullptr); }

}  // namespace
}  // namespace vell::toolkit::access
