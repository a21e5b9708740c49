/*
 * Loads the rows of one statement on the company database into memory and serves them by column
 * name from a cursor. open() calls fetch(), which runs the statement (directly, or prepared with
 * bound parameters), reads the column list through a process-wide cache keyed by attachment and
 * statement shape, and copies every row before finishing the query. Detail sets are filled by
 * fetchDetails() after the master's rows exist: one fetch per master row, kept per row, and
 * showDetailRows() swaps the matching list into each detail after every cursor move. Typed readers
 * convert the current row's QVariant into printed text, integers, fixed point, bytes or dates.
 */
#include "dataset.h"

#include <QDataStream>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "errors.h"
#include "regional.h"
#include "sqlconnection.h"

namespace data {
namespace {

// Firebird's type code of CHAR(n) columns (SQL_TEXT); the driver pads them.
constexpr int kSqlText = 452;
// The driver connects as UTF8, so a CHAR(n) column is 4·n bytes wide.
constexpr int kBytesPerChar = 4;

// The integer metatypes the driver can hand back; text(), optionalInteger() and decimal() take
// such a value as a 64-bit integer instead of parsing text.
bool isIntegerType(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// Decimal columns arrive as doubles or floats; text() and decimal() turn them into Fixed4.
bool isDecimalType(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Names are upper-cased so that the first, exact pass of columnIndex finds them. Only CHAR columns
// get a charLength; every other type keeps 0, which text() reads as "do not cut". Example: a
// CHAR(10) column that the driver reports as 40 bytes gets charLength 10.
QList<DataSet::Column> columnsOf(const QSqlRecord& record) {
    QList<DataSet::Column> columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        DataSet::Column column;
        column.name = field.name().toUpper();
        // The type code carries the column's nullability in its lowest bit.
        if ((field.typeID() & ~1) == kSqlText)
            column.charLength = int(field.length()) / kBytesPerChar;
        columns.append(column);
    }
    return columns;
}

// QSqlQuery::record() costs the QIBASE driver one system-table query per
// decimal column, so a statement's column list is read once per shape: the
// statement with its numbers blanked out, on one attachment of one database.
// Only rows differ between orders, not columns. Quoted texts stay as they
// are: in a select list their length is the length of a CHAR column.
QString statementShape(const QString& statement) {
    // A match is either a quoted text, with doubled quotes inside it, or a number that does not
    // follow an identifier character, optionally negative and with a fraction. Quoted texts are
    // matched so that digits inside them are not replaced. Example: SELECT 'A1' FROM T WHERE ID =
    // 42 AND C2 = -5 becomes SELECT 'A1' FROM T WHERE ID = ? AND C2 = ?, because the 2 of C2
    // follows a letter.
    static const QRegularExpression literal(
        QStringLiteral("'(?:[^']|'')*'|(?<![A-Za-z0-9_$])-?[0-9]+(?:\\.[0-9]+)?"));
    QString shape;
    qsizetype copied = 0;
    for (auto it = literal.globalMatch(statement); it.hasNext();) {
        const auto match = it.next();
        // `copied` is not advanced, so the quoted text is copied unchanged together with the next
        // gap.
        if (statement.at(match.capturedStart()) == u'\'') continue;
        shape += QStringView(statement).mid(copied, match.capturedStart() - copied);
        shape += u'?';
        copied = match.capturedEnd();
    }
    // Copies the tail after the last replaced number, including any quoted texts in it.
    shape += QStringView(statement).mid(copied);
    return shape;
}

// Maps attachment key plus statement shape to the column list read for it. All DataSet objects
// share it through columnCache().
class ColumnCache {
public:
    // The returned pointer points into the hash and is valid only until the next insert, which may
    // clear the hash or rehash it. columnsFor copies the list at once.
    const QList<DataSet::Column>* find(const QString& key) const {
        const auto it = columns_.constFind(key);
        return it == columns_.cend() ? nullptr : &it.value();
    }
    void insert(const QString& key, const QList<DataSet::Column>& columns) {
        // A handful of shapes in practice; the bound only guards odd callers.
        if (columns_.size() >= kMaxShapes) columns_.clear();
        columns_.insert(key, columns);
    }

private:
    // When this many shapes are stored, the whole cache is emptied rather than one entry. Later
    // statements then read their column lists again.
    static constexpr qsizetype kMaxShapes = 256;
    QHash<QString, QList<DataSet::Column>> columns_;
};

// One cache for the whole process, created on the first call.
ColumnCache& columnCache() {
    static ColumnCache cache;
    return cache;
}

// A new attachment gets a new handle, so a reconnection (or another company's
// database) never sees the column lists of the previous one.
QString attachmentKey(const QSqlDatabase& database) {
    // A database without a driver gives a null handle, which becomes 0. The three parts are joined
    // by newlines.
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    return database.connectionName() + u'\n' + database.databaseName() + u'\n' +
           QString::number(handle.toULongLong());
}

// Only the first statement of each shape on an attachment pays for record(); later ones copy the
// cached list. This relies on rows being read by position, so a shape must always yield the same
// column order.
QList<DataSet::Column> columnsFor(const QString& statement, const QSqlQuery& query,
                                  const QSqlDatabase& database) {
    const QString key = attachmentKey(database) + u'\n' + statementShape(statement);
    if (const auto* known = columnCache().find(key)) return *known;
    const QList<DataSet::Column> columns = columnsOf(query.record());
    columnCache().insert(key, columns);
    return columns;
}

// Returns the :NAME placeholders in order of appearance, upper-cased so they match column names. A
// name used twice appears twice and later sets the same map key twice.
QStringList placeholdersOf(const QString& statement) {
    static const QRegularExpression placeholder(QStringLiteral(":([A-Za-z_][A-Za-z0-9_$]*)"));
    QStringList names;
    for (auto it = placeholder.globalMatch(statement); it.hasNext();)
        names.append(it.next().captured(1).toUpper());
    return names;
}

}  // namespace

// One nested set: the detail DataSet it feeds (not owned), the statement, the columns of the
// latest fetch, and one row list per master row in master order. This lets the master's cursor
// index rowsPerMasterRow directly.
struct DataSet::Detail {
    DataSet* set = nullptr;
    QString statement;
    QList<Column> columns;
    QList<QList<Row>> rowsPerMasterRow;
};

// A statement-backed set is closed until open(). It reaches the database only through the
// connection it keeps by pointer.
DataSet::DataSet(QString name, SqlConnection& connection)
    : name_(std::move(name)), connection_(&connection) {}

// With no connection and open_ already true, open() returns at once, and anything that needs to
// run SQL throws through connection().
DataSet::DataSet(QString name, QList<Column> columns, QList<Row> rows)
    : name_(std::move(name)),
      connection_(nullptr),
      open_(true),
      columns_(std::move(columns)),
      rows_(std::move(rows)) {}

DataSet::~DataSet() = default;
// Copying is deleted because details_ owns its entries through unique_ptr; a move transfers them.
DataSet::DataSet(DataSet&&) noexcept = default;
DataSet& DataSet::operator=(DataSet&&) noexcept = default;

// The copy gets name, columns, rows and cursor, but not the connection, the command text or the
// details. It therefore cannot run a statement or drive detail sets.
DataSet DataSet::storedCopy() const {
    DataSet copy(name_, columns_, rows_);
    copy.cursor_ = cursor_;
    return copy;
}

// With the cursor past the end, the result has the columns and no rows.
DataSet DataSet::currentRowCopy() const {
    QList<Row> current;
    if (cursor_ < rows_.size()) current.append(rows_[cursor_]);
    return DataSet(name_, columns_, current);
}

// Null state is compared on its own, so a NULL and a value never count as equal even when their
// values compare equal.
bool DataSet::sameRowsAs(const DataSet& other) const {
    if (columns_ != other.columns_ || rows_.size() != other.rows_.size()) return false;
    for (qsizetype r = 0; r < rows_.size(); ++r) {
        const Row& mine = rows_[r];
        const Row& theirs = other.rows_[r];
        if (mine.size() != theirs.size()) return false;
        for (qsizetype c = 0; c < mine.size(); ++c)
            if (mine[c].isNull() != theirs[c].isNull() || mine[c] != theirs[c]) return false;
    }
    return true;
}

// Layout: name, column count as qint32, then name and charLength for each column, then the rows
// through QDataStream's QList and QVariant operators. readRows reads the same order.
void DataSet::writeRows(QDataStream& out) const {
    out << name_ << qint32(columns_.size());
    for (const Column& column : columns_)
        out << column.name << qint32(column.charLength);
    out << rows_;
}

DataSet DataSet::readRows(QDataStream& in) {
    QString name;
    qint32 count = 0;
    in >> name >> count;
    QList<Column> columns;
    // The loop stops as soon as the stream fails, so a damaged count cannot make it run long.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Column column;
        qint32 charLength = 0;
        in >> column.name >> charLength;
        column.charLength = charLength;
        columns.append(column);
    }
    QList<Row> rows;
    in >> rows;
    // The stream status is not inspected here. Whatever was read becomes an open set of stored
    // rows.
    return DataSet(name, columns, rows);
}

// Every path that runs SQL goes through here, so a stored-rows set raises DatabaseError instead of
// using a null pointer.
SqlConnection& DataSet::connection() const {
    if (!connection_)
        throw DatabaseError(
            QStringLiteral("%1: no tiene sentencia, solo filas guardadas").arg(name_));
    return *connection_;
}

// Rows are fetched into locals and only then replace columns_ and rows_, so a DatabaseError from
// fetch leaves the set closed and unchanged. Details are fetched afterwards because their
// parameters come from the master rows. An error there leaves the master already open.
void DataSet::open() {
    if (open_) return;
    QList<Column> columns;
    QList<Row> rows;
    fetch(commandText_, {}, columns, rows);
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    cursor_ = 0;
    open_ = true;
    fetchDetails();
}

// Clearing rowsPerMasterRow matters because fetchDetails appends to it. Without this, a second
// open() would shift each detail's rows.
void DataSet::close() {
    open_ = false;
    columns_.clear();
    rows_.clear();
    cursor_ = 0;
    for (auto& detail : details_) {
        detail->rowsPerMasterRow.clear();
        detail->set->close();
    }
}

// Logs the text, then runs it unprepared with no bound values and discards any result.
void DataSet::execute() {
    SqlConnection& db = connection();
    db.log().add(commandText_);
    QSqlQuery query(db.database());
    if (!query.exec(commandText_)) throw DatabaseError(query.lastError().text());
    // The driver commits a statement of its own after running it and answers
    // true even when that commit failed (the server went away in between):
    // only lastError() tells. Such a statement may or may not have taken, and
    // the transaction it left behind dies only with the connection.
    if (query.lastError().isValid()) {
        db.markLost();
        throw DatabaseError(QStringLiteral("no se pudo confirmar en la base de datos: %1")
                                .arg(commandText_.left(60)),
                            query.lastError().text());
    }
    query.finish();
}

// Overwrites `columns` and appends to `rows`. Without params the text runs as it is. With params
// it is prepared and each key is bound as :KEY; preparing stops at the first failure. Example:
// params {ORDEN: 17} binds :ORDEN to 17.
void DataSet::fetch(const QString& statement, const QVariantMap& params, QList<Column>& columns,
                    QList<Row>& rows) {
    SqlConnection& db = connection();
    db.log().add(statement);
    QSqlQuery query(db.database());
    // Forward-only, because every row is copied out once and nothing scrolls back.
    query.setForwardOnly(true);
    bool ran = false;
    if (params.isEmpty()) {
        ran = query.exec(statement);
    } else {
        ran = query.prepare(statement);
        for (auto it = params.begin(); ran && it != params.end(); ++it)
            query.bindValue(':' + it.key(), it.value());
        ran = ran && query.exec();
    }
    if (!ran) throw DatabaseError(query.lastError().text());
    // Columns are read only after exec succeeded, from the cache or from the query's record.
    columns = columnsFor(statement, query, db.database());
    const int width = int(columns.size());
    while (query.next()) {
        Row row;
        row.reserve(width);
        for (int i = 0; i < width; ++i)
            row.append(query.value(i));
        rows.append(std::move(row));
    }
    // The driver reports conversion errors at fetch time, not at exec().
    if (query.lastError().isValid()) throw DatabaseError(query.lastError().text());
    // finish() only frees the rows: the driver ends the statement's
    // transaction when the query dies, here, so no pass keeps an old snapshot.
    query.finish();
}

void DataSet::addDetail(DataSet& detail, const QString& statement) {
    auto entry = std::make_unique<Detail>();
    entry->set = &detail;
    entry->statement = statement;
    details_.push_back(std::move(entry));
}

// Runs each detail statement once per master row, so N master rows mean N fetches per detail. A
// placeholder with no column of that name is bound as a null QVariant. With no master rows nothing
// is fetched and the detail keeps its earlier columns.
void DataSet::fetchDetails() {
    for (auto& detail : details_) {
        const QStringList names = placeholdersOf(detail->statement);
        for (const Row& row : rows_) {
            QVariantMap params;
            for (const QString& name : names) {
                const int index = columnIndex(name);
                params.insert(name, index >= 0 ? row[index] : QVariant());
            }
            QList<Row> rows;
            fetch(detail->statement, params, detail->columns, rows);
            detail->rowsPerMasterRow.append(std::move(rows));
        }
    }
    showDetailRows();
}

// Gives each detail the rows of the master's current row. Past the last row, or with no master
// rows, the detail gets the columns and no rows. The detail's open state follows the master's.
void DataSet::showDetailRows() {
    for (auto& detail : details_) {
        DataSet& set = *detail->set;
        set.columns_ = detail->columns;
        set.rows_ = cursor_ < detail->rowsPerMasterRow.size() ? detail->rowsPerMasterRow[cursor_]
                                                              : QList<Row>();
        set.cursor_ = 0;
        set.open_ = open_;
    }
}

int DataSet::recordCount() const {
    return int(rows_.size());
}

void DataSet::first() {
    cursor_ = 0;
    showDetailRows();
}

void DataSet::next() {
    // The cursor stops one past the last row, where eof() is true and the detail sets are empty.
    if (cursor_ < rows_.size()) ++cursor_;
    showDetailRows();
}

void DataSet::last() {
    // An empty set puts the cursor at 0, which eof() still reports as the end.
    cursor_ = rows_.isEmpty() ? 0 : int(rows_.size()) - 1;
    showDetailRows();
}

bool DataSet::eof() const {
    return cursor_ >= rows_.size();
}

QStringList DataSet::fieldNames() const {
    QStringList names;
    for (const Column& column : columns_)
        names.append(column.name);
    return names;
}

int DataSet::columnIndex(const QString& column) const {
    // Names are stored upper case and the program asks in upper case: an
    // exact comparison finds them at a fraction of the cost of one without
    // case, which only those who ask otherwise pay.
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == column) return i;
    // Reached only when no name matches exactly; the first case-insensitive match wins.
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(column, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool DataSet::hasField(const QString& column) const {
    return columnIndex(column) >= 0;
}

// Returns a reference into rows_, valid only while rows_ is unchanged. open(), close() and a
// master's showDetailRows() all replace it.
const QVariant& DataSet::cell(const QString& column) const {
    const int index = columnIndex(column);
    if (index < 0)
        throw DatabaseError(QStringLiteral("%1: no se encontró el campo '%2'").arg(name_, column));
    if (cursor_ >= rows_.size())
        throw DatabaseError(QStringLiteral("%1: no hay un registro actual").arg(name_));
    return rows_[cursor_][index];
}

QVariant DataSet::value(const QString& column) const {
    return cell(column);
}

bool DataSet::isNull(const QString& column) const {
    return cell(column).isNull();
}

// Order of checks: NULL, integers, floating decimals, dates and times, bytes; anything else goes
// through toString(). For a CHAR column the text is cut to charLength to drop the padding.
// Example: CHAR(3) holding AB arrives padded to 12 characters and comes back as AB followed by one
// space.
QString DataSet::text(const QString& column) const {
    const QVariant& v = cell(column);
    if (v.isNull()) return QString();
    if (isIntegerType(v)) return QString::number(v.toLongLong());
    if (isDecimalType(v))
        return Fixed4::fromDouble(v.toDouble()).toString(regional::decimalSeparator());
    switch (v.typeId()) {
        case QMetaType::QDate:
            return regional::shortDate(v.toDate());
        case QMetaType::QTime:
            return regional::longTime(v.toTime());
        case QMetaType::QDateTime:
            return regional::shortDate(v.toDate()) + ' ' + regional::longTime(v.toTime());
        case QMetaType::QByteArray:
            return QString::fromUtf8(v.toByteArray());
        default:
            break;
    }
    // cell() has already thrown for an unknown column, so this index is not -1.
    const int charLength = columns_[columnIndex(column)].charLength;
    const QString textValue = v.toString();
    return charLength > 0 ? textValue.left(charLength) : textValue;
}

// Other types are parsed from text(); the whole text must be an integer. A string column holding
// 42 gives 42. One holding abc throws ConversionError naming the value and the column.
std::optional<qint64> DataSet::optionalInteger(const QString& column) const {
    const QVariant& v = cell(column);
    if (v.isNull()) return std::nullopt;
    if (isIntegerType(v)) return v.toLongLong();
    bool ok = false;
    const qint64 number = text(column).toLongLong(&ok);
    if (!ok)
        throw ConversionError(
            QStringLiteral("'%1' no es un valor entero válido (%2)").arg(text(column), column));
    return number;
}

// Only NULL becomes 0; a value that is not an integer still throws.
qint64 DataSet::integer(const QString& column) const {
    return optionalInteger(column).value_or(0);
}

// Integers are scaled to the raw fixed-point form: 3 becomes raw 3 × Fixed4::kScale. Text is
// parsed with the locale's decimal separator.
std::optional<Fixed4> DataSet::decimal(const QString& column) const {
    const QVariant& v = cell(column);
    if (v.isNull()) return std::nullopt;
    if (isDecimalType(v)) return Fixed4::fromDouble(v.toDouble());
    if (isIntegerType(v)) return Fixed4::fromRaw(v.toLongLong() * Fixed4::kScale);
    const auto parsed = Fixed4::parse(text(column), regional::decimalSeparator());
    if (!parsed)
        throw ConversionError(
            QStringLiteral("'%1' no es un valor numérico válido (%2)").arg(text(column), column));
    return parsed;
}

// NULL gives an empty array, text gives its UTF-8 bytes, and byte values come back as they are.
QByteArray DataSet::bytes(const QString& column) const {
    const QVariant& v = cell(column);
    if (v.isNull()) return QByteArray();
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

// No type check: NULL, or a value QVariant cannot convert, gives an invalid QDate rather than an
// exception.
QDate DataSet::date(const QString& column) const {
    return cell(column).toDate();
}

}  // namespace data
