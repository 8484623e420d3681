// Weekly nodelist difference files, and the changes that bring the V7 files
// of one week's nodelist to the next one's: the steps of PlanNodelistDiff
// (kestrin/tools.h). The commands of a difference file go through the old
// list from its first line to its last. The CRC of a list is the CRC-16
// (polynomial 0x1021, starting at 0) of everything after its first line,
// each line ending in CR LF, written as a decimal number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/nodelist_compiler.h"

namespace kestrin {

// The lines of a text file of either line ending, without their ends; the
// file ends at an end-of-file mark (Ctrl-Z) if it has one. False with a
// message when the file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, std::string& error);

struct DiffResult {
    bool ok = false;
    std::string error;               // why the difference file was refused
    std::vector<std::string> lines;  // the new list
    // For each line of the new list, the index of the old list's line it
    // was copied from, or -1 for a line the difference file added.
    std::vector<int64_t> origin;
};

// Applies a difference file to the lines of the old list. Refused (with the
// difference file's line number in the message) when its first line is not
// the old list's first line, a command is not one of the three or has no
// count, an addition runs past the end of the difference file, a copy or
// deletion runs past the end of the old list, or the commands end before the
// old list does.
DiffResult ApplyNodelistDiff(std::span<const std::string> oldLines, std::span<const std::string> diffLines);

// The CRC-16 of the lines after the first, each with CR LF.
uint16_t NodelistCrc(std::span<const std::string> lines);

// The CRC a list's first line names (its last number, after a colon), or
// nothing when the line names none.
std::optional<uint16_t> HeaderCrc(std::string_view firstLine);

// The changes from the records of one list to those of another, as
// DiffPlan describes them.
std::vector<NodelistChange> NodelistChanges(std::span<const NodelistEntry> oldEntries,
                                            std::span<const NodelistEntry> newEntries);

struct ListChanges {
    std::vector<NodelistChange> changes;
    std::vector<CompileWarning> warnings;  // of the new list's lines
};

// The same changes from the two lists and where each new line came from
// (DiffResult::origin), reading as little of them as that allows: a copied
// line read in the same zone, net and hub in both lists is the same entry
// in both, so only its address is looked at (an address that the
// difference adds, changes or removes elsewhere decides which of its lines
// counts); the lines the difference adds or removes, and copied lines
// whose zone, net or hub changed with a line before them, are read whole.
// The warnings are those of the new list's lines read whole (the others
// were given when the old list was compiled), and of addresses those lines
// repeat.
ListChanges PlanListChanges(std::span<const std::string> oldLines, std::span<const std::string> newLines,
                            std::span<const int64_t> origin, const std::string& oldFile, bool keepDown);

}  // namespace kestrin
