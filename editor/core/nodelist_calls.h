// The library calls the editor makes, behind one interface so that tests can
// watch them (which thread, in which order, overlapping or not) and hold one
// back while another request arrives. LibraryCalls is the real thing: each
// call goes straight to the library's C interface, whose process-wide lock
// keeps calls from any thread apart.
#pragma once

#include "kestrin.h"

namespace orvnle {

class NodelistCalls {
public:
    virtual ~NodelistCalls() = default;
    virtual int Initialize() = 0;
    virtual int Finish() = 0;
    virtual int OpenIndex(NodeRequest* request) = 0;
    virtual void CloseIndex(NodeRequest* request) = 0;
    virtual int ReadIndex(NodeRequest* request) = 0;
    virtual int FindNode(NodeRequest* request) = 0;
    virtual int FindFirstNode(NodeRequest* request) = 0;
    virtual int FindFirstSysOp(NodeRequest* request) = 0;
    virtual int FindNext(NodeRequest* request) = 0;
    virtual void FindClose(NodeRequest* request) = 0;
    virtual int AddNode(NodeRequest* request) = 0;
    virtual int UpdateNode(NodeRequest* request) = 0;
    virtual int DeleteNode(NodeRequest* request) = 0;
    virtual int DeleteSysOp(NodeRequest* request) = 0;
};

class LibraryCalls : public NodelistCalls {
public:
    int Initialize() override { return V7Initialize(); }
    int Finish() override { return V7Finish(); }
    int OpenIndex(NodeRequest* request) override { return V7OpenIndex(request); }
    void CloseIndex(NodeRequest* request) override { V7CloseIndex(request); }
    int ReadIndex(NodeRequest* request) override { return V7ReadIndex(request); }
    int FindNode(NodeRequest* request) override { return V7FindNode(request); }
    int FindFirstNode(NodeRequest* request) override { return V7FindFirstNode(request); }
    int FindFirstSysOp(NodeRequest* request) override { return V7FindFirstSysOp(request); }
    int FindNext(NodeRequest* request) override { return V7FindNext(request); }
    void FindClose(NodeRequest* request) override { V7FindClose(request); }
    int AddNode(NodeRequest* request) override { return V7AddNode(request); }
    int UpdateNode(NodeRequest* request) override { return V7UpdateNode(request); }
    int DeleteNode(NodeRequest* request) override { return V7DeleteNode(request); }
    int DeleteSysOp(NodeRequest* request) override { return V7DeleteSysOp(request); }
};

}  // namespace orvnle
