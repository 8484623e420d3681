// The sample nodelist generator.
#include "tools/kestrin/sample_nodelist.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

namespace {

constexpr std::array<std::string_view, 24> kGivenNames = {
    "John", "Mary", "Bjorn", "Jean-Luc", "Ann",  "Peter", "Ivan", "Olga",   "Hans",      "Maria", "Tom",  "Kim",
    "Lee",  "Sven", "Paolo", "Akira",    "Rosa", "Mark",  "J.R.", "D'Arcy", "Anna-Lena", "Erik",  "Nail", "Li"};
constexpr std::array<std::string_view, 24> kSurnames = {
    "Smith",     "O'Brien",     "Felten", "Dossche", "Ivanov",    "Muller",   "Rossi",        "Tanaka",
    "Johansson", "Garcia",      "Nguyen", "St.John", "MacDonald", "Kowalski", "van_der_Berg", "Schmidt",
    "Petrov",    "Smith-Jones", "Lee",    "Brown",   "Dubois",    "Novak",    "Hansen",       "Mohn"};
constexpr std::array<std::string_view, 16> kSystemWords = {
    "BBS",    "Online",    "Station", "Net",    "Point",   "Gate",    "Castle",   "Dragon's",
    "Silver", "Night_Owl", "Lair",    "Corner", "Express", "Harbour", "Mail_Box", "Bits_&_Bytes"};
constexpr std::array<std::string_view, 16> kPlaces = {
    "Stockholm", "Bergen",     "Moscow",         "Los_Angeles_CA", "Berlin", "Antwerp", "Osaka",    "Rome",
    "Sao_Paulo", "Toronto_ON", "St._Petersburg", "Perth_WA",       "Lyon",   "Prague",  "Helsinki", "Austin_TX"};
// "9600" appears three times, so Pick chooses it three times in eight.
constexpr std::array<std::string_view, 8> kBauds = {"9600", "9600", "9600", "33600", "300", "2400", "14400", "28800"};
// An entry may draw the same flag more than once; duplicates are not removed.
constexpr std::array<std::string_view, 10> kFlags = {"CM", "XA", "V34", "V32B", "V42B", "MO", "IBN", "ITN", "XX", "U"};

// Draws from a fixed generator and maps to ranges without the library's
// distributions, whose results differ between implementations.
class Draw {
public:
    explicit Draw(uint32_t seed) : rng_(seed) {}
    // Maps a draw to 0..n-1 by remainder. An n of 0 returns 0 without drawing, so the sequence
    // advances only when n > 0.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
    // Makes one draw in 0..99; a p of 20, for example, passes on 20 of those 100 values.
    bool Percent(uint32_t p) { return Below(100) < p; }
    template <typename Array>
    std::string_view Pick(const Array& a) {
        // The array must not be empty, since Below(0) would give index 0 of nothing.
        return a[Below(static_cast<uint32_t>(a.size()))];
    }

private:
    std::mt19937 rng_;
};

struct Sysop {
    std::string name;
    std::string phone;
};

struct Address {
    // node is 0 for a coordinator entry (zone, region or host), which stands for the net itself.
    int zone, net, node;
};

class Generator {
public:
    // options_ and out_ are references, so the SampleOptions and the stream must outlive the
    // generator.
    Generator(const SampleOptions& options, std::ostream& out) : options_(options), out_(out), draw_(options.seed) {}

    void Run(SampleCounts& counts);
    const std::vector<Address>& LiveNodes() const { return live_; }
    Draw& Random() { return draw_; }

private:
    std::string SysopName() {
        // While fixedSysop_ is set, no draw is made here at all, so those entries use fewer draws
        // than others.
        if (!fixedSysop_.empty()) return fixedSysop_;
        // About one entry in five is run by a sysop who already has one.
        if (!sysops_.empty() && draw_.Percent(20)) return sysops_[draw_.Below(static_cast<uint32_t>(sysops_.size()))];
        // Each draw in a statement of its own: the order in which the
        // operands of one expression are evaluated is the compiler's choice,
        // and the lists must be the same whatever compiled the generator.
        std::string_view surname = draw_.Pick(kSurnames);
        std::string_view given = draw_.Pick(kGivenNames);
        std::string name = std::string(given) + "_" + std::string(surname);
        // The prefix makes a name long enough to be cut.
        if (draw_.Percent(3)) name = "sysop_of_" + name;  // a long one, cut by the compiler
        // Only the first 5000 new names are kept for reuse, which bounds the vector on large
        // lists. Later names still appear, but only once.
        if (sysops_.size() < 5000) sysops_.push_back(name);
        return name;
    }
    std::string Phone(int zone) {
        // Gives a seven-digit number in 1000000..9999999, an exchange in 100..999 and an area of
        // zone times ten plus 0..8. Zone 2 therefore gives areas 20 to 28, and "20-100-1000000" at
        // the lowest.
        uint32_t number = 1000000 + draw_.Below(9000000);
        uint32_t exchange = 100 + draw_.Below(900);
        int area = zone * 10 + static_cast<int>(draw_.Below(9));
        return std::to_string(area) + "-" + std::to_string(exchange) + "-" + std::to_string(number);
    }
    void Entry(std::string_view keyword, int number, int zone, bool coordinator);
    void LargeNet();

    const SampleOptions& options_;
    std::ostream& out_;
    Draw draw_;
    std::vector<std::string> sysops_;
    std::string fixedSysop_;  // when set, the sysop of every entry
    // Addresses of every entry written that is not Down, in writing order; the point list hangs
    // its points on these.
    std::vector<Address> live_;
    // Counts every entry line, coordinators and Down ones included; Run's loops stop on it.
    int64_t written_ = 0;
    int64_t down_ = 0;
    // Where the current entry sits; Entry copies them into live_.
    int zone_ = 0, net_ = 0;
};

void Generator::Entry(std::string_view keyword, int number, int zone, bool coordinator) {
    std::string keywordText(keyword);
    bool down = false;
    bool unpublished = false;
    // Only plain nodes get a random keyword: a roll of 0-2 makes Pvt, 3-4 Hold and 5-6 Down, so
    // 3%, 2% and 2%. A given keyword, or any coordinator, is written as asked.
    if (keyword.empty() && !coordinator) {
        uint32_t roll = draw_.Below(100);
        if (roll < 3) {
            keywordText = "Pvt";
            // An unpublished entry prints -Unpublished- and 300 baud, and makes no phone or baud
            // draw.
            unpublished = true;
        } else if (roll < 5) {
            keywordText = "Hold";
        } else if (roll < 7) {
            keywordText = "Down";
            down = true;
        }
    }
    // The second word is drawn first, each word in its own statement, so the order of draws does
    // not depend on the compiler.
    std::string_view secondWord = draw_.Pick(kSystemWords);
    std::string_view firstWord = draw_.Pick(kSystemWords);
    std::string system = std::string(firstWord) + "_" + std::string(secondWord);
    if (draw_.Percent(5)) system = "The_" + system + "_of_" + std::string(draw_.Pick(kPlaces)) + "_and_beyond";
    // Since C++17 the operands of a chain of << are evaluated left to right, so the place, sysop,
    // phone and baud draws here keep a fixed order.
    out_ << keywordText << ',' << number << ',' << system << ',' << draw_.Pick(kPlaces) << ',' << SysopName() << ','
         << (unpublished ? std::string("-Unpublished-") : Phone(zone)) << ','
         << (unpublished ? std::string_view("300") : draw_.Pick(kBauds));
    // Between one and four flags.
    uint32_t flags = 1 + draw_.Below(4);
    for (uint32_t i = 0; i < flags; ++i) out_ << ',' << draw_.Pick(kFlags);
    if (draw_.Percent(10)) out_ << ",INA:node" << number << ".example.net";
    out_ << "\r\n";
    ++written_;
    if (down) {
        ++down_;
    } else {
        // A coordinator's own number is stored as node 0, so "Host,123" in zone 2 is kept as
        // 2:123/0.
        live_.push_back(Address{zone_, net_, coordinator ? 0 : number});
    }
}

void Generator::Run(SampleCounts& counts) {
    out_ << ";A Sample FidoNet Nodelist for Friday, January 1, 2027 -- Day number 001 : 00000\r\n"
         << ";A\r\n;A  Generated for demonstrations and tests (seed " << options_.seed << ")\r\n;A\r\n";
    const int64_t total = options_.nodes;
    // One zone per 500 entries, at least one and at most six. 1000 entries give 2 zones of 500;
    // 5000 entries give 6 zones of ceil(5000/6) = 834.
    const int zones = static_cast<int>(std::clamp<int64_t>(total / 500, 1, 6));
    const int64_t perZone = (total + zones - 1) / zones;
    for (int z = 1; z <= zones && written_ < total; ++z) {
        zone_ = net_ = z;
        out_ << ";S\r\n;S Zone " << z << "\r\n;S\r\n";
        // zoneEnd is fixed before the Zone line, so that line counts toward the zone's share.
        // Every loop writes one entry and then checks, so exactly total entries are written; a
        // total of 0 writes only the header and the end mark.
        int64_t zoneEnd = std::min<int64_t>(total, written_ + perZone);
        Entry("Zone", z, z, true);
        // After their first increment, regions start at 10 and hosts above 100.
        int region = 9;
        int host = 99;
        while (written_ < zoneEnd) {
            // A region every few hundred entries, a few independent nodes
            // under it, then its nets.
            region = std::min(region + 1, 99);
            net_ = region;
            Entry("Region", region, z, true);
            // Zero to three independent nodes, numbered 1, 4 and 7.
            for (uint32_t i = 0, n = draw_.Below(4); i < n && written_ < zoneEnd; ++i)
                Entry("", 1 + static_cast<int>(i) * 3, z, false);
            // Each region takes 200 to 399 more entries, or fewer at the end of the zone.
            int64_t regionEnd = std::min<int64_t>(zoneEnd, written_ + 200 + draw_.Below(200));
            while (written_ < regionEnd) {
                // Host numbers grow by 1 to 8 and stop at 32000; each net gets 10 to 79 entries.
                host = std::min(host + 1 + static_cast<int>(draw_.Below(8)), 32000);
                net_ = host;
                Entry("Host", host, z, true);
                int node = 0;
                int64_t netEnd = std::min<int64_t>(regionEnd, written_ + 10 + draw_.Below(70));
                while (written_ < netEnd) {
                    // Node numbers rise by 1 to 5 within a net and are capped at 32000.
                    node = std::min(node + 1 + static_cast<int>(draw_.Below(5)), 32000);
                    // Every fifteenth entry or so starts a hub.
                    bool hub = draw_.Percent(7);
                    Entry(hub ? "Hub" : "", node, z, false);
                }
            }
        }
    }
    // The large net goes into the last zone written, after all the others and before the end mark.
    if (options_.largeNetEntries > 0) LargeNet();
    // The byte 0x1a, written after the last line as the end-of-file mark.
    out_ << "\x1a";
    counts.entries = written_;
    counts.down = down_;
}

}  // namespace

void Generator::LargeNet() {
    // Everything in live_ from liveBefore on belongs to the large net.
    const size_t liveBefore = live_.size();
    int net = 0;
    for (const Address& a : live_)
        if (a.zone == zone_) net = std::max(net, a.net);
    // One past the highest net number already used in this zone, capped at 32767.
    net_ = std::min(net + 1, 32767);
    Entry("Host", net_, zone_, true);
    int node = 0;
    int64_t oneSysopLeft = options_.largeNetOneSysop;
    // Down entries are not compiled: entries are written until enough live ones are.
    while (static_cast<int64_t>(live_.size() - liveBefore) < options_.largeNetEntries && node < 32767) {
        // Set again for each entry; once oneSysopLeft reaches zero, the name is cleared and
        // SysopName draws again.
        fixedSysop_ = oneSysopLeft > 0 ? "Bench_Sysop" : "";
        size_t before = live_.size();
        Entry("", ++node, zone_, false);
        // Only a live entry uses up one of the Bench_Sysop nodes; a Down one carries the name but
        // is not counted.
        if (live_.size() > before && oneSysopLeft > 0) --oneSysopLeft;
    }
    fixedSysop_.clear();
    // The points hang on the other nets' nodes.
    live_.resize(liveBefore);
}

// The point list draws from the generator's own Draw, continuing after the nodelist, so the points
// depend on the node options and the seed and come out the same each time.
SampleCounts WriteSampleNodelist(const SampleOptions& options, std::ostream& nodelist, std::ostream* pointlist) {
    SampleCounts counts;
    Generator generator(options, nodelist);
    generator.Run(counts);
    if (!pointlist) return counts;
    *pointlist << ";A Sample point list (seed " << options.seed << ")\r\n";
    const std::vector<Address>& live = generator.LiveNodes();
    Draw& draw = generator.Random();
    // With no live node there is nothing to hang points on, so only the header line is written.
    int64_t remaining = live.empty() ? 0 : options.points;
    std::vector<bool> used(live.size(), false);
    size_t unusedLeft = live.size();
    while (remaining > 0 && unusedLeft > 0) {
        // Starts at a random node and steps to the next unused one, so each live node is Boss at
        // most once. The loop ends when points or unused nodes run out, so fewer points than asked
        // are written when live nodes are few.
        size_t at = draw.Below(static_cast<uint32_t>(live.size()));
        while (used[at]) at = (at + 1) % live.size();
        used[at] = true;
        --unusedLeft;
        const Address& boss = live[at];
        *pointlist << "Boss," << boss.zone << ':' << boss.net << '/' << boss.node << "\r\n";
        // Each boss gets 1 to 5 points, cut to what remains. With 7 asked and draws giving 3 and
        // then 5, the bosses get 3 and 4.
        int64_t count = std::min<int64_t>(remaining, 1 + draw.Below(5));
        for (int64_t p = 1; p <= count; ++p) {
            *pointlist << ',' << p << ",Point_" << p << "_of_" << boss.node << ',' << draw.Pick(kPlaces) << ','
                       << draw.Pick(kGivenNames) << '_' << draw.Pick(kSurnames) << ",-Unpublished-,"
                       << draw.Pick(kBauds) << ",CM\r\n";
        }
        remaining -= count;
        counts.points += count;
    }
    return counts;
}

}  // namespace kestrin
