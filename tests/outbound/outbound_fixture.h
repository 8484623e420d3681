// Fixtures of the outbound tests: a scripted message interface, a scripted
// nodelist and small outbound trees built in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outbound/core/manager.h"
#include "tests/support/scripted_sink.h"
#include "tests/support/test_support.h"

namespace orv_test {

// Records every message and answers questions from a script.
using testing_support::ScriptedSink;

// A nodelist of listed addresses; every other address is not found.
class ScriptedLookup : public orv::NodeLookup {
public:
    int FindNode(const orv::FidoAddress& address, NodeRecord& record) override;
    void Add(const orv::FidoAddress& address, const std::string& sysop = "Sysop", uint16_t flags = 0);
    int failAll = 0;  // non-zero: every lookup returns this result
    std::map<std::string, NodeRecord> nodes;
};

// An outbound tree: <tmp>/out (own address 2:250/17 unless changed).
class OutboundTree : public ::testing::Test {
protected:
    OutboundTree();
    std::string Out() const { return tmp_.Path() + "/out"; }
    std::string Root() const { return tmp_.Path(); }
    // Writes a file below the temporary root; mtime optional (local time).
    void Write(const std::string& relative, const std::string& content);
    void WriteBytes(const std::string& relative, size_t size);
    void Mkdir(const std::string& relative);
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // Names in a directory below the root, sorted.
    std::vector<std::string> Names(const std::string& relative) const;

    orv::OutboundManager& Manager();  // created (and scanned) on first use
    void Reset() { manager_.reset(); }
    orv::OutboundItem& Item(const std::string& itemName);
    // Every shown row as "address|type|date|time|size|name" (date and time left out).
    std::vector<std::string> Rows();

    orv::ManagerConfig config_;
    ScriptedSink sink_;
    ScriptedLookup lookup_;

private:
    testing_support::TempDir tmp_;
    std::unique_ptr<orv::OutboundManager> manager_;
};

}  // namespace orv_test
