// The invoice's column tables against the schema: every column a table names is a column of its
// table in lib/data/tables.cpp, of the kind its value is, so a misspelt or mistyped column fails
// here and not when an invoice is loaded or saved.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "app/invoice/FATLAN02.h"
#include "app/invoice/FATLAN02FIELDS.h"
#include "data/tables.h"

namespace {

// The schema's type letter of a column, upper case; empty when the table has no such column.
std::string typeOf(const std::string& table, const std::string& column) {
    const ZtColumnDef* c = ztColumn(table, column);
    if (!c || c->type.empty()) return {};
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c->type[0]))));
}

}  // namespace

TEST(InvoiceFields, EachFormFieldIsAHeaderColumnOfItsValuesKind) {
    ASSERT_FALSE(invoiceFields().empty());
    std::set<std::string> columns;
    for (const InvoiceField& f : invoiceFields()) {
        SCOPED_TRACE(f.column);
        const std::string type = typeOf("arq044", f.column);
        ASSERT_FALSE(type.empty()) << "not a column of arq044";
        // the type letter the draft's member is stored as (none: the totals' own value, a number)
        const char* const kind = f.member.text ? "C" : f.member.date ? "D" : "N";
        EXPECT_EQ(type, kind);
        EXPECT_GT(invoiceEntryWidth(f), 0);
        EXPECT_TRUE(columns.insert(f.column).second) << "described twice";
    }
}

TEST(InvoiceFields, EachListColumnReadsColumnsOfTheInvoiceOrItsCustomer) {
    ASSERT_FALSE(invoiceListColumns().empty());
    for (const GridColumn& c : invoiceListColumns()) {
        ASSERT_FALSE(c.reads.empty()) << c.title;
        for (const std::string& read : c.reads) {
            const bool header = ztColumn("arq044", read) != nullptr;
            const bool customer = ztColumn("arq040", read) != nullptr;
            EXPECT_TRUE(header || customer) << c.title << ": " << read;
        }
    }
}

TEST(InvoiceFields, EachItemCellIsAnItemColumnWithItsDecimals) {
    for (const InvoiceItemCell& c : invoiceItemCells()) {
        if (!*c.column) continue;   // the description is not stored
        SCOPED_TRACE(c.column);
        const ZtColumnDef* column = ztColumn("arq045", c.column);
        ASSERT_NE(column, nullptr) << "not a column of arq045";
        if (c.decimals < 0) {
            EXPECT_EQ(typeOf("arq045", c.column), "C");
        } else {
            EXPECT_EQ(typeOf("arq045", c.column), "N");
            EXPECT_EQ(c.decimals, column->decimals);
        }
    }
}
