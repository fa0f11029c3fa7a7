// One SQL statement with its parameters in a transaction of its own, for tests that put rows straight
// into the tables (ExecSql) or read them back (QueryValue, QueryColumn).
#pragma once

#include <string>
#include <vector>

#include "core/QLTDatabase.h"

namespace quillet::test {

template <class... Args>
void ExecSql(const IBPP::Database& db, const std::string& sql, const Args&... args)
{
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(sql);
    int n = 0;
    (st->Set(++n, args), ...);
    st->Execute();
    tr->Commit();
}

// The first column of the first row, or `none` when there is no row.
template <class T, class... Args>
T QueryValue(const IBPP::Database& db, const std::string& sql, T none, const Args&... args)
{
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(sql);
    int n = 0;
    (st->Set(++n, args), ...);
    st->Execute();
    T value = none;
    if (st->Fetch())
        st->Get(1, value);
    tr->Commit();
    return value;
}

// The first column of every row, in the order the query returns them.
template <class... Args>
std::vector<std::string> QueryColumn(const IBPP::Database& db, const std::string& sql, const Args&... args)
{
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(sql);
    int n = 0;
    (st->Set(++n, args), ...);
    st->Execute();
    std::vector<std::string> out;
    std::string value;
    while (st->Fetch()) {
        st->Get(1, value);
        out.push_back(value);
    }
    tr->Commit();
    return out;
}

// Whether another attachment runs a statement whose text contains `sqlPart` now (the engine's
// monitoring tables): a statement waiting for a row that another transaction holds is one.
inline bool OtherAttachmentRuns(const IBPP::Database& db, const std::string& sqlPart)
{
    // The statement text is a blob, which takes no parameter here: the part goes in as a literal.
    std::string literal;
    for (char c : sqlPart)
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    return QueryValue<int32_t>(db,
                               "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT CONTAINING '" +
                                   literal + "' AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION",
                               0) > 0;
}

} // namespace quillet::test
