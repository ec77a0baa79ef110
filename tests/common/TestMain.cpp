// The main of every GoogleTest program of ours. The scratch root the tests run in is in place
// before this runs (ScratchRoot.cpp), as it must be before the library loads.

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
