#include <gtest/gtest.h>
#include "nfe/ZtNFe400.h"
TEST(NFeText, Placeholder) {}
