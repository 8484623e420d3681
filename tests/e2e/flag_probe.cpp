// A probe for the end-to-end test: runs a real poll through the outbound
// manager and stops in the middle of it, while the poll's busy flag is held,
// until the test lets it go on. Meanwhile the test shows the flag to a
// running mailer.
//
// Usage: e2e_flag_probe OUTBOUND OWN-ADDRESS TARGET HELD-MARKER GO-FILE
// The name case setting is upper: the flag must be lower case all the same.
// HELD-MARKER is made when the flag is held; the probe goes on when
// GO-FILE exists (or after 60 seconds). Exit status 0 when the poll was made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "outbound/core/asked.h"
#include "outbound/core/manager.h"
#include "platform/outbound_fs.h"

namespace {

std::string g_held, g_go;

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Steps of a poll: the flag made (1) and written (2), the poll made (3).
void HoldAtThePoll(long step) {
    if (step != 3) return;
    std::ofstream(g_held) << ::getpid() << "\n";
    for (int i = 0; i < 3000 && !Exists(g_go); ++i) ::usleep(20000);
}

struct Sink : orv::MessageSink {
    orv::Button Show(const orv::Message& m) override {
        std::fprintf(stderr, "%s: %s\n", m.title.c_str(), m.text.c_str());
        return orv::Button::Yes;
    }
};

// Every address is in the nodelist.
struct AnyNode : orv::NodeLookup {
    int FindNode(const orv::FidoAddress&, NodeRecord&) override { return ResultOk; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: e2e_flag_probe OUTBOUND OWN-ADDRESS TARGET HELD-MARKER GO-FILE\n");
        return 2;
    }
    auto own = orv::ParseAddress(argv[2]);
    if (!own) return 2;
    g_held = argv[4];
    g_go = argv[5];
    orv::ManagerConfig config;
    config.settings.own = *own;
    config.settings.outboundPath = argv[1];
    config.settings.currentZone = own->zone;
    config.settings.nameCase = orv::NameCase::Upper;
    config.announceEmptyOutbound = false;
    Sink sink;
    AnyNode lookup;
    orv::OutboundManager manager(config, sink, lookup);
    manager.Rescan();
    platform::OutboundFaults::SetObserver(HoldAtThePoll);
    return orv::asked::Poll(manager, argv[3], orv::FlavorCrash) ? 0 : 1;
}
