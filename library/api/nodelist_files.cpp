// The names of a nodelist's three files.
#include "kestrin/tools.h"

namespace kestrin {

NodelistFiles NodelistFilesIn(const std::string& dir, const std::string& name) {
    return NodelistFiles{dir + "/" + name + ".NDX", dir + "/SYSOP.NDX", dir + "/" + name + ".DAT"};
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace kestrin
