// The operations with their questions asked through the manager's sink: the
// check step, its questions, then the do step with the answers. orvctl runs
// every operation this way, the windows those that need no dialog between
// the questions and the work. An address given as text is checked once, at
// the point where the windowed program's address dialog checks it. Each
// returns true when the operation was done.
#pragma once

#include <optional>
#include <string_view>

#include "outbound/core/manager.h"

namespace orv::asked {

bool ChangeFlavor(OutboundManager& manager, OutboundItem& item, uint32_t flavor);
// ask: "ARE YOU SURE?" first.
bool Erase(OutboundManager& manager, OutboundItem& item, bool ask);
bool Cleanup(OutboundManager& manager, CleanupCommand command);
bool DeleteAllMail(OutboundManager& manager, std::string_view address);
// choice: what the priority dialog gave, nullopt for its Cancel.
bool Unorphan(OutboundManager& manager, OutboundItem& item, std::optional<FlavorChoice> choice);
bool Readdress(OutboundManager& manager, OutboundItem& item, std::string_view address);
// An empty address does nothing.
bool Poll(OutboundManager& manager, std::string_view address, uint32_t flavor);
bool AcceptNode(FilesSession& session, std::string_view address);

}  // namespace orv::asked
