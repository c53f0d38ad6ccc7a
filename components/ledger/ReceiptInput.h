#pragma once

#include "Money.h"
#include "ado/FieldValue.h"
#include "com/Variant.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace ledger {

// The rows of the four input record sets, read once and grouped by IdRecibo. Values that the
// operator may have left empty are optional; the posting rejects the receipt then.
struct ReceiptInput {
    struct Header {
        int row = 0; // 1-based, for messages
        qint64 id = 0;
        std::optional<ado::DateTime> date;
        std::optional<QString> customer;
        std::optional<Money> amount;
        std::optional<QString> remarks;
    };
    struct Line {
        int row = 0;
        qint64 id = 0;
        std::optional<qint64> lineNo;
        std::optional<QString> kind;
        std::optional<QString> number;
        std::optional<Money> amount;
    };
    struct Funds {
        int row = 0;
        qint64 id = 0;
        std::optional<QString> account;
        std::optional<Money> amount;
    };
    struct FundsLine {
        int row = 0;
        qint64 id = 0;
        std::optional<qint64> lineNo;
        std::optional<QString> kind;
        std::optional<QString> bank;
        std::optional<QString> valueNumber;
        std::optional<ado::DateTime> valueDate;
        std::optional<Money> amount;
    };

    std::vector<Header> headers;
    std::vector<Line> lines;
    std::vector<Funds> funds;
    std::vector<FundsLine> fundsLines;
    // Row positions in the vectors above, per IdRecibo, in the record sets' order.
    QHash<qint64, std::vector<int>> linesOf, fundsOf, fundsLinesOf;
    QHash<qint64, int> headerCount;

    // Reads the four record sets without moving their cursors. Raises com::ComError, naming the
    // record set and the field, when a value is none or not a record set, a field is missing,
    // an IdRecibo is empty, or a value is not of a kind that its field can hold exactly.
    static ReceiptInput read(const com::Variant& receiptHeader, const com::Variant& receiptLines,
                             const com::Variant& fundsHeader, const com::Variant& fundsLines);
};

} // namespace ledger
