#pragma once
// The first column of the first row of a query, as text ("NULL" for NULL or no row).
#include <string>

#include <gtest/gtest.h>

#include "platform/db.h"

inline std::string queryOne(velq::DbConnection& db, const std::string& sql) {
    auto rs = db.Query(sql);
    EXPECT_TRUE(rs) << sql << " " << db.cError();
    unsigned long len = 0;
    const char* v = rs && rs->LastRec() > 0 ? rs->raw(1, 0, &len) : nullptr;
    return v ? std::string(v, len) : "NULL";
}
