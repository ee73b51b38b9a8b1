#pragma once

// A test with a fixture root of its own (a temporary folder, empty until the test fills it)
// and overrides that are put back when the test ends, however it ends.

#include "ScopedOverrides.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

namespace qnl::test {

class FixtureRootTest : public ::testing::Test {
protected:
    TempDir root;
    ScopedOverrides overrides;
};

} // namespace qnl::test
