// The invoice's column tables against the schema: every column a table names is a column of its
// table in lib/data/tables.cpp, of the kind its value is, so a misspelt or mistyped column fails
// here and not when an invoice is loaded or saved.
#include <gtest/gtest.h>

#include <algorithm>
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
            // an amount is bounded: by its NF-e type's integer places and by what its column holds
            EXPECT_GT(c.nfePlaces, 0);
            EXPECT_NE(std::string(c.what), "");
            const velq::AmountBound b = invoiceItemBound(c);
            EXPECT_LE(b.places, c.nfePlaces);
            EXPECT_LE(b.places, column->length - column->decimals);
            EXPECT_FALSE(b.negative);
            // the cell types one place beyond its bound, so that such an amount is refused, never cut
            const std::string entry = invoiceItemEntryPicture(c);
            EXPECT_EQ(static_cast<int>(std::count(entry.begin(), entry.begin() + static_cast<long>(std::min(entry.find('.'), entry.size())), '9')),
                      b.places + 1) << entry;
        }
    }
}

// The totals table against the schema and the NF-e: each total a numeric column of arq044, with
// its NF-e type's integer places, a bound within those and the column's, and a name for its
// refusals of its own.
TEST(InvoiceFields, EachTotalIsABoundedHeaderColumn) {
    ASSERT_FALSE(invoiceTotalFields().empty());
    std::set<std::string> columns, names;
    for (const InvoiceTotalField& t : invoiceTotalFields()) {
        SCOPED_TRACE(t.column);
        const ZtColumnDef* column = ztColumn("arq044", t.column);
        ASSERT_NE(column, nullptr) << "not a column of arq044";
        EXPECT_EQ(typeOf("arq044", t.column), "N");
        EXPECT_TRUE(columns.insert(t.column).second) << "described twice";
        EXPECT_TRUE(t.member.total || t.member.rate) << "neither a total nor a rate";
        EXPECT_GT(t.nfePlaces, 0);
        EXPECT_TRUE(names.insert(t.what).second) << "named like another total: " << t.what;
        const velq::AmountBound b = invoiceTotalBound(t);
        EXPECT_LE(b.places, t.nfePlaces);
        EXPECT_LE(b.places, column->length - column->decimals);
        EXPECT_EQ(b.decimals, column->decimals);
        EXPECT_FALSE(b.negative);
    }
}
