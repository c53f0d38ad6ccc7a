/*
 * Keeps a mutex-guarded set of live session addresses, entered on construction and removed on
 * destruction, so that a logon object can be recognised as one of this process's own.
 */
#include "LedgerSession.h"

#include "com/Object.h"

#include <mutex>
#include <unordered_set>

namespace ledger {
namespace {

// The sessions alive in this process, by the address of their private interface.
struct LiveSessions {
    std::mutex mutex;
    std::unordered_set<const void*> addresses;
};

LiveSessions& liveSessions() {
    static LiveSessions sessions;
    return sessions;
}

} // namespace

LedgerSession::LedgerSession() {
    LiveSessions& live = liveSessions();
    std::lock_guard lock(live.mutex);
    live.addresses.insert(this);
}

LedgerSession::~LedgerSession() {
    LiveSessions& live = liveSessions();
    std::lock_guard lock(live.mutex);
    live.addresses.erase(this);
}

LedgerSession* LedgerSession::recognise(const std::shared_ptr<session::LogOn>& logOn) {
    if (!logOn)
        return nullptr;
    auto* object = dynamic_cast<com::Object*>(logOn.get());
    if (!object)
        return nullptr;
    // The untyped pointer is cast only after its address is found in the set. The result owns
    // nothing, so the caller must keep the logon object alive while using it.
    void* raw = object->queryInterface(IID);
    if (!raw)
        return nullptr;
    LiveSessions& live = liveSessions();
    std::lock_guard lock(live.mutex);
    if (!live.addresses.contains(raw))
        return nullptr;
    return static_cast<LedgerSession*>(raw);
}

} // namespace ledger
