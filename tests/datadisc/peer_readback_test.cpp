#include <gtest/gtest.h>
TEST(PeerReadback, Placeholder) {}
