/*
 * Checks an address the operator typed. CheckAddress parses it, fills in the own zone and looks it
 * up, then records either a refusal or one Yes/No question in the returned Check. AcceptAddress
 * then asks that question through the sink and hands back the address only when the answer allows
 * it.
 */
#include "outbound/core/address_check.h"

namespace orv {

AddressCheck CheckAddress(std::string_view text, uint16_t ownZone, NodeLookup& lookup, MessageSink& sink) {
    AddressCheck checked;
    auto address = common::ParseAddress(text.substr(0, 23));
    // Text longer than 23 characters is refused even when its first 23 parse as an address.
    if (!address || text.size() > 23) {
        ShowMessage(sink, false, "", 4010, MessageStyle::OkCritical);
        checked.check.refused = true;
        return checked;
    }
    if (address->zone == 0) address->zone = ownZone;
    checked.address = address;
    NodeRecord record{};
    int result = lookup.FindNode(*address, record);
    // A node that cannot be looked up is not refused: the operator is asked whether to keep it.
    if (result != ResultOk)
        AddQuestion(sink, false, checked.check, "", result == ResultNodeIndexOpen ? 4035 : 4036,
                    MessageStyle::YesNoQuery);
    return checked;
}

std::optional<FidoAddress> AcceptAddress(MessageSink& sink, const AddressCheck& checked) {
    if (!common::Ask(sink, checked.check)) return std::nullopt;
    return checked.address;
}

}  // namespace orv
