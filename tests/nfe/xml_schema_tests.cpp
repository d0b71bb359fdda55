#include <gtest/gtest.h>
#include "platform/xml.h"
TEST(XmlSchema, Placeholder) {}
