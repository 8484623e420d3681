// Node lookups in the nodelist. The operations reach the nodelist through
// NodeLookup so that they can run against a scripted nodelist as well as a
// Version 7 one.
#pragma once

#include <string>

#include "kestrin.h"
#include "outbound/core/naming.h"

namespace orv {

class NodeLookup {
public:
    virtual ~NodeLookup() = default;
    // Looks a node (or, for a point address, the point) up; returns the
    // library's result code and fills record on success.
    virtual int FindNode(const FidoAddress& address, NodeRecord& record) = 0;
};

// Looks nodes up with V7FindNode in NODEX.NDX and NODEX.DAT of a nodelist
// directory. The library must have been initialised (V7Initialize).
class V7NodeLookup : public NodeLookup {
public:
    explicit V7NodeLookup(std::string nodelistDir) : nodelistDir_(std::move(nodelistDir)) {}
    int FindNode(const FidoAddress& address, NodeRecord& record) override;
    // The Configuration dialog may name another nodelist directory.
    void SetNodelistDir(std::string nodelistDir) { nodelistDir_ = std::move(nodelistDir); }

private:
    std::string nodelistDir_;
};

}  // namespace orv
