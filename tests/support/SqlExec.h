// Runs one SQL statement with its parameters in a write transaction of its own, for tests that put
// rows straight into the tables.
#pragma once

#include <string>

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

} // namespace quillet::test
