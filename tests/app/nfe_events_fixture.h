/*
 * Sets up a working NF-e branch for each test and puts it back into its starting state on request.
 * SetUp starts a local stub of the tax authority and points the settings at its address and its
 * certificate authority before any request is made, then creates the branch's settings row and its
 * folders. seed() writes the invoice into tables and folder, and tests with several cases call it
 * again before each one. The stub keeps counting requests across seed(), so such tests compare the
 * count before and after a step.
 */
#pragma once
// The installation the event tests work in: branch 0001 in SP with the test certificate, the
// stand-in of the tax authority behind its settings, the NF-e folders under home/NFe, and the
// authorised invoice 123 of series 1 with its receivable, its transmission row and its file.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/nfe/FATLAN16.h"
#include "app/start/FATLAN19.h"
#include "app/utilities/CRIA.h"
#include "app/utilities/NFEBRANCH.h"
#include "data/reference.h"
#include "data/sql.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"

namespace velq::test {

namespace events {
// The key agrees with the rest of the data: it contains the CNPJ 11222333000181 that SetUp gives
// the branch, then series 001 and number 000000123.
inline const std::string kKey = "35250311222333000181550010000001231010001230";
inline const std::string kNumber = "000000123";
inline const std::string kAuthProtocol = "135250000012345";
}  // namespace events

// Derive from this class to get the branch, the stub and the invoice. The settings are in place
// when the derived test body starts.
class EventsInstallation : public DbTest {
protected:

    void SetUp() override {
        DbTest::SetUp();
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
        oSistema->cFolder_ = home_->path().string() + "/";
        CRIABANCONOVO();
        ASSERT_TRUE(ZTLOADREFERENCEROWS());
        installTestCertificates();
        // Created before the next lines, which need the address it listens on.
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        useTestNetworkTimeouts();
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->cCgc_ = "11222333000181";
        oSistema->cSerieNF_ = "1 ";
        oSistema->dDataSys_ = Date::fromISO("2026-12-15");
        oSistema->cPastaSchemasNFe_ = VELQ_SCHEMAS_DIR;
        root = home_->path() / "NFe";
        // The offset of -5 is what the tests look for as -05:00 in the events sent.
        exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200cert_, c200past_, c200hutc_, c200hvera_) "
             "VALUES ('0001', '1', '1', '2', '" + TestPki::get().companySerial + "', '" + root.string() + "', -5, 'N')");
        // The folders must exist before seed() writes the invoice's file into one of them.
        ASSERT_TRUE(fatlan19::MAKEFOLDERS(root.string(), "0001").notMade.empty());
        emitidas = nfeBranchFolder(root.string(), "0001") / "Emitidas";
        seed();
    }
    void TearDown() override {
        // The stub goes before the base class clears up, while the rest of the installation still
        // stands.
        stub.reset();
        DbTest::TearDown();
    }
    // The customer, the authorised invoice with its receivable and transmission row, its file.
    void seed() {
        using namespace events;
        // The table of correction letters is not among these; a test that sends letters in several
        // cases empties it itself.
        for (const char* t : {"arq040", "arq044", "arq047", "arq201"}) exec(std::string("DELETE FROM ") + t);
        std::error_code ec;
        // With an error code the call does not throw when no cancellation file is there.
        std::filesystem::remove(emitidas / (kKey + "-can.xml"), ec);
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_) VALUES ('0001', '000007', 'PADARIA D''OURO LTDA')");
        exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_, c044clie_, c044emis_, c044totn_) VALUES "
             "('0001', '1 ', '" + kNumber + "', 3, '000007', '20261210', 1234.5)");
        exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_) VALUES ('0001', '1 ', '" + kNumber + "', '01')");
        exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201chav_, c201prot_, c201auto_, c201drec_) "
             "VALUES ('0001', '1 ', '" + kNumber + "', '20261210', '" + kKey + "', '" + kAuthProtocol +
             "', 'S', '2026-12-10T09:00:00-03:00')");
        std::ofstream(emitidas / (kKey + "-nfe.xml")) << "<nfeProc/>";
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // Counts the event requests alone, so a status query does not disturb the figure.
    size_t eventRequests() const {
        size_t n = 0;
        for (auto& r : stub->requests())
            if (r.service == "NFeRecepcaoEvento4") ++n;
        return n;
    }
    fatlan16::CancelEntry entry() const { return {"1 ", events::kNumber, events::kKey, events::kAuthProtocol}; }

    std::unique_ptr<SefazStub> stub;
    std::filesystem::path root, emitidas;
};

}  // namespace velq::test
