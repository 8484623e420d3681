// A change made in place to a nodelist's files: what one maintenance call
// changes, or, on copies of the files, everything a difference file does.
//
// It opens and locks every file it needs before it changes anything, in the
// one order every change and lookup takes them (node index, sysop index,
// data file), each exclusively, waiting a bounded time for another process
// to let go; it keeps them to its end, so changes of different processes
// never interleave. A hot journal a killed writer left is carried out
// first. The indexes change in the pool only; the data file's appends and
// deletion marks are kept in memory. The commit then
//  1. writes the journal (what each file is about to lose, and its size),
//  2. marks the changed indexes (their control blocks carry the change mark),
//  3. writes the data file's appends and marks, then each index's blocks and
//     its control block (which takes the mark away), and
//  4. removes the journal.
// A failure at any step takes every file back to its state before the
// change; a kill at any step leaves the journal, which the next change or
// reader carries out. So the set is the old one or the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/change_journal.h"
#include "library/engine/engine.h"
#include "platform/file.h"

namespace kestrin {

// The files a request names (a path not given is empty).
NodelistFiles FilesOfRequest(const NodeRequest& request);

class FileSetChange {
public:
    enum Uses : int {
        NodeIndex = 1,
        SysopIndex = 2,
        DataWrites = 4,  // appends or marks records; without it the data file is only locked
    };
    struct Options {
        // Off for work on copies that replace the set afterwards as one
        // (apply-diff): no journal, no marks, and each step is kept or
        // dropped on its own (Keep, Drop).
        bool journal = true;
    };

    FileSetChange(const NodelistFiles& files, int uses);
    FileSetChange(const NodelistFiles& files, int uses, Options options);
    // A change not committed is taken back.
    ~FileSetChange();
    FileSetChange(const FileSetChange&) = delete;
    FileSetChange& operator=(const FileSetChange&) = delete;

    // Opens and locks the files: 0, or the result code of the file that
    // could not be had (1, 2, 3), or of an index whose control block does not
    // fit the file (19, 20: a change on it would make it worse).
    int Open();

    IndexCursor* Nodes() const { return nodes_.get(); }
    IndexCursor* Sysops() const { return sysops_.get(); }

    // Reads the record at offset, the change's own appends and marks
    // included: the result codes of ReadNodeRecord.
    int ReadRecord(int32_t offset, NodeRecord& record);
    // Appends the record: 0 with record.DataOffset set to its offset, or
    // ResultDataSeek when the data file would go past 2 GiB.
    int Append(NodeRecord& record);
    // Marks the record at offset deleted: 0, or ResultDataRead when the
    // bytes the mark replaces cannot be read (the step then fails). An
    // offset that is not the start of a whole record header of the file is
    // left alone.
    int MarkDeleted(int32_t offset);

    // Keeps the step made since the last Keep or Drop (without a journal:
    // writes it to the files), or drops it from the indexes and the data
    // file; the change goes on.
    int Keep();
    void Drop();

    // Commits: 0, or the write code of the file that failed (18, 19, 20),
    // and then the files are as before the change.
    int Commit();

private:
    struct Mark {
        int64_t offset;
        uint8_t old[2];
    };
    int OpenIndex(CursorHandle& cursor, const std::string& path, CompareFunction compare, int openCode, int damagedCode,
                  bool& interrupted);
    bool OpenData(bool& busy);
    void CloseAll();
    bool GatherUndo(Journal& journal);
    bool WriteData();
    void TakeBackData();
    int TakeBack(int code);
    int WriteIndexes();

    NodelistFiles files_;
    int uses_;
    Options options_;
    CursorHandle nodes_, sysops_;
    platform::File data_;
    int64_t dataSize_ = 0;                     // the data file's size, appends kept excluded
    std::vector<uint8_t> appended_;            // kept appends, in order
    std::vector<Mark> marks_;                  // kept marks of records inside the file
    size_t stepAppended_ = 0, stepMarks_ = 0;  // what the step began with
    JournalFile journal_;
    bool open_ = false, committed_ = false, dataWritten_ = false;
};

}  // namespace kestrin
