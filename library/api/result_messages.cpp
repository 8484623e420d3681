// The texts of the library's result codes.
#include "kestrin/tools.h"

namespace kestrin {

// Maps a library result code to its message: code 0 gives the empty string, codes 1 to 20 pick the
// text at that index, and any other code gives "Unknown error".
const char* ResultMessage(int code) {
    static const char* const texts[] = {"",
                                        "Open of the nodelist index failed",
                                        "Open of the SysOp index failed",
                                        "Open of the nodelist .DAT file failed",
                                        "Nodenumber not found",
                                        "SysOp name not found",
                                        "Error reading nodelist .DAT file",
                                        "Seek failed on nodelist .DAT file",
                                        "No more entries",
                                        "Node Delete Failed",
                                        "SysOp Delete Failed",
                                        "The Zone number is required",
                                        "The Net number is required",
                                        "The Node number is required",
                                        "A phone number is required",
                                        "The SysOp name is required",
                                        "Baud rate is less than 300",
                                        "Baud rate must be a multiple of 300",
                                        "Error writing to the DAT file",
                                        "Error writing to the node index",
                                        "Error writing to the SysOp index"};
    // The table holds 21 texts, indices 0 to 20, so this bound and the table's length must change
    // together; a negative code or 21 would otherwise read past the table. Example: code 4 gives
    // "Nodenumber not found", code 21 gives "Unknown error".
    if (code < 0 || code > 20) return "Unknown error";
    return texts[code];
}

}  // namespace kestrin
