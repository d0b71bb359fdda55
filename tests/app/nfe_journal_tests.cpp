// The requests that change what the tax authority holds (sending, receipt query, cancellation,
// correction letter, voiding) cut at each of their steps, run from two workstations at one
// instant, and beside a receipt batch; the transmission rows of an older database; a database that
// fails before anything is asked of the authority. The workstations are the nfe_request_helper
// program, against the loopback stand-in of the authority that this test runs.
#include <QApplication>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/nfe/FATLAN15.h"
#include "app/nfe/FATLAN16.h"
#include "app/nfe/FATLAN18.h"
#include "app/receivables/RECLAN02.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
#include "nfe/nfe_journal.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"

#include "nfe_events_fixture.h"

namespace fs = std::filesystem;
using velq::test::SefazStub;
using velq::test::TestPki;

namespace {

// What a user does, by the name the helper takes, and the service it reaches.
struct Kind {
    const char* name;
    const char* service;
};
const Kind kKinds[] = {
    {"send", "NFeAutorizacao4"},   {"query", "NFeRetAutorizacao4"}, {"cancel", "NFeRecepcaoEvento4"},
    {"correct", "NFeRecepcaoEvento4"}, {"void", "NFeInutilizacao4"},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

const Kind& kindNamed(const std::string& name) {
    for (const auto& k : kKinds)
        if (name == k.name) return k;
    throw std::runtime_error("no kind " + name);
}

// One run of the helper: its exit, what it printed.
struct HelperRun {
    bool killed = false;
    int exitCode = -1;
    std::string out;
    bool printed(const std::string& text) const { return out.find(text) != std::string::npos; }
    // the "key=value" lines of a state
    std::map<std::string, std::string> values() const {
        std::map<std::string, std::string> v;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (auto at = line.find('='); at != std::string::npos) {
                auto& slot = v[line.substr(0, at)];
                slot += (slot.empty() ? "" : "|") + line.substr(at + 1);
            }
        return v;
    }
};

// The stand-in of the authority, the installation's settings pointing at it, and the helper
// workstations on a database of the test's own.
class Workstation : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("VELQ_TEST_COMPANY_CNPJ", TestPki::get().cnpj.c_str(), 1);
        ::setenv("VELQ_TEST_COMPANY_SERIAL", TestPki::get().companySerial.c_str(), 1);
        velq::test::installTestCertificates();
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        stub->knowOnlyKeysSent(true);
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
        static int counter = 0;
        database = "velq_test_journal_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    }
    void TearDown() override {
        dropDatabase();
        stub.reset();
        AppTest::TearDown();
    }

    // The helpers' database on the server (the embedded one lies in the test's folder).
    void dropDatabase() const {
        if (!velq::test::usingServer()) return;
        std::string error;
        if (auto db = velq::DbConnection::open(velq::test::testDbParams(database), &error))
            db->Execute("DROP DATABASE IF EXISTS `" + database + "`");
    }
    QStringList args(const std::string& station, const QStringList& rest) const {
        return QStringList{QString::fromStdString(database), QString::fromStdString(home_->path().string()),
                           QString::fromStdString(station)} +
               rest;
    }
    std::unique_ptr<QProcess> start(const std::string& station, const QStringList& rest) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VELQ_NFE_REQUEST_HELPER, args(station, rest));
        EXPECT_TRUE(p->waitForStarted(velq::test::uiWaitMs()));
        return p;
    }
    static HelperRun finish(QProcess& p) {
        HelperRun r;
        EXPECT_TRUE(p.waitForFinished(velq::test::longWaitMs()));
        r.out = p.readAllStandardOutput().toStdString();
        r.killed = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        return r;
    }
    HelperRun helper(const QStringList& rest, const std::string& station = "CAIXA1") const {
        auto p = start(station, rest);
        return finish(*p);
    }
    std::map<std::string, std::string> state() const {
        const HelperRun r = helper({"state"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.values();
    }

    size_t requestsTo(const std::string& service) const {
        size_t n = 0;
        for (const auto& r : stub->requests()) n += r.service == service;
        return n;
    }
    size_t answersWith(const std::string& status) const {
        size_t n = 0;
        for (const auto& a : stub->answers())
            for (size_t at = a.find("<cStat>" + status + "</cStat>"); at != std::string::npos;
                 at = a.find("<cStat>" + status + "</cStat>", at + 1))
                ++n;
        return n;
    }

    // What every kind leaves once done, whatever cut it on the way: the authority holds one of it
    // (never refused as a duplicate of a key or an event) and the database says what it holds.
    void expectDone(const std::string& kind, const std::map<std::string, std::string>& s) {
        EXPECT_EQ(s.at("unsettled"), "0");
        for (const auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;
        EXPECT_EQ(answersWith("539"), 0u);
        EXPECT_EQ(answersWith("573"), 0u);
        // the protocol queries' answers, with the events the authority holds, as its schema has them
        for (const auto& a : stub->answers())
            if (a.rfind("<retConsSitNFe", 0) == 0) {
                EXPECT_EQ(stub->validate(a, "retConsSitNFe_v4.00.xsd"), "") << a;
            }
        const std::string key = s.at("c201chav_");
        if (kind == "void") {
            EXPECT_EQ(s.count("voided") ? s.at("voided") : "", "115-120:S");
            EXPECT_EQ(answersWith("102"), 1u);
            return;
        }
        // one batch of the number, under one key, authorised
        EXPECT_EQ(stub->keysSentFor(101), std::vector<std::string>{key});
        EXPECT_EQ(requestsTo("NFeAutorizacao4"), 1u);
        EXPECT_EQ(s.at("c201auto_"), "S");
        EXPECT_EQ(s.at("c201prot_"), stub->protocolOf(key));
        if (kind == "send" || kind == "query") {
            EXPECT_EQ(s.at("status"), "3");
            EXPECT_EQ(s.at("files"), "nfe ");
        } else if (kind == "cancel") {
            EXPECT_EQ(stub->eventsOf(key), std::vector<std::string>{"110111:1"});
            EXPECT_EQ(s.at("status"), "4");
            EXPECT_EQ(s.at("c201canc_"), "S");
            EXPECT_EQ(s.at("c201pcan_"), SefazStub::kProtocol);
            EXPECT_EQ(s.at("titles"), "0");
            EXPECT_EQ(s.at("files"), "nfe can ");
        } else if (kind == "correct") {
            EXPECT_EQ(stub->eventsOf(key), std::vector<std::string>{"110110:1"});
            EXPECT_EQ(s.count("letter") ? s.at("letter") : "", "1:Corrige o endereco de entrega do pedido");
            EXPECT_EQ(s.at("files"), "nfe cce");
        }
    }

    std::unique_ptr<SefazStub> stub;
    std::string database;
};

// ---- a request cut at each step ----

struct Cut {
    std::string kind;
    std::string how;    // "killed" or "refused"
    std::string step;   // the request's step
};
void PrintTo(const Cut& c, std::ostream* os) { *os << c.kind << " " << c.how << " " << c.step; }

// Every kind at every step of the program's requests, killed there or with the database refusing
// the write that step is followed by (the request's record; the answer's). A query records no
// request: it is cut once it has the answer.
std::vector<Cut> everyCut() {
    std::vector<Cut> out;
    for (const auto& k : kKinds)
        for (const char* step : velq::nfe::kRequestSteps) {
            if (std::string(k.name) == "query" && std::string(step) == velq::nfe::kStepRecorded) continue;
            for (const char* how : {"killed", "refused"}) out.push_back({k.name, how, step});
        }
    return out;
}

class RequestCut : public Workstation, public ::testing::WithParamInterface<Cut> {};

TEST_P(RequestCut, IsSettledWithTheAuthorityBeforeAnythingIsSentAgain) {
    const Cut& c = GetParam();
    const Kind& kind = kindNamed(c.kind);
    const HelperRun seeded = helper({"seed", kind.name});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.out;
    const size_t before = requestsTo(kind.service);

    const HelperRun cut = helper({"act", kind.name, QString::fromStdString(c.how + "-" + c.step)});
    const bool left = c.step == velq::nfe::kStepAnswered;
    if (c.how == "killed") {
        EXPECT_TRUE(cut.killed) << cut.out;
        EXPECT_TRUE(cut.printed("killed at " + c.step)) << cut.out;
    } else {
        EXPECT_FALSE(cut.killed) << cut.out;
        EXPECT_TRUE(cut.printed("done")) << cut.out;
        // a request that could not be recorded is not sent, and the user hears why
        if (!left) {
            EXPECT_TRUE(cut.printed("nada foi enviado")) << cut.out;
        }
    }
    EXPECT_EQ(requestsTo(kind.service) - before, left ? 1u : 0u) << cut.out;
    if (left && c.kind != "query") {
        EXPECT_EQ(state().at("unsettled"), "1");
    }

    // the user does it again; a batch received is then queried, as the list of sent invoices does
    const HelperRun again = helper({"act", kind.name});
    EXPECT_TRUE(again.printed("done ok")) << again.out;
    if (c.kind == "send") {
        const HelperRun queried = helper({"act", "query"});
        EXPECT_TRUE(queried.printed("done ok")) << queried.out;
    }
    expectDone(c.kind, state());
}

INSTANTIATE_TEST_SUITE_P(Table, RequestCut, ::testing::ValuesIn(everyCut()), [](const auto& info) {
    return info.param.kind + "_" + info.param.how + "_at_" + info.param.step;
});

// ---- two workstations at one instant ----

class TwoWorkstations : public Workstation, public ::testing::WithParamInterface<Kind> {};

// Both are lined up on one instant, many times; the authority takes its time to answer, so that
// the second one's request comes while the first one's is on its way.
TEST_P(TwoWorkstations, OneSendsTheOtherIsToldWhoIsAtIt) {
    if (!velq::test::usingServer()) GTEST_SKIP() << "two workstations need a real server (VELQ_TEST_DB_HOST)";
    const Kind& kind = GetParam();
    const std::string host = [] {
        char h[256] = {};
        ::gethostname(h, sizeof h - 1);
        return std::string(h);
    }();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) dropDatabase();
        database = "velq_test_journal_" + std::to_string(::getpid()) + "_" + kind.name + "_" + std::to_string(round);
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        stub->knowOnlyKeysSent(true);
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        const HelperRun seeded = helper({"seed", kind.name});
        ASSERT_EQ(seeded.exitCode, 0) << seeded.out;
        stub->setAnswerDelay(std::chrono::milliseconds(1500));
        const size_t before = requestsTo(kind.service);

        auto a = start("CAIXA1", {"act", kind.name, "--wait"});
        auto b = start("CAIXA2", {"act", kind.name, "--wait"});
        for (auto* p : {a.get(), b.get()}) {
            for (int i = 0; i < 600 && !p->canReadLine(); ++i) p->waitForReadyRead(100);
            ASSERT_EQ(p->readLine().trimmed().toStdString(), "ready");
        }
        // both lines on their way before either is waited for
        for (auto* p : {a.get(), b.get()}) p->write("go\n");
        for (auto* p : {a.get(), b.get()}) p->waitForBytesWritten(velq::test::uiWaitMs());
        const HelperRun ra = finish(*a), rb = finish(*b);
        EXPECT_TRUE(ra.printed("done")) << ra.out;
        EXPECT_TRUE(rb.printed("done")) << rb.out;

        // one request reached the authority; the other workstation was told whose it was
        EXPECT_EQ(requestsTo(kind.service) - before, 1u) << ra.out << "\n" << rb.out;
        const bool aRefused = ra.printed("nada foi enviado desta estação"), bRefused = rb.printed("nada foi enviado desta estação");
        EXPECT_NE(aRefused, bRefused) << ra.out << "\n" << rb.out;
        const HelperRun& loser = aRefused ? ra : rb;
        EXPECT_TRUE(loser.printed("estação " + std::string(aRefused ? "CAIXA2" : "CAIXA1") + "@" + host)) << loser.out;
        const auto s = state();
        EXPECT_EQ(answersWith("539"), 0u);
        EXPECT_EQ(answersWith("573"), 0u);
        if (kind.name == std::string("send")) {
            // received, its outcome for the receipt query to fetch
            EXPECT_EQ(s.at("status"), "2");
            EXPECT_EQ(s.at("unsettled"), "1");
            EXPECT_EQ(stub->keysSentFor(101), std::vector<std::string>{s.at("c201chav_")});
        } else {
            stub->setAnswerDelay(std::chrono::milliseconds(0));
            expectDone(kind.name, s);
        }
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TwoWorkstations, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a receipt batch and a cancellation of one invoice ----

using velq::test::events::kKey;
using velq::test::events::kNumber;

// The authorised invoice of the event tests, its one title still owed whole.
class ReceiptAndCancellation : public velq::test::EventsInstallation {
protected:
    void SetUp() override {
        EventsInstallation::SetUp();
        exec("UPDATE arq047 SET c047clie_ = '000007', c047emis_ = '20261210', c047venc_ = '20270110', c047valo_ = 1234.5, "
             "c047vpen_ = 1234.5, c047stat_ = 0");
    }
    void TearDown() override {
        velq::nfe::setRequestStepHook(nullptr);
        EventsInstallation::TearDown();
    }
    // The whole title received, as the receipt window's Gravar records it, on the connection given.
    BatchOutcome receive() {
        ReceiptEntry e;
        e.series = "1 ";
        e.number = kNumber;
        e.instalment = "01";
        e.customer = "000007";
        e.titleValue = e.received = e.pending = 123450;
        return recordReceiptBatch({e}, velq::Date::fromISO("2026-12-15"));
    }
    std::string cancel() { return fatlan16::CANCELINVOICES({entry()}, "Cancelamento por erro no pedido do cliente"); }
};

// A receipt recorded after the list of sent invoices was checked, before its cancellation goes:
// the cancellation sees it under the titles' lock and sends nothing.
TEST_F(ReceiptAndCancellation, AReceiptFirstKeepsTheCancellationFromLeaving) {
    ASSERT_TRUE(receive().ok);
    const std::string log = cancel();
    EXPECT_EQ(log.rfind("Falha no cancelamento NF 000000123: Já foi recebido algum valor referente a nota ! ", 0), 0u) << log;
    EXPECT_EQ(eventRequests(), 0u);
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044"), "3");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047b"), "1");
    EXPECT_EQ(one("SELECT c201canc_ AS v FROM arq201"), "");
}

// A receipt batch at each step of the cancellation (recorded and on its way, answered and not yet
// stored), from a second workstation's connection: it is refused, naming the invoice, and the
// cancellation deletes the titles with no receipt left behind.
TEST_F(ReceiptAndCancellation, ACancellationFirstRefusesTheReceiptNamingTheInvoice) {
    std::string other;
    auto second = velq::DbConnection::open(velq::test::testDbParams(database), &other);
    ASSERT_TRUE(second) << other;
    for (const char* step : velq::nfe::kRequestSteps) {
        SCOPED_TRACE(step);
        BatchOutcome during;
        bool ran = false;
        velq::nfe::setRequestStepHook([&](const std::string& at) {
            if (at != step) return;
            auto mine = oSistema->hConnect;
            oSistema->hConnect = second;
            during = receive();
            oSistema->hConnect = mine;
            ran = true;
        });
        const std::string log = cancel();
        velq::nfe::setRequestStepHook(nullptr);
        ASSERT_TRUE(ran) << log;
        EXPECT_FALSE(during.ok);
        EXPECT_EQ(during.cancelling, std::vector<std::string>{kNumber});
        EXPECT_EQ(cancellingText(during.cancelling),
                  "A NF 000000123 está com cancelamento em andamento na SEFAZ; nenhuma baixa foi gravada.");
        EXPECT_EQ(log.rfind("NF 000000123: 135-Evento registrado", 0), 0u) << log;
        EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044"), "4");
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047"), "0");
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047b"), "0");
        // the next step: the invoice and its title as they were
        exec("DELETE FROM arq203");
        seed();
        exec("UPDATE arq047 SET c047clie_ = '000007', c047emis_ = '20261210', c047venc_ = '20270110', c047valo_ = 1234.5, "
             "c047vpen_ = 1234.5, c047stat_ = 0");
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
    }
}

// ---- the database, not the internet ----

// Each request with the branch's settings unreadable (the database failed): the user is told of the
// database, never of the internet connection, and nothing reaches the authority.
TEST_F(ReceiptAndCancellation, AFailingDatabaseIsNotBlamedOnTheInternet) {
    const std::map<std::string, std::function<void()>> kinds = {
        {"send", [] {
             std::string receipt, key;
             ZTGERARNFE400("1 ", kNumber, kNumber, receipt, key, true);
         }},
        {"query", [] { ZTCONSULTARNFE400({{"x.xml", "1 ", kNumber, kKey, ""}}); }},
        {"cancel", [this] { cancel(); }},
        {"correct", [] { fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "Corrige o endereço de entrega do pedido"); }},
        {"void", [] { fatlan18::VOIDRANGE("115", "120", "Numeracao saltada por falha do sistema"); }},
    };
    // the service's host comes from the settings, as the authority's own address does: a name that
    // never resolves, so that only the settings' failure can tell the outcome
    velq::InstallSettings::set("nfe/endpoint_override", "https://sefaz.invalid");
    exec("RENAME TABLE arq200 TO arq200_fora");
    for (const auto& [name, run] : kinds) {
        SCOPED_TRACE(name);
        notes->shown.clear();
        run();
        EXPECT_FALSE(notes->saw("conexão com a internet")) << name;
        EXPECT_TRUE(notes->saw("arq200")) << name;
    }
    EXPECT_EQ(stub->requests().size(), 0u);
}

// ---- one transmission row per invoice ----

// An older database without the unique key, holding two rows of one invoice: both are kept and the
// user is told which; the start goes on. With one row left for each invoice the key is added.
TEST_F(ReceiptAndCancellation, RepeatedTransmissionRowsAreKeptAndNamed) {
    exec("ALTER TABLE arq201 DROP INDEX arq201_uk");
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201chav_) VALUES ('0001', '1 ', '" + kNumber + "', '')");
    EXPECT_TRUE(completeSchema().empty());
    EXPECT_TRUE(notes->saw("0001, 1, 000000123 (2 linhas)", "message")) << (notes->shown.empty() ? "" : notes->shown.back().text);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq201"), "2");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                  "index_name = 'arq201_uk'"),
              "0");

    exec("DELETE FROM arq201 WHERE c201chav_ = ''");
    notes->shown.clear();
    EXPECT_TRUE(completeSchema().empty());
    EXPECT_FALSE(notes->saw("linhas foram mantidas"));
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_) VALUES ('0001', '1 ', '" + kNumber + "')", false));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq201"), "1");
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
