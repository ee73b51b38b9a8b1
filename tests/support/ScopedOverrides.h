#pragma once

// The one way a test, fuzz target or benchmark replaces a piece of the machine.
//
//   qnl::test::ScopedOverrides overrides;
//   overrides->root = fixture.path();
//   overrides->kernel = &fakeKernel;
//   overrides->environment = qnl::test::Environment{{"HOME", home}}; // Environment{} is an empty one
//
// Construction copies the overrides in force and installs the copy; the test then changes its
// fields. Destruction puts back what was installed before, so guards nest, and a test that
// fails half-way (or throws) leaves nothing behind for the next test of the binary. Declare the
// guard after the fakes it points at, so that it goes first. Change fields only while the code
// under test is not running on another thread (Overrides.h).

#include "platform/Overrides.h"

#include <map>
#include <string>

namespace qnl::test {

// An environment table, spelled out so that an empty table is not read as "no table".
using Environment = std::map<std::string, std::string>;

class ScopedOverrides {
public:
    ScopedOverrides() : m_mine(qnl::platform::overrides()), m_previous(qnl::platform::installOverrides(&m_mine)) {}
    ~ScopedOverrides() { qnl::platform::installOverrides(m_previous); }
    ScopedOverrides(const ScopedOverrides&) = delete;
    ScopedOverrides& operator=(const ScopedOverrides&) = delete;

    qnl::platform::Overrides* operator->() { return &m_mine; }
    qnl::platform::Overrides& operator*() { return m_mine; }

private:
    qnl::platform::Overrides m_mine;
    const qnl::platform::Overrides* m_previous;
};

} // namespace qnl::test
