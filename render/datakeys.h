#pragma once

#include <QString>

namespace render {

// Where the value of a data key (DAFO_DATO) comes from and how it prints.
enum class KeySource {
    OrderText,      // a column of the ticket rows, as the data layer writes it
    OrderInteger,   // a column written as a decimal integer, NULL as 0
    OrderLongDate,  // FECHA in words; NULL is day zero of the calendar
    PrintingTime,   // when the ticket was gathered, long time format
    AuditDate,      // the order's latest audit row
    AuditTime,
    AuditUser,
    ItemText,      // a column of the item's row
    ItemNumber,    // a quantity: plain number format, right-aligned
    ItemCurrency,  // a price: currency format, right-aligned
};

struct DataKey {
    const char* key;
    const char* column;  // of the ticket rows; null when the value is not a column
    KeySource source;
};

// The key exactly as written (same case, nothing trimmed), or null.
const DataKey* findDataKey(const QString& key);
bool isHeaderKey(const DataKey& key);
bool isAuditKey(const DataKey& key);
bool isNumberKey(const DataKey& key);

}  // namespace render
