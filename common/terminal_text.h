// Texts from files (names, list lines, nodelist fields) printed on a
// terminal: a control character in them could move the cursor, clear the
// screen or set the window title. They are shown escaped instead.
#pragma once

#include <string>
#include <string_view>

namespace common {

// bytes with every control character shown as \xHH: the C0 controls, DEL,
// the C1 controls (U+0080 to U+009F, each of its two bytes) and every byte
// that is not part of well-formed UTF-8 (a lone 0x9B is CSI to some
// terminals). A backslash is shown as it is.
std::string EscapeControls(std::string_view bytes);

}  // namespace common
