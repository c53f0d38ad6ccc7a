/*
 * Hands the plugin's host a ledger provider configured from the environment.
 */
#include "LedgerPlugin.h"

#include "LedgerProvider.h"

namespace ledger {

std::shared_ptr<com::ComponentProvider> LedgerPlugin::provider() {
    return std::make_shared<LedgerProvider>(Settings::fromEnvironment());
}

} // namespace ledger
