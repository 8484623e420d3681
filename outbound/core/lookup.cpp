/*
 * Looks an address up in a Version 7 nodelist: it fills a zeroed request record and calls
 * V7FindNode with the directory's index and data paths.
 */
#include "outbound/core/lookup.h"

#include <cstring>

namespace orv {

int V7NodeLookup::FindNode(const FidoAddress& address, NodeRecord& record) {
    // No nodelist directory configured: there is no index to open.
    if (nodelistDir_.empty()) return ResultNodeIndexOpen;
    std::string indexPath = JoinPath(nodelistDir_, "NODEX.NDX");
    std::string dataPath = JoinPath(nodelistDir_, "NODEX.DAT");
    NodeRecord request;
    // Zeroed, so every field the address does not set reaches the library as zero.
    std::memset(&request, 0, sizeof request);
    request.Zone = static_cast<int16_t>(address.zone);
    request.Net = static_cast<int16_t>(address.net);
    request.Node = static_cast<int16_t>(address.node);
    // A point is asked for as a point record, with its number in HubNode and FlagPoint set.
    if (address.point != 0) {
        request.HubNode = static_cast<int16_t>(address.point);
        request.Flags = FlagPoint;
    }
    NodeRequest nodeRequest;
    std::memset(&nodeRequest, 0, sizeof nodeRequest);
    nodeRequest.NodeIndexPath = indexPath.c_str();
    nodeRequest.DataPath = dataPath.c_str();
    nodeRequest.Record = &request;
    int result = V7FindNode(&nodeRequest);
    // record is changed only on success, and the library's result code is returned either way.
    if (result == ResultOk) record = request;
    return result;
}

}  // namespace orv
