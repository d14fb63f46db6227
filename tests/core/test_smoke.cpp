/*
 * Checks that a newly built Rig has nothing logged or queued.
 */
#include <gtest/gtest.h>

#include "core/fakes.h"

namespace brixola::test {

TEST(Rig, StartsWithAnEmptyLogAndQueue) {
  Rig rig;
  EXPECT_TRUE(rig.sa.ErrList().empty());
  EXPECT_TRUE(rig.sa.SendeBuffer().empty());
}

}  // namespace brixola::test
