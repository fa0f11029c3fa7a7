// Statements of the IBPP layer: one prepared engine statement, its input and output message buffers
// (fields addressed through the offsets the metadata gives), an optional named cursor.
#include "platform/Ibpp.h"
#include "platform/IbppEngine.h"

#include <ibase.h>

#include <cctype>
#include <cmath>
#include <cstring>

namespace IBPP {

using detail::Guard;
using detail::Status;
using detail::ThrowLogic;

// One column or parameter as the engine's message metadata lays it out. The offset and nullOffset
// values are byte positions in m_inBuffer or m_outBuffer, the second one pointing at a short that
// tells whether the value is null. A negative scale counts decimal places: a NUMERIC(9,2) has
// scale -2 and holds 12.75 as the integer 1275.
struct IStatement::Field {
    unsigned type;
    int scale;
    unsigned length;
    unsigned offset;
    unsigned nullOffset;
};

namespace {

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char gives for bytes above 127 where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Turns a scale into a factor: Pow10(2) runs the loop twice and gives 100. Zero or a negative n
// skips the loop and gives 1, so callers passing -scale leave unscaled values unchanged. The
// largest power an int64_t can hold is 10 to the 18th.
int64_t Pow10(int n)
{
    int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

// Nothing is prepared here and neither handle is checked; Prepare, ExecuteImmediate and
// OpenOrExecute test what they need when they run.
IStatement::IStatement(Database db, Transaction tr) : m_db(std::move(db)), m_tr(std::move(tr)) {}

// Engine errors raised while closing or freeing are swallowed by ReleaseQuietly, so they do not
// leave the destructor.
IStatement::~IStatement()
{
    ReleaseStatement();
}

// Brings the object back to the state without a statement, and does nothing harmful when there is
// none. The cursor goes first because it was opened from the statement. The field lists are
// emptied too, so the index checks in ColumnSize and ColumnAlias reject every column until the
// next Prepare.
void IStatement::ReleaseStatement()
{
    Close();
    detail::ReleaseQuietly(m_statement, [](Firebird::IStatement* s) { s->free(Status()); });
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    if (m_outMeta) {
        m_outMeta->release();
        m_outMeta = nullptr;
    }
    m_inFields.clear();
    m_outFields.clear();
    m_columnNames.clear();
    m_paramSet.clear();
    m_rowValid = false;
}

void IStatement::Prepare(const std::string& sql)
{
    if (!m_db || !m_db->Connected())
        ThrowLogic("Statement::Prepare", "Database is not connected.");
    if (!m_tr || !m_tr->Started())
        ThrowLogic("Statement::Prepare", "Transaction is not started.");
    // The old statement is dropped before the new one is compiled, so a failed Prepare does not
    // leave the previous statement usable. Whatever was obtained before a failure stays in the
    // members and is released by the next Prepare or by the destructor.
    ReleaseStatement();
    m_sql = sql;
    Guard("Statement::Prepare", [&] {
        auto* st = Status();
        m_statement = m_db->Handle()->prepare(st, m_tr->Handle(), 0, sql.c_str(), SQL_DIALECT_V6,
                                              Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        m_type = m_statement->getType(st);
        m_inMeta = m_statement->getInputMetadata(st);
        m_outMeta = m_statement->getOutputMetadata(st);
        // Reads the layout of one message and sizes its buffer to match. It serves both
        // directions, so the setters and getters can address values purely by the offsets stored
        // in Field.
        auto describe = [&](Firebird::IMessageMetadata* meta, std::vector<Field>& fields,
                            std::vector<unsigned char>& buffer) {
            unsigned count = meta->getCount(st);
            fields.resize(count);
            for (unsigned i = 0; i < count; ++i) {
                // The low bit of an SQL_ type code only marks nullability. Clearing it turns 497
                // into 496, SQL_LONG, so the type comparisons in the setters and getters need just
                // one constant per type.
                fields[i] = Field{meta->getType(st, i) & ~1u, meta->getScale(st, i), meta->getLength(st, i),
                                  meta->getOffset(st, i), meta->getNullOffset(st, i)};
            }
            buffer.assign(meta->getMessageLength(st), 0);
        };
        describe(m_inMeta, m_inFields, m_inBuffer);
        describe(m_outMeta, m_outFields, m_outBuffer);
        // Each parameter starts as not supplied; ParamData flips its entry. The entries are not
        // reset by an execution, so a statement run again reuses the values still in m_inBuffer
        // unless they are set anew.
        m_paramSet.assign(m_inFields.size(), false);
        m_columnNames.resize(m_outFields.size());
        for (unsigned i = 0; i < m_outFields.size(); ++i) {
            const char* alias = m_outMeta->getAlias(st, i);
            const char* field = m_outMeta->getField(st, i);
            // The alias wins over the field name, and a column with neither gets an empty name.
            // Storing upper case here lets ColumnNum compare without regard to case.
            m_columnNames[i] = Upper(alias && *alias ? alias : (field ? field : ""));
        }
    });
}

void IStatement::OpenOrExecute(const char* origin)
{
    if (!m_statement)
        ThrowLogic(origin, "No statement has been prepared.");
    if (!m_tr || !m_tr->Started())
        ThrowLogic(origin, "Transaction is not started.");
    // Refuses to send a message with a parameter nobody has set, since its bytes would be just the
    // zeros from Prepare. A statement without parameters passes, as the list is empty.
    for (size_t i = 0; i < m_paramSet.size(); ++i)
        if (!m_paramSet[i])
            ThrowLogic(origin, "All parameters must be specified.");
    // Ends a result set left from an earlier run of the same statement before it is started again,
    // and invalidates the old row.
    Close();
    Guard(origin, [&] {
        auto* st = Status();
        // A SELECT only opens a cursor here: no row is in m_outBuffer until Fetch succeeds. Other
        // statements run to completion at once and write their output, if they have one, straight
        // into m_outBuffer.
        if (m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd) {
            // The name has to be given before the cursor is opened, so that positioned updates and
            // deletes can refer to it.
            if (!m_cursorName.empty())
                m_statement->setCursorName(st, m_cursorName.c_str());
            m_cursor = m_statement->openCursor(st, m_tr->Handle(), m_inMeta, m_inBuffer.data(), m_outMeta, 0);
        } else {
            m_statement->execute(st, m_tr->Handle(), m_inMeta, m_inBuffer.data(), m_outMeta, m_outBuffer.data());
            m_rowValid = !m_outFields.empty(); // EXECUTE PROCEDURE / RETURNING fill the output row
        }
    });
}

// An empty text runs the statement prepared earlier again, with the parameters now in the buffer.
void IStatement::Execute(const std::string& sql)
{
    if (!sql.empty())
        Prepare(sql);
    // Drops a name left by an earlier CursorExecute, so this run does not ask for a named cursor.
    m_cursorName.clear();
    OpenOrExecute("Statement::Execute");
}

void IStatement::CursorExecute(const std::string& cursor, const std::string& sql)
{
    if (!sql.empty())
        Prepare(sql);
    // Without a prepared statement this test is passed over, and OpenOrExecute reports the missing
    // statement instead.
    if (m_statement && m_type != isc_info_sql_stmt_select && m_type != isc_info_sql_stmt_select_for_upd)
        ThrowLogic("Statement::CursorExecute", "Only a SELECT can be executed as a cursor.");
    m_cursorName = cursor;
    OpenOrExecute("Statement::CursorExecute");
}

// Runs a text once without keeping a prepared statement. The one held before is released, so a
// later Execute with an empty text throws until Prepare has been called again. The null arguments
// mean that neither input parameters nor an output row are exchanged.
void IStatement::ExecuteImmediate(const std::string& sql)
{
    if (!m_db || !m_db->Connected())
        ThrowLogic("Statement::ExecuteImmediate", "Database is not connected.");
    if (!m_tr || !m_tr->Started())
        ThrowLogic("Statement::ExecuteImmediate", "Transaction is not started.");
    ReleaseStatement();
    m_sql = sql;
    Guard("Statement::ExecuteImmediate", [&] {
        m_db->Handle()->execute(Status(), m_tr->Handle(), 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr,
                                nullptr, nullptr);
    });
}

// Moves to the next row, overwriting m_outBuffer in place. The row counts as invalid until the
// engine reports success, so a getter called after a failed fetch throws instead of reading stale
// data.
bool IStatement::Fetch()
{
    m_rowValid = false;
    if (!m_cursor)
        ThrowLogic("Statement::Fetch", "No cursor is open.");
    int rc = Guard("Statement::Fetch", [&] { return m_cursor->fetchNext(Status(), m_outBuffer.data()); });
    if (rc == Firebird::IStatus::RESULT_OK) {
        m_rowValid = true;
        return true;
    }
    // At the end of the data the cursor is closed at once. One more Fetch after a false result
    // therefore throws "No cursor is open." rather than returning false again.
    Close();
    return false;
}

// Ends the cursor but keeps the statement and its parameters, so it can be executed again. Calling
// it with no cursor open only clears the row flag.
void IStatement::Close()
{
    m_rowValid = false;
    detail::ReleaseQuietly(m_cursor, [](Firebird::IResultSet* r) { r->close(Status()); });
}

// An open cursor belongs to the transaction it was opened in, so it is closed before the handle
// changes. The prepared statement stays and runs in the new transaction at the next execution.
void IStatement::SetTransaction(Transaction tr)
{
    Close();
    m_tr = std::move(tr);
}

// Columns count from 1, the vector from 0. With no statement prepared the vector is empty, so any
// index is refused.
int IStatement::ColumnSize(int column) const
{
    if (column < 1 || column > static_cast<int>(m_outFields.size()))
        ThrowLogic("Statement::ColumnSize", "Variable index out of range.");
    return static_cast<int>(m_outFields[column - 1].length);
}

int IStatement::Parameters() const
{
    if (!m_statement)
        ThrowLogic("Statement::Parameters", "No statement has been prepared.");
    return static_cast<int>(m_inFields.size());
}

int IStatement::Columns() const
{
    if (!m_statement)
        ThrowLogic("Statement::Columns", "No statement has been prepared.");
    return static_cast<int>(m_outFields.size());
}

std::string IStatement::ColumnAlias(int column) const
{
    if (column < 1 || column > static_cast<int>(m_columnNames.size()))
        ThrowLogic("Statement::ColumnAlias", "Variable index out of range.");
    return m_columnNames[column - 1];
}

// Returns the 1-based position for use with the getters. If several columns share a name, the
// first one is returned; an unknown name throws instead of giving a special value.
int IStatement::ColumnNum(const std::string& name) const
{
    if (!m_statement)
        ThrowLogic("Statement::ColumnNum", "No statement has been prepared.");
    std::string upper = Upper(name);
    for (size_t i = 0; i < m_columnNames.size(); ++i)
        if (m_columnNames[i] == upper)
            return static_cast<int>(i + 1);
    throw LogicException("Statement::ColumnNum", "Could not find matching column: " + name);
}

// Asks the engine for the record counts of the last run and adds up the inserted, updated and
// deleted rows.
int IStatement::AffectedRows()
{
    if (!m_statement)
        ThrowLogic("Statement::AffectedRows", "No statement has been prepared.");
    const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    unsigned char buffer[64] = {};
    Guard("Statement::AffectedRows", [&] { m_statement->getInfo(Status(), sizeof items, items, sizeof buffer, buffer); });
    int total = 0;
    if (buffer[0] != isc_info_sql_records)
        return 0;
    // The answer opens with one item byte and a two-byte length, which the 3 skips. After it come
    // the single counters, each as an item byte, a two-byte length and the value, closed by
    // isc_info_end.
    const unsigned char* p = buffer + 3;
    const unsigned char* end = buffer + sizeof buffer;
    while (p < end && *p != isc_info_end) {
        unsigned char item = *p++;
        // Lengths and values are stored low byte first. The length bytes 4, 0 give 4; the value
        // bytes 2, 1, 0, 0 then give 2 + 256 = 258.
        int len = p[0] | (p[1] << 8);
        p += 2;
        int value = 0;
        for (int i = 0; i < len && i < 4; ++i)
            value |= p[i] << (8 * i);
        p += len;
        // The same answer also carries a count of selected rows, which is left out because reading
        // a row does not affect it.
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            total += value;
    }
    return total;
}

// ---- parameters -----------------------------------------------------------------------------

unsigned char* IStatement::ParamData(int param, const char* origin, unsigned& type, int& scale, unsigned& length)
{
    // Shared entry of the setters: checks the 1-based index, hands back the column's description,
    // clears the null indicator and returns the place in m_inBuffer where the value goes. The
    // pointer is valid until the next Prepare resizes the buffer.
    if (!m_statement)
        ThrowLogic(origin, "No statement has been prepared.");
    if (m_inFields.empty())
        ThrowLogic(origin, "The statement does not take parameters.");
    if (param < 1 || param > static_cast<int>(m_inFields.size()))
        ThrowLogic(origin, "Variable index out of range.");
    const Field& f = m_inFields[param - 1];
    type = f.type;
    scale = f.scale;
    length = f.length;
    *reinterpret_cast<short*>(&m_inBuffer[f.nullOffset]) = 0;
    // OpenOrExecute runs the statement only once every entry here is true.
    m_paramSet[param - 1] = true;
    return &m_inBuffer[f.offset];
}

void IStatement::SetNull(int param)
{
    unsigned type, length;
    int scale;
    // ParamData checks the index and counts the parameter as supplied, but it also marks it as not
    // null. The -1, the engine's mark for null, must therefore be written after this call.
    ParamData(param, "Statement::SetNull", type, scale, length);
    *reinterpret_cast<short*>(&m_inBuffer[m_inFields[param - 1].nullOffset]) = -1;
}

// Takes a whole number as the user means it and converts it to the units of an exact numeric
// column. For scale -2 the value 5 becomes 500, stored for 5.00. Floating-point columns have no
// such units and get the value unchanged.
void IStatement::SetInteger(int param, int64_t value, const char* origin)
{
    unsigned type, length;
    int scale;
    ParamData(param, origin, type, scale, length);
    if ((type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64) && scale < 0)
        value *= Pow10(-scale);
    StoreInteger(param, value, origin);
}

// Expects a value already in the column's units and an index already checked by ParamData. The
// range test thus applies to the scaled number: 400 for a SMALLINT-based column of scale -2
// arrives as 40000, exceeds 32767 and throws.
void IStatement::StoreInteger(int param, int64_t value, const char* origin)
{
    const Field& f = m_inFields[param - 1];
    const unsigned type = f.type;
    unsigned char* data = &m_inBuffer[f.offset];
    switch (type) {
    case SQL_SHORT:
        if (value < INT16_MIN || value > INT16_MAX)
            ThrowLogic(origin, "Out of range numeric conversion.");
        *reinterpret_cast<int16_t*>(data) = static_cast<int16_t>(value);
        break;
    case SQL_LONG:
        if (value < INT32_MIN || value > INT32_MAX)
            ThrowLogic(origin, "Out of range numeric conversion.");
        *reinterpret_cast<int32_t*>(data) = static_cast<int32_t>(value);
        break;
    case SQL_INT64: *reinterpret_cast<int64_t*>(data) = value; break;
    case SQL_DOUBLE: *reinterpret_cast<double*>(data) = static_cast<double>(value); break;
    case SQL_FLOAT: *reinterpret_cast<float*>(data) = static_cast<float>(value); break;
    case SQL_BOOLEAN: *data = value != 0; break;
    default: ThrowLogic(origin, "Incompatible types.");
    }
}

// The integer and bool setters widen to int64_t and share one path, so the column's type, not the
// argument's, decides the range check.
void IStatement::Set(int param, bool value) { SetInteger(param, value ? 1 : 0, "Statement::Set[bool]"); }
void IStatement::Set(int param, int16_t value) { SetInteger(param, value, "Statement::Set[int16_t]"); }
void IStatement::Set(int param, int32_t value) { SetInteger(param, value, "Statement::Set[int32_t]"); }
void IStatement::Set(int param, int64_t value) { SetInteger(param, value, "Statement::Set[int64_t]"); }

void IStatement::Set(int param, double value)
{
    unsigned type, length;
    int scale;
    unsigned char* data = ParamData(param, "Statement::Set[double]", type, scale, length);
    // Floating-point columns take the value directly. For exact numerics 1.5 with scale -2 is
    // multiplied by 100 and stored as 150; llround rounds halves away from zero. Text, date and
    // blob columns end in StoreInteger's default branch and throw.
    if (type == SQL_DOUBLE)
        *reinterpret_cast<double*>(data) = value;
    else if (type == SQL_FLOAT)
        *reinterpret_cast<float*>(data) = static_cast<float>(value);
    else // exact numerics: the value in units of the column's scale
        StoreInteger(param, std::llround(value * static_cast<double>(Pow10(-scale))), "Statement::Set[double]");
}

void IStatement::Set(int param, std::string_view value)
{
    const char* origin = "Statement::Set[string]";
    unsigned type, length;
    int scale;
    unsigned char* data = ParamData(param, origin, type, scale, length);
    if (type != SQL_TEXT && type != SQL_VARYING)
        ThrowLogic(origin, "Incompatible types.");
    // The padding below subtracts the fitted size from length, so FitText must return no more than
    // length bytes.
    std::string fitted = FitText(value, length);
    // A CHAR has no length of its own and is filled up with blanks: "abc" in five bytes is
    // followed by two of them. A VARCHAR starts with a two-byte length, here 3, and its text
    // begins at offset 2.
    if (type == SQL_TEXT) {
        std::memcpy(data, fitted.data(), fitted.size());
        std::memset(data + fitted.size(), ' ', length - fitted.size());
    } else {
        *reinterpret_cast<uint16_t*>(data) = static_cast<uint16_t>(fitted.size());
        std::memcpy(data + 2, fitted.data(), fitted.size());
    }
}

void IStatement::Set(int param, const CTime& value)
{
    const char* origin = "Statement::Set[CTime]";
    unsigned type, length;
    int scale;
    unsigned char* data = ParamData(param, origin, type, scale, length);
    std::tm tm{};
    if (!value.GetLocalTm(tm))
        ThrowLogic(origin, "The time cannot be converted.");
    auto* util = detail::Util();
    // A std::tm counts years from 1900 and months from 0, so 5 March 2024 is held as 124, 2, 5 and
    // goes to the engine as 2024, 3, 5. The fraction of a second is set to 0.
    ISC_DATE date = util->encodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    ISC_TIME time = util->encodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
    // A DATE column keeps only the day and a TIME column only the time of day; the other half is
    // dropped.
    if (type == SQL_TIMESTAMP) {
        auto* ts = reinterpret_cast<ISC_TIMESTAMP*>(data);
        ts->timestamp_date = date;
        ts->timestamp_time = time;
    } else if (type == SQL_TYPE_DATE) {
        *reinterpret_cast<ISC_DATE*>(data) = date;
    } else if (type == SQL_TYPE_TIME) {
        *reinterpret_cast<ISC_TIME*>(data) = time;
    } else {
        ThrowLogic(origin, "Incompatible types.");
    }
}

void IStatement::Set(int param, const Blob& value)
{
    const char* origin = "Statement::Set[Blob]";
    // Tested before ParamData, so a blob without an id leaves the parameter as it was.
    if (!value || !value->HasId())
        ThrowLogic(origin, "The blob has not been created.");
    unsigned type, length;
    int scale;
    unsigned char* data = ParamData(param, origin, type, scale, length);
    if (type != SQL_BLOB)
        ThrowLogic(origin, "Incompatible types.");
    // Only the eight-byte id goes into the message; the blob's content is not copied here.
    std::memcpy(data, value->Id(), sizeof(ISC_QUAD));
}

// ---- columns --------------------------------------------------------------------------------

const unsigned char* IStatement::ColumnData(int column, const char* origin, unsigned& type, int& scale,
                                            unsigned& length, bool& isNull) const
{
    if (!m_statement)
        ThrowLogic(origin, "No statement has been prepared.");
    if (column < 1 || column > static_cast<int>(m_outFields.size()))
        ThrowLogic(origin, "Variable index out of range.");
    // Getters work only after a successful Fetch or after an execution that filled the output row.
    // The pointer returned below leads into m_outBuffer, so the next Fetch changes what it points
    // to.
    if (!m_rowValid)
        ThrowLogic(origin, "The row is not initialized.");
    const Field& f = m_outFields[column - 1];
    type = f.type;
    scale = f.scale;
    length = f.length;
    isNull = *reinterpret_cast<const short*>(&m_outBuffer[f.nullOffset]) != 0;
    return &m_outBuffer[f.offset];
}

bool IStatement::IsNull(int column) const
{
    unsigned type, length;
    int scale;
    bool isNull;
    ColumnData(column, "Statement::IsNull", type, scale, length, isNull);
    return isNull;
}

// Like the public getters, returns true when the column is null, and then leaves value untouched.
// Callers must look at the result before using the value.
bool IStatement::GetInteger(int column, int64_t& value, const char* origin) const
{
    unsigned type, length;
    int scale;
    bool isNull;
    const unsigned char* data = ColumnData(column, origin, type, scale, length, isNull);
    if (isNull)
        return true;
    switch (type) {
    case SQL_SHORT: value = *reinterpret_cast<const int16_t*>(data); break;
    case SQL_LONG: value = *reinterpret_cast<const int32_t*>(data); break;
    case SQL_INT64: value = *reinterpret_cast<const int64_t*>(data); break;
    // Floating-point values are rounded and returned at once, since the division by scale below is
    // meant for exact numerics only.
    case SQL_DOUBLE: value = std::llround(*reinterpret_cast<const double*>(data)); return false;
    case SQL_FLOAT: value = std::llround(*reinterpret_cast<const float*>(data)); return false;
    case SQL_BOOLEAN: value = *data ? 1 : 0; return false;
    default: ThrowLogic(origin, "Incompatible types.");
    }
    // Converts back from the column's units by integer division, which cuts toward zero: 1275 with
    // scale -2 gives 12, and -1275 gives -12. A DOUBLE holding 12.75 gives 13 instead.
    if (scale < 0)
        value /= Pow10(-scale);
    return false;
}

bool IStatement::Get(int column, bool& value) const
{
    int64_t v = 0;
    bool isNull = GetInteger(column, v, "Statement::Get[bool]");
    // The local v keeps its 0 for a null column, so the caller's variable is written only when
    // there is a real value.
    if (!isNull)
        value = v != 0;
    return isNull;
}

bool IStatement::Get(int column, int16_t& value) const
{
    int64_t v = 0;
    bool isNull = GetInteger(column, v, "Statement::Get[int16_t]");
    if (!isNull)
        value = static_cast<int16_t>(v);
    return isNull;
}

bool IStatement::Get(int column, int32_t& value) const
{
    int64_t v = 0;
    bool isNull = GetInteger(column, v, "Statement::Get[int32_t]");
    if (!isNull)
        value = static_cast<int32_t>(v);
    return isNull;
}

bool IStatement::Get(int column, int64_t& value) const
{
    return GetInteger(column, value, "Statement::Get[int64_t]");
}

bool IStatement::Get(int column, double& value) const
{
    const char* origin = "Statement::Get[double]";
    unsigned type, length;
    int scale;
    bool isNull;
    const unsigned char* data = ColumnData(column, origin, type, scale, length, isNull);
    if (isNull)
        return true;
    if (type == SQL_DOUBLE) {
        value = *reinterpret_cast<const double*>(data);
    } else if (type == SQL_FLOAT) {
        value = *reinterpret_cast<const float*>(data);
    } else {
        int64_t v = 0;
        unsigned t = type;
        if (t != SQL_SHORT && t != SQL_LONG && t != SQL_INT64)
            ThrowLogic(origin, "Incompatible types.");
        v = t == SQL_SHORT ? *reinterpret_cast<const int16_t*>(data)
            : t == SQL_LONG ? *reinterpret_cast<const int32_t*>(data)
                            : *reinterpret_cast<const int64_t*>(data);
        // Dividing as doubles keeps the decimals that GetInteger cuts off: 1275 with scale -2
        // gives 12.75.
        value = static_cast<double>(v) / static_cast<double>(Pow10(-scale));
    }
    return false;
}

bool IStatement::Get(int column, std::string& value) const
{
    const char* origin = "Statement::Get[string]";
    unsigned type, length;
    int scale;
    bool isNull;
    const unsigned char* data = ColumnData(column, origin, type, scale, length, isNull);
    // The type is tested before null, so reading a column of the wrong type throws on every row,
    // not just on rows that hold a value.
    if (type != SQL_TEXT && type != SQL_VARYING)
        ThrowLogic(origin, "Incompatible types.");
    if (isNull)
        return true;
    // A CHAR comes back at its full length with the padding blanks included. A VARCHAR's size is
    // read from its two-byte prefix, so it has just the bytes that were stored.
    if (type == SQL_TEXT)
        value.assign(reinterpret_cast<const char*>(data), length);
    else
        value.assign(reinterpret_cast<const char*>(data) + 2, *reinterpret_cast<const uint16_t*>(data));
    return false;
}

bool IStatement::Get(int column, CTime& value) const
{
    const char* origin = "Statement::Get[CTime]";
    unsigned type, length;
    int scale;
    bool isNull;
    const unsigned char* data = ColumnData(column, origin, type, scale, length, isNull);
    if (type != SQL_TIMESTAMP && type != SQL_TYPE_DATE)
        ThrowLogic(origin, "Incompatible types.");
    // Unlike the number and string getters, this one overwrites the caller's value on null, with a
    // default CTime.
    if (isNull) {
        value = CTime();
        return true;
    }
    ISC_DATE date;
    // A DATE column has no time part, so the zero stands and decodes to midnight.
    ISC_TIME time = 0;
    if (type == SQL_TIMESTAMP) {
        date = reinterpret_cast<const ISC_TIMESTAMP*>(data)->timestamp_date;
        time = reinterpret_cast<const ISC_TIMESTAMP*>(data)->timestamp_time;
    } else {
        date = *reinterpret_cast<const ISC_DATE*>(data);
    }
    unsigned year, month, day, hours, minutes, seconds, fractions;
    auto* util = detail::Util();
    util->decodeDate(date, &year, &month, &day);
    util->decodeTime(time, &hours, &minutes, &seconds, &fractions);
    // Years before 1900 are not converted: the caller gets a default CTime, while the result still
    // says that the column is not null.
    if (year < 1900)
        value = CTime();
    else
        value = CTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                      static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds));
    return false;
}

bool IStatement::Get(int column, Blob& value) const
{
    const char* origin = "Statement::Get[Blob]";
    unsigned type, length;
    int scale;
    bool isNull;
    const unsigned char* data = ColumnData(column, origin, type, scale, length, isNull);
    if (type != SQL_BLOB)
        ThrowLogic(origin, "Incompatible types.");
    if (isNull)
        return true;
    // A blob object passed in is reused and merely pointed at the new id. An empty handle gets a
    // new object tied to this statement's database and transaction.
    if (!value)
        value = BlobFactory(m_db, m_tr);
    value->SetId(data);
    return false;
}

} // namespace IBPP
