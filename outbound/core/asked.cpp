/*
 * Each command first asks the manager's questions through its sink, then runs the manager's action
 * with the answers. Any refusal or failed address check ends the command with false and no change
 * made.
 */
#include "outbound/core/asked.h"

namespace orv::asked {

bool ChangeFlavor(OutboundManager& manager, OutboundItem& item, uint32_t flavor) {
    auto answers = common::Ask(manager.Sink(), manager.CheckChangeFlavor(item, flavor));
    // The flavor change runs only when the asking yields answers; a declined question skips it.
    return answers && manager.ChangeFlavor(item, flavor, *answers);
}

bool Erase(OutboundManager& manager, OutboundItem& item, bool ask) {
    auto answers = common::Ask(manager.Sink(), manager.CheckErase(item, ask));
    return answers && manager.Erase(item, *answers);
}

bool Cleanup(OutboundManager& manager, CleanupCommand command) {
    auto answers = common::Ask(manager.Sink(), manager.CheckCleanup());
    return answers && manager.Cleanup(command, *answers);
}

bool DeleteAllMail(OutboundManager& manager, std::string_view address) {
    auto answers = common::Ask(manager.Sink(), manager.CheckDeleteAllMail());
    // The questions come before the address is validated, so a declined question never validates
    // the address.
    if (!answers) return false;
    auto checked = manager.ValidateAddress(address);
    return checked && manager.DeleteAllMail(*checked, *answers);
}

bool Unorphan(OutboundManager& manager, OutboundItem& item, std::optional<FlavorChoice> choice) {
    // The question is asked even when no flavor choice was made; a missing choice still returns
    // false.
    if (!common::Ask(manager.Sink(), manager.CheckUnorphan(item)) || !choice) return false;
    return manager.Unorphan(item, *choice);
}

bool Readdress(OutboundManager& manager, OutboundItem& item, std::string_view address) {
    auto answers = common::Ask(manager.Sink(), manager.CheckReaddress(item));
    if (!answers) return false;
    auto target = manager.ValidateAddress(address);
    return target && manager.Readdress(item, *target, *answers);
}

bool Poll(OutboundManager& manager, std::string_view address, uint32_t flavor) {
    // An empty address returns false at once, without validating it or asking anything.
    if (address.empty()) return false;
    auto checked = manager.ValidateAddress(address);
    // Only a newly created poll counts as success; any other PollResult returns false.
    return checked && manager.Poll(*checked, flavor) == PollResult::Created;
}

bool AcceptNode(FilesSession& session, std::string_view address) {
    if (address.empty()) return false;
    auto checked = session.Manager().ValidateAddress(address);
    // Only an explicit Yes from the session counts; any other Accepted value returns false.
    return checked && session.AcceptNode(*checked) == FilesSession::Accepted::Yes;
}

}  // namespace orv::asked
