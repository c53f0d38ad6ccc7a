#pragma once

#include "Authenticator.h"
#include "Database.h"
#include "Money.h"
#include "ReceiptInput.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace ledger {

struct PostingOptions {
    bool exportReceipts = false; // queue every receipt entered for the central system
    bool onAccount = false;      // lines may add up to less than the receipt; the rest is credit
};

// What became of one receipt of a batch.
struct ReceiptOutcome {
    qint64 id = 0;
    bool entered = false;
    QString number; // "0001-00000042" when entered
    QString message;
};

// Checks and posts the receipts of a batch into the ledger of the session's company.
//
// Each receipt is checked on its own against the ledger as the receipts before it left it; one
// that fails is rejected and leaves nothing behind, the others are posted with the company's
// next numbers. The batch runs in one write transaction that holds the write lock throughout,
// so numbers are unique and without gaps across processes, and a failure of the database part
// way raises com::ComError and posts nothing at all: an operator who sees an error can enter
// the same batch again without posting any receipt twice.
class ReceiptPoster {
public:
    ReceiptPoster(Database& database, const OpenSession& session);

    // `beforeCommit` sees the outcomes while the batch can still be undone: what it raises rolls
    // the batch back.
    std::vector<ReceiptOutcome>
    post(const ReceiptInput& input, const PostingOptions& options,
         const std::function<void(const std::vector<ReceiptOutcome>&)>& beforeCommit = {});

private:
    struct PlannedLine {
        qint64 lineNo;
        qint64 invoiceId;
        Money amount;
    };
    struct Plan {
        qint64 customerId = 0;
        Money credit = 0;
        std::vector<PlannedLine> lines;
    };

    // The reason to reject the receipt, or nothing when it can be posted as `plan`.
    std::optional<QString> check(const ReceiptInput& input, const ReceiptInput::Header& header,
                                 const PostingOptions& options, Plan& plan);
    std::optional<QString> checkLines(const ReceiptInput& input, const ReceiptInput::Header& header,
                                      Money amount, const PostingOptions& options, Plan& plan);
    std::optional<QString> checkFunds(const ReceiptInput& input, qint64 id, Money amount);
    std::optional<qint64> customerId(const QString& code);
    void write(const ReceiptInput& input, const ReceiptInput::Header& header, const Plan& plan,
               const QString& number, const PostingOptions& options);
    void prepareStatements();

    // The batch's statements, prepared when it starts.
    struct Statements {
        BatchStatement* customer = nullptr;
        BatchStatement* invoice = nullptr;
        BatchStatement* receipt = nullptr;
        BatchStatement* line = nullptr;
        BatchStatement* settle = nullptr;
        BatchStatement* funds = nullptr;
        BatchStatement* fundsLine = nullptr;
        BatchStatement* credit = nullptr;
        BatchStatement* queue = nullptr;
    };

    Database& db_;
    OpenSession session_;
    QHash<QString, std::optional<qint64>> customers_;
    QString postedAt_;
    Statements statements_;
};

} // namespace ledger
