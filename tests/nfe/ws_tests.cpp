#include <gtest/gtest.h>
TEST(Ws, Placeholder) {}
