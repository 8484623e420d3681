// Fuzzes the index reader: the input is an index file (its first byte picks
// the key order and whether the control block's parity is made to match, so
// that the search code behind the parity check is reached). Every search,
// every walk and the checker must end cleanly, with no buffer left pinned,
// and a change that is taken back leaves the file as it was, byte for byte.
// The quick search of one key agrees with IndexFind wherever it answers.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrin/tools.h"
#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "library/engine/format.h"
#include "library/engine/quick_find.h"
#include "platform/file.h"

using namespace kestrin;

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = "/tmp/kestrin-fuzz-index-" + std::to_string(::getpid()) + ".ndx";
    IndexInit(6, 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if ((mode & 1) && file.size() >= 28) StoreControlParity(file.data());
    FILE* out = std::fopen(g_path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    bool sysop = mode & 2;
    CompareFunction compare = sysop ? SysopKeyCompare : NodeKeyCompare;
    IndexCursor* c = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, g_path, compare);
    if (c) {
        int32_t ref = 0;
        // Keys taken from the input's tail, and a few fixed ones.
        for (size_t i = 0; i < 4; ++i) {
            uint8_t key[8] = {1, 0, 2, 0, static_cast<uint8_t>(i), 0, 0, 0};
            size_t from = size > 8 * (i + 1) ? size - 8 * (i + 1) : 0;
            for (size_t k = 0; k < 8 && from + k < size; ++k) key[k] ^= data[from + k];
            const auto length = static_cast<int16_t>(4 + 2 * (i % 3));
            int16_t found = IndexFind(c, key, length, &ref);
            platform::QuickFile quick;
            QuickEntry entry;
            QuickFindResult answer = quick.OpenShared(g_path.c_str()) ? QuickFindKey(quick, compare, key, length, entry)
                                                                      : QuickFindResult::Unsure;
            if ((answer == QuickFindResult::Found && (found != 2 || entry.dataRef != ref)) ||
                (answer == QuickFindResult::Absent && found != 3 && found != -3))
                __builtin_trap();
            uint8_t text[60];
            IndexKeyText(c, text, sizeof text);
            IndexNext(c, &ref);
        }
        IndexCursor* walk = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, g_path, compare);
        for (int steps = 0; walk && steps < 100000 && IndexNext(walk, &ref) == 1; ++steps) {
            int16_t length;
            IndexKeyLength(walk, &length);
        }
        if (walk) IndexClose(walk);
        // A change taken back, whatever it met on the way.
        if (IndexBeginChange(c) == 1) {
            uint8_t key[8] = {1, 0, 2, 0, 3, 0, 0, 0};
            IndexInsert(c, key, sysop ? 3 : 6, 77, true);
            IndexDelete(c, key, 6, 77);
            if (IndexAbandonChange(c) != 1) __builtin_trap();
        }
        IndexClose(c);
        FILE* in = std::fopen(g_path.c_str(), "rb");
        std::vector<uint8_t> after(file.size() + 1);
        size_t got = in ? std::fread(after.data(), 1, after.size(), in) : 0;
        if (in) std::fclose(in);
        if (got != file.size() || !std::equal(file.begin(), file.end(), after.begin())) __builtin_trap();
    }
    if (PinnedBufferCount() != 0) __builtin_trap();
    CheckOptions options;
    options.kind = sysop ? IndexKind::Sysop : IndexKind::Node;
    CheckIndex(g_path, options);
    return 0;
}
