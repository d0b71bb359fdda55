#pragma once
// What the tests that send invoices share: the issuing company as its settings load it, and the
// loopback stand-in of the tax authority the installation's settings point at.
#include <memory>

#include "data/sistema.h"
#include "platform/date.h"
#include "platform/settings.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/timeouts.h"

namespace velq::test {

// Branch 0001 in São Paulo, issuing series `series` with the test certificate's CNPJ, today; the
// test certificates installed.
inline void useTestIssuer(const char* series) {
    installTestCertificates();
    oSistema->cFilial_ = "0001";
    oSistema->cUf_ = "SP";
    oSistema->CCODMUNIBGE_ = "3550308";
    oSistema->cSerieNF_ = series;
    oSistema->cCgc_ = TestPki::get().cnpj;
    // as the company's settings load them: the legal name, the trading name, and the name the
    // screens show (the trading name when there is one)
    oSistema->cRaza_ = "EMPRESA D'OESTE LTDA";
    oSistema->cFanta_ = "D'OESTE";
    oSistema->cEmpresa_ = "D'OESTE";
    oSistema->cEnde_ = "RUA DOS TESTES";
    oSistema->cNumeEnd_ = "100";
    oSistema->cCompEndEnd_ = "";
    oSistema->cBairro_ = "CENTRO";
    oSistema->cCida_ = "SAO PAULO";
    oSistema->cCep_ = "01001-000";
    oSistema->cFone_ = "(11) 3333-4444";
    oSistema->cInscricao_ = "111.222.333.444";
    oSistema->cPastaSchemasNFe_ = VELQ_SCHEMAS_DIR;
    oSistema->dDataSys_ = velq::Date::today();
}

// The stand-in of the tax authority, the installation pointed at it (never through a proxy of the
// environment), with the network's test timeouts.
inline std::unique_ptr<SefazStub> startSefazStub() {
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    auto stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
    velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
    velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
    useTestNetworkTimeouts();
    return stub;
}

}  // namespace velq::test
