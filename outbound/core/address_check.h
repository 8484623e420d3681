// Addresses the operator types: parsed, given the own zone when they have
// none, and looked up in the nodelist. An address the nodelist does not
// know may still be kept when the operator says so, so the outbound manager
// works on without a nodelist.
#pragma once

#include <optional>
#include <string_view>

#include "outbound/core/lookup.h"
#include "outbound/core/messages.h"

namespace orv {

struct AddressCheck {
    // The address, its zone filled in; nullopt when the text is not one.
    std::optional<FidoAddress> address;
    // Refused (after 4010 "Invalid node number") for a text that is not an
    // address; the question 4035 "Keep node number anyway" when the node
    // index does not open, 4036 "Node not found, keep node number anyway"
    // when the node is not found.
    Check check;
};

// text: [zone:]net/node[.point], at most 23 characters.
AddressCheck CheckAddress(std::string_view text, uint16_t ownZone, NodeLookup& lookup, MessageSink& sink);

// The checked address once its question, if any, was answered Yes
// (asked through sink).
std::optional<FidoAddress> AcceptAddress(MessageSink& sink, const AddressCheck& checked);

}  // namespace orv
