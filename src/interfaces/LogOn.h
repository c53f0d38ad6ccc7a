#pragma once

#include "com/Boolean.h"

#include <QString>

namespace session {

// The business system's session component (class LogOn).
class LogOn {
public:
    static constexpr const char* IID = "LogOn";
    virtual ~LogOn() = default;

    // Opens a session. Returns True (-1) only when it is open; otherwise the component may leave
    // the reason in `logonMessage`. The four texts go in unaltered.
    virtual com::Boolean LogOnUser(const QString& userName, const QString& password,
                                   const QString& companyName, const QString& clientName,
                                   QString& logonMessage) = 0;
    // Ends the session of this object.
    virtual void LogOff() = 0;
};

// The class identifier under which the session component is created.
inline constexpr const char* LogOnClassId = "Kelmor_GV.LogOn";

} // namespace session
