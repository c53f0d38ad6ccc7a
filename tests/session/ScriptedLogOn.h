#pragma once

// A scripted session component for the window's session tests: every object it creates answers
// as its script says and writes what happens to it into a shared event log, so that a test can
// check the order of the calls across objects, the gate and the messages.

#include "LogOn.h"
#include "com/ComError.h"
#include "com/ComponentRegistry.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace sessiontest {

struct LogOnArguments {
    int object = 0;
    QString userName, password, companyName, clientName, messageOnEntry;
};

// What happened, in order: "create 1", "LogOnUser 1", "LogOff 1", "release 1", and whatever the
// test adds (gate runs, messages); and the arguments of every LogOnUser call. Shared with the
// objects, which may outlive the test function in another component's records.
struct EventLog {
    QStringList entries;
    QList<LogOnArguments> calls;
    void add(const QString& entry) { entries.append(entry); }
};

// How one session object answers.
struct LogOnAnswer {
    com::Boolean result = com::True;
    QString logonMessage;           // left in the logon message
    QString logOnError;             // when set, LogOnUser raises ComError with it
    QString logOnStdError;          // when set, LogOnUser raises std::runtime_error with it
    QString logOffError;            // when set, LogOff raises ComError with it
    bool logOnThrowsOther = false;  // LogOnUser throws something that is no exception class
    bool logOffThrowsOther = false; // LogOff does the same
    bool noInterface = false;       // the object does not offer LogOn at all
};

class ScriptedLogOn : public com::Object, public session::LogOn {
public:
    ScriptedLogOn(int id, LogOnAnswer answer, std::shared_ptr<EventLog> log)
        : id_(id)
        , answer_(std::move(answer))
        , log_(std::move(log)) {}
    ~ScriptedLogOn() override { log_->add(QStringLiteral("release %1").arg(id_)); }

    int id() const { return id_; }

    void* queryInterface(const char* iid) override {
        if (std::strcmp(iid, session::LogOn::IID) == 0)
            return static_cast<session::LogOn*>(this);
        return com::Object::queryInterface(iid);
    }

    com::Boolean LogOnUser(const QString& userName, const QString& password,
                           const QString& companyName, const QString& clientName,
                           QString& logonMessage) override {
        log_->add(QStringLiteral("LogOnUser %1").arg(id_));
        log_->calls.append({id_, userName, password, companyName, clientName, logonMessage});
        if (!answer_.logOnError.isEmpty())
            throw com::ComError(answer_.logOnError);
        if (!answer_.logOnStdError.isEmpty())
            throw std::runtime_error(answer_.logOnStdError.toStdString());
        if (answer_.logOnThrowsOther)
            throw 42;
        logonMessage = answer_.logonMessage;
        return answer_.result;
    }

    void LogOff() override {
        log_->add(QStringLiteral("LogOff %1").arg(id_));
        if (!answer_.logOffError.isEmpty())
            throw com::ComError(answer_.logOffError);
        if (answer_.logOffThrowsOther)
            throw 42;
    }

private:
    int id_;
    LogOnAnswer answer_;
    std::shared_ptr<EventLog> log_;
};

// An object of the session class that lacks the session interface.
class ForeignObject : public com::Object {
public:
    ForeignObject(int id, std::shared_ptr<EventLog> log)
        : id_(id)
        , log_(std::move(log)) {}
    ~ForeignObject() override { log_->add(QStringLiteral("release %1").arg(id_)); }

private:
    int id_;
    std::shared_ptr<EventLog> log_;
};

// Answers to the session component's class identifier; each created object takes the next
// answer of the script (accepting, when the script has run out).
class ScriptedLogOnProvider : public com::ComponentProvider {
public:
    explicit ScriptedLogOnProvider(std::shared_ptr<EventLog> log)
        : log_(std::move(log)) {}

    QList<LogOnAnswer> answers;

    QStringList classIds() const override { return {QString::fromLatin1(session::LogOnClassId)}; }

    std::shared_ptr<com::Object> createObject(const QString&) override {
        const int id = ++created_;
        log_->add(QStringLiteral("create %1").arg(id));
        const LogOnAnswer answer = answers.isEmpty() ? LogOnAnswer{} : answers.takeFirst();
        if (answer.noInterface)
            return std::make_shared<ForeignObject>(id, log_);
        return std::make_shared<ScriptedLogOn>(id, answer, log_);
    }

private:
    std::shared_ptr<EventLog> log_;
    int created_ = 0;
};

} // namespace sessiontest

Q_DECLARE_METATYPE(sessiontest::LogOnAnswer)
