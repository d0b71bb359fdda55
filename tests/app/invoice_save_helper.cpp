// A second installation for the invoice numbering test: saves new invoices of the test database's
// fixture on the server named by VELQ_TEST_DB_HOST, each as the form's "Gravar" does, and writes
// each invoice's number on a line of its own.
//   invoice_save_helper DATABASE COUNT
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/invoice/FATLAN02.h"
#include "data/sistema.h"
#include "invoice_draft.h"
#include "platform/db.h"
#include "support/testenv.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    auto db = velq::test::openWorkstation(argv[1]);
    if (!db) return velq::test::usingServer() ? 3 : 2;
    oSistema->cUf_ = "SP";
    oSistema->cSerieNF_ = "1 ";
    oSistema->dDataSys_ = velq::Date(2024, 5, 10);
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        // two items and the 30/60 condition: header, items and receivables in every save
        InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", "000001",
                                                    {{"000001", 1 + i % 5, 10.01 + i}, {"000002", 3, 7.1}});
        DbfRecord handle = invoiceRecord(d.c044seri_, "");
        const InvoiceSaveResult r = INVOICESAVE(d, handle);
        if (!r.saved) {
            std::cerr << "save " << i << " failed\n";
            return 4;
        }
        std::printf("%s\n", r.number.c_str());
    }
    std::fflush(stdout);
    return 0;
}
