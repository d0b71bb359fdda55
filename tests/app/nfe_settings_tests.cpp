// The NF-e settings of a branch (save, reload, protected passwords, the folder tree, the account
// test against the SMTP stand-in) and the certificate choice, on the embedded database; the
// windows are driven with QTest on the offscreen platform and their pictures kept.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/nfe/FATLAN16.h"
#include "app/nfe/FATLAN18.h"
#include "app/start/FATLAN19.h"
#include "app/start/FATLAN20.h"
#include "app/nfe/FATLAN22.h"
#include "app/nfe/FATLAN27.h"
#include "app/utilities/TOOLS.h"
#include "data/reference.h"
#include "data/sharedkey.h"
#include "data/tables.h"
#include "data/sql.h"
#include "platform/certstore.h"
#include "platform/home.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/files_and_tools.h"
#include "support/sefaz_stub.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "ui/uitest.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace fs = std::filesystem;
using velq::test::buttonNamed;
using velq::test::keepPicture;
using velq::test::onNextModal;
using velq::test::TestPki;

namespace {

class Settings : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFolder_ = home_->path().string() + "/";
        CRIABANCONOVO();
        oSistema->cFilial_ = "0001";
        oSistema->EXENAME = "Velquin";
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
    // Every field away from its default.
    NfeSettings full() const {
        NfeSettings s;
        s.paymentType = "2";
        s.printFormat = "1";
        s.emissionType = "5";
        s.environment = "2";
        s.regime = "3";
        s.csosn = "500";
        s.utcHours = -5;
        s.summerTime = true;
        s.rootFolder = (home_->path() / "NFe D'Oeste").string();
        s.proxyHost = "proxy.local";
        s.proxyUser = "joão";
        s.typedProxyPassword = "px'9 do Proxy";
        s.sender = "notas@padaria.com.br";
        s.port = 465;
        s.smtpHost = "smtp.padaria.com.br";
        s.ssl = true;
        s.authenticate = false;
        s.tls = true;
        s.smtpUser = "notas@padaria.com.br";
        s.typedSmtpPassword = "s3gr3d0 çã";
        return s;
    }
};

velq::ui::ZT_TGet* field(QWidget* top, const std::string& message) {
    for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
        if (g->property("velqMsg").toString().toStdString() == message) return g;
    ADD_FAILURE() << "no field " << message;
    return nullptr;
}

std::string textIn(QWidget* top, const std::string& message) {
    auto* f = field(top, message);
    return f ? velq::utf8::trim(f->text().toStdString()) : std::string("<no field>");
}

std::vector<std::string> comboTexts(QWidget* top) {
    std::vector<std::string> out;
    for (auto* c : top->findChildren<QComboBox*>()) out.push_back(c->currentText().toStdString());
    return out;
}

// ---- the settings row ----

TEST_F(Settings, EveryFieldRoundTripsAndPasswordsStayProtected) {
    const NfeSettings typed = full();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", typed));
    EXPECT_EQ(lastMessage(), "Dados gravados! ");
    NfeSettings r = readNfeSettings("0001");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.paymentType, "2");
    EXPECT_EQ(r.printFormat, "1");
    EXPECT_EQ(r.emissionType, "5");
    EXPECT_EQ(r.environment, "2");
    EXPECT_EQ(r.regime, "3");
    EXPECT_EQ(r.csosn, "500");
    EXPECT_DOUBLE_EQ(r.utcHours, -5);
    EXPECT_TRUE(r.summerTime);
    EXPECT_EQ(r.rootFolder, typed.rootFolder);
    EXPECT_EQ(r.proxyHost, "proxy.local");
    EXPECT_EQ(r.proxyUser, "joão");
    EXPECT_EQ(r.sender, "notas@padaria.com.br");
    EXPECT_EQ(r.port, 465);
    EXPECT_EQ(r.smtpHost, "smtp.padaria.com.br");
    EXPECT_TRUE(r.ssl);
    EXPECT_FALSE(r.authenticate);
    EXPECT_TRUE(r.tls);   // apart from the SSL box
    EXPECT_EQ(r.smtpUser, "notas@padaria.com.br");
    // the passwords: protected on file, never handed back in the clear
    EXPECT_EQ(r.storedProxyPassword.rfind("dbenc:1:", 0), 0u);
    EXPECT_EQ(r.storedSmtpPassword.rfind("dbenc:1:", 0), 0u);
    EXPECT_EQ(readSharedSecret(r.storedProxyPassword).plain, "px'9 do Proxy");
    EXPECT_EQ(readSharedSecret(r.storedSmtpPassword).plain, "s3gr3d0 çã");
    EXPECT_TRUE(r.typedProxyPassword.empty());
    EXPECT_TRUE(r.typedSmtpPassword.empty());
    // neither clear password, whole, is anywhere in the row (each holds a space, which no protected
    // text does, so no random protected text can hold one by chance)
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq200 WHERE CONCAT_WS('|', c200smtppass_, c200pass_) LIKE '%s3gr3d0 çã%' "
                  "OR CONCAT_WS('|', c200smtppass_, c200pass_) LIKE '%px''9 do Proxy%'"),
              "0");

    // a save with the password fields left empty keeps them as they were
    NfeSettings again = r;
    again.environment = "1";
    again.ssl = false;
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", again));
    NfeSettings r2 = readNfeSettings("0001");
    EXPECT_EQ(r2.storedSmtpPassword, r.storedSmtpPassword);
    EXPECT_EQ(r2.storedProxyPassword, r.storedProxyPassword);
    EXPECT_EQ(r2.environment, "1");
    EXPECT_FALSE(r2.ssl);
    EXPECT_TRUE(r2.tls);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq200"), "1");
}

TEST_F(Settings, DefaultsOfANewBranchAndTheUtcOffset) {
    NfeSettings d = readNfeSettings("0009");
    EXPECT_FALSE(d.found);
    EXPECT_EQ(d.paymentType, "1");
    EXPECT_EQ(d.port, 587);
    EXPECT_FALSE(d.ssl);
    EXPECT_TRUE(d.authenticate);
    EXPECT_FALSE(d.tls);
    EXPECT_DOUBLE_EQ(d.utcHours, -3);
    EXPECT_FALSE(d.summerTime);
    EXPECT_EQ(d.rootFolder, oSistema->cFolder_);

    struct Case {
        double hours;
        bool summer;
        const char* offset;
    } cases[] = {{-3, false, "-03:00"}, {-3, true, "-02:00"}, {-5, false, "-05:00"},
                 {-4, true, "-03:00"},  {-2, true, "-01:00"}, {-2, false, "-02:00"}};
    for (const auto& c : cases) EXPECT_EQ(nfeUtcOffset(c.hours, c.summer), c.offset) << c.hours << c.summer;
    // without a row: -3, no summer time
    EXPECT_EQ(nfeUtcOffset(std::string("0009")), "-03:00");
    // every hour of the spinner is written and read back (width 4 would not hold "-3.00")
    for (double h : {-5.0, -4.0, -3.0, -2.0}) {
        NfeSettings s = full();
        s.utcHours = h;
        s.summerTime = false;
        ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s)) << h;
        EXPECT_DOUBLE_EQ(readNfeSettings("0001").utcHours, h);
    }
    EXPECT_EQ(nfeUtcOffset(std::string("0001")), "-02:00");
    oSistema->dDataSys_ = velq::Date::fromISO("2026-12-15");
    const std::string now = nfeDateTimeNow("0001");
    ASSERT_EQ(now.size(), 25u) << now;
    EXPECT_EQ(now.substr(0, 11), "2026-12-15T");
    EXPECT_EQ(now.substr(19), "-02:00");
}

TEST_F(Settings, FolderTreeAndWhatASaveSays) {
    const fs::path root = home_->path() / "NFe";
    NfeSettings s = full();
    s.rootFolder = root.string();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    for (const char* sub : {"Assinado", "Danfe", "Emitidas", "Log", "Pdf"})
        EXPECT_TRUE(fs::is_directory(root / "Xml" / "0001" / sub)) << sub;
    // existing files are never touched
    std::ofstream(root / "Xml" / "0001" / "Emitidas" / "guardado.xml") << "<x/>";
    // a sub-folder that cannot be made is named
    fs::remove_all(root / "Xml" / "0001" / "Pdf");
    std::ofstream(root / "Xml" / "0001" / "Pdf") << "um arquivo no lugar da pasta";
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    EXPECT_EQ(lastMessage(), "Dados gravados! \r\nNão foi possível criar a pasta " + (root / "Xml" / "0001" / "Pdf").string() + ".");
    EXPECT_TRUE(fs::exists(root / "Xml" / "0001" / "Emitidas" / "guardado.xml"));

    // a root that cannot hold the Xml folder: the row is written, the message says so
    const fs::path file = home_->path() / "arquivo";
    std::ofstream(file) << "x";
    s.rootFolder = file.string();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    EXPECT_TRUE(notes->saw("Não foi possível criar a pasta raiz da NFe ! "));
    EXPECT_EQ(lastMessage(), "Configuração gravada, porém não foi criada a pasta raiz da NFe.! ");
    EXPECT_EQ(one("SELECT c200past_ AS v FROM arq200"), file.string());

    // an empty root: refused, nothing written
    s.rootFolder = "  ";
    s.proxyHost = "outro";
    EXPECT_FALSE(fatlan19::SAVEPARAM("0001", s));
    EXPECT_EQ(lastMessage(), "É necessário preencher corretamente a pasta de armazenamento dos arquivos XML.");
    EXPECT_EQ(one("SELECT c200host_ AS v FROM arq200"), "proxy.local");
}

// ---- the account test ----

// The default XML root is the installation folder, kept in a form that follows the folder: a copy
// or a move of the installation writes its NF-e files into its own Xml folders. A folder typed whole
// stays as typed; a relative one lies inside the installation.
TEST_F(Settings, TheDefaultXmlRootFollowsTheInstallation) {
    const std::string home = oSistema->cFolder_;   // ends in "/"
    const fs::path here = home_->path();
    struct Case {
        const char* name;
        std::string typed, stored;   // typed in the form, as stored
        fs::path root;               // the folder it names
    } cases[] = {
        {"the installation folder", home, ".", here},
        {"the installation folder without its last /", here.string(), ".", here},
        {"a folder inside it", (here / "NFe").string(), (here / "NFe").string(), here / "NFe"},
        {"a relative folder", "NFe", "NFe", here / "NFe"},
        {"the engine's way", "Dados\\NFe", "Dados\\NFe", here / "Dados" / "NFe"},
        {"another folder", "/srv/nfe/", "/srv/nfe/", "/srv/nfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nfeStoredRoot(c.typed), c.stored);
        EXPECT_EQ(nfeXmlRoot(c.stored), c.root);
        EXPECT_EQ(nfeBranchFolder(c.stored, "0001"), c.root / "Xml" / "0001");
    }
    EXPECT_EQ(nfeXmlRoot("  "), fs::path());   // no root folder at all

    // a new branch shows the installation folder; saved as it is shown, the row keeps the default
    NfeSettings s = full();
    s.rootFolder = readNfeSettings("0001").rootFolder;
    ASSERT_EQ(s.rootFolder, home);
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    EXPECT_EQ(one("SELECT c200past_ AS v FROM arq200"), ".");
    EXPECT_EQ(readNfeSettings("0001").rootFolder, home);
    EXPECT_TRUE(fs::is_directory(here / "Xml" / "0001" / "Assinado"));

    // the same database in a copy of the installation: every reader of the root names the copy's folders
    velq::test::TempDir copy("velq-copied-home");
    oSistema->cFolder_ = copy.path().string() + "/";
    fatlan19::MAKEFOLDERS(".", "0001");
    EXPECT_EQ(readNfeSettings("0001").rootFolder, oSistema->cFolder_);
    auto engine = ZTCRIAOBJETONFE("0001");
    EXPECT_EQ(engine->Ini_pastaXML, copy.path().string() + "\\Xml\\0001");
    std::string serial, environment, printType, xmlFolder;
    bool ok = false;
    EXPECT_TRUE(ZTGETCONFIGNFE(serial, ok, environment, printType, xmlFolder));
    EXPECT_TRUE(ok) << lastMessage();
    EXPECT_EQ(xmlFolder, copy.path().string() + "\\Xml\\0001");
    EXPECT_EQ(branchXmlFolder(".", "0001"), copy.path() / "Xml" / "0001");

    // earlier builds stored the installation's path itself: at start it becomes the default, and a
    // folder typed whole is left as typed
    oSistema->cFolder_ = home;
    exec("UPDATE arq200 SET c200past_ = '" + home + "'");
    exec("INSERT INTO arq200 (c200fili_, c200past_) VALUES ('0002', '" + (here / "NFe").string() + "')");
    markDefaultXmlRoots();
    EXPECT_EQ(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0001'"), ".");
    EXPECT_EQ(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0002'"), (here / "NFe").string());
}

TEST_F(Settings, AccountTestMailsTheSenderOverTls) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
    NfeSettings s;
    s.sender = "conta@velquin.test";
    s.smtpHost = " 127.0.0.1 ";
    s.port = stub.port();
    s.authenticate = true;
    s.smtpUser = "conta@velquin.test";

    struct Missing {
        std::string NfeSettings::*member;
        const char* message;
    } missing[] = {
        {&NfeSettings::sender, "É necessário preencher corretamente o e-mail do emitente."},
        {&NfeSettings::smtpHost, "É necessário preencher corretamente o servidor de e-mail."},
        {&NfeSettings::smtpUser, "É necessário preencher corretamente o nome de usuário de autenticação do e-mail."},
        {&NfeSettings::typedSmtpPassword, "É necessário preencher corretamente a senha de usuário do e-mail."},
    };
    for (const auto& m : missing) {
        NfeSettings t = s;
        t.typedSmtpPassword = "s3gr3d0";
        t.*(m.member) = m.member == &NfeSettings::typedSmtpPassword ? "" : " ";
        EXPECT_FALSE(fatlan19::TESTAREMAIL(t));
        EXPECT_EQ(lastMessage(), m.message);
    }
    EXPECT_EQ(stub.connections(), 0);

    // the stored password is used when none is typed
    s.storedSmtpPassword = velq::protectSecret("s3gr3d0");
    ASSERT_TRUE(fatlan19::TESTAREMAIL(s));
    EXPECT_EQ(lastMessage(), "Configurações da conta testadas com sucesso !");
    auto msgs = stub.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].mailFrom, "conta@velquin.test");
    EXPECT_EQ(msgs[0].rcptTo, (std::vector<std::string>{"conta@velquin.test"}));
    EXPECT_TRUE(msgs[0].overTls);
    EXPECT_EQ(msgs[0].authUser, "conta@velquin.test");
    const std::string parsed = velq::test::parseMailWithPython(msgs[0].data);
    EXPECT_NE(parsed.find("Velquin - Teste de configura"), std::string::npos) << parsed;
    for (const auto& l : stub.lines())
        if (l.text.find("s3gr3d0") != std::string::npos) EXPECT_TRUE(l.overTls) << l.text;

    // a wrong password: told, nothing else
    s.typedSmtpPassword = "errada";
    EXPECT_FALSE(fatlan19::TESTAREMAIL(s));
    EXPECT_TRUE(notes->saw("Teste de configurações de conta mal sucedido !"));

    // saving mails nothing
    s.port = 587;
    s.rootFolder = (home_->path() / "NFe").string();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    EXPECT_EQ(stub.messages().size(), 1u);
}

// ---- the passwords on a second workstation of the same database ----

// A workstation of the test's database: an installation folder of its own (and with it its own
// <home>/.key) and a connection of its own.
struct Workstation {
    std::unique_ptr<velq::test::TempDir> ownHome;
    std::filesystem::path home;
    std::shared_ptr<velq::DbConnection> db;
    void enter() const {
        velq::setHome(home);
        oSistema->hConnect = db;
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
    }
};

class SharedPasswords : public Settings {
protected:
    void SetUp() override {
        Settings::SetUp();
        first = {nullptr, home_->path(), db};
        second.ownHome = std::make_unique<velq::test::TempDir>("velq-home2");
        second.home = second.ownHome->path();
        std::string error;
        second.db = velq::DbConnection::open(velq::test::testDbParams(database), &error);
        ASSERT_TRUE(second.db) << error;
        first.enter();
    }
    void TearDown() override {
        first.enter();
        second.db.reset();
        Settings::TearDown();
    }
    // The account of the SMTP stand-in, with the passwords as typed (the test gives the
    // stand-in's port to what it read).
    NfeSettings account() const {
        NfeSettings s;
        s.rootFolder = (home_->path() / "NFe").string();
        s.sender = "conta@velquin.test";
        s.smtpHost = "127.0.0.1";
        s.port = 587;
        s.smtpUser = "conta@velquin.test";
        s.typedSmtpPassword = "s3gr3d0";
        s.typedProxyPassword = "px'9";
        return s;
    }
    Workstation first, second;
};

TEST_F(SharedPasswords, ASecondInstallationReadsWhatTheFirstSaved) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", account()));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arqchave"), "1");

    second.enter();
    NfeSettings there = readNfeSettings("0001");
    there.port = stub.port();
    EXPECT_EQ(readSharedSecret(there.storedSmtpPassword).plain, "s3gr3d0");
    EXPECT_EQ(readSharedSecret(there.storedProxyPassword).plain, "px'9");
    // the stand-in takes only the right password: the account test sends with the stored one
    notes->shown.clear();
    EXPECT_TRUE(fatlan19::TESTAREMAIL(there));
    EXPECT_EQ(lastMessage(), "Configurações da conta testadas com sucesso !");
    ASSERT_EQ(stub.messages().size(), 1u);

    // and what the second one saves, the first one reads; the key stays the one made first
    NfeSettings changed = there;
    changed.port = 587;
    changed.typedSmtpPassword = "n0v4 senha";
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", changed));
    first.enter();
    EXPECT_EQ(readSharedSecret(readNfeSettings("0001").storedSmtpPassword).plain, "n0v4 senha");
    EXPECT_EQ(readSharedSecret(readNfeSettings("0001").storedProxyPassword).plain, "px'9");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arqchave"), "1");
    // the key is no file of either installation
    const std::string key = *ztSharedKey(false);
    for (const auto* w : {&first, &second})
        for (const auto& e : fs::recursive_directory_iterator(w->home))
            if (e.is_regular_file()) {
                const std::string content = velq::test::slurp(e.path());
                EXPECT_EQ(content.find(key), std::string::npos) << e.path();
                EXPECT_EQ(content.find(velq::base64Encode(key)), std::string::npos) << e.path();
            }
}

TEST_F(SharedPasswords, AValueUnderOneWorkstationsOwnKey) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    NfeSettings s = account();
    s.typedProxyPassword.clear();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    // as an earlier build stored it: under the first workstation's own key
    exec("UPDATE arq200 SET c200smtppass_ = '" + velq::protectSecret("s3gr3d0") + "'");
    struct Case {
        const char* name;
        const Workstation* at;
        std::string stored;      // empty: the row as it is
        bool sent;
    };
    const Case cases[] = {
        {"another workstation cannot read it", &second, {}, false},
        {"the workstation that wrote it still can", &first, {}, true},
        {"a value of no known form", &first, "s3gr3d0", false},
        {"a damaged value of the database's form", &first, "dbenc:1:AAAA", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.at->enter();
        NfeSettings r = readNfeSettings("0001");
        r.port = stub.port();
        if (!c.stored.empty()) r.storedSmtpPassword = c.stored;
        notes->shown.clear();
        const size_t before = stub.messages().size();
        EXPECT_EQ(fatlan19::TESTAREMAIL(r), c.sent);
        EXPECT_EQ(stub.messages().size(), before + (c.sent ? 1u : 0u));
        if (!c.sent) EXPECT_EQ(lastMessage(), kSecretFromOtherStation);
    }
    // the next save on the workstation that wrote it protects it with the database's key
    first.enter();
    NfeSettings again = readNfeSettings("0001");
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", again));
    EXPECT_EQ(readNfeSettings("0001").storedSmtpPassword.rfind("dbenc:1:", 0), 0u);
    EXPECT_TRUE(readNfeSettings("0001").storedProxyPassword.empty());
    second.enter();
    notes->shown.clear();
    NfeSettings there = readNfeSettings("0001");
    there.port = stub.port();
    EXPECT_TRUE(fatlan19::TESTAREMAIL(there));
    // a save on a workstation that cannot read a local value leaves it as it was
    first.enter();
    const std::string local = velq::protectSecret("s3gr3d0");
    exec("UPDATE arq200 SET c200smtppass_ = '" + local + "'");
    second.enter();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", readNfeSettings("0001")));
    EXPECT_EQ(readNfeSettings("0001").storedSmtpPassword, local);
}

TEST_F(SharedPasswords, TheKeyIsMadeOnceAndNeverReplaced) {
    EXPECT_FALSE(ztSharedKey(false));   // nothing made by a read
    EXPECT_FALSE(TABLEEXIST("arqchave"));
    const auto a = ztSharedKey(true);
    second.enter();
    const auto b = ztSharedKey(true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arqchave"), "1");
    // a second row cannot come in
    EXPECT_FALSE(second.db->Execute("INSERT INTO arqchave (zt_unico, chave) VALUES ('S', 'x')"));
    // a damaged key is not replaced: a new password is refused and the row stays as it was
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", account()));
    const std::string stored = readNfeSettings("0001").storedSmtpPassword;
    ASSERT_TRUE(second.db->Execute("UPDATE arqchave SET chave = 'danificada'"));
    NfeSettings s = account();
    s.typedSmtpPassword = "outra";
    notes->shown.clear();
    EXPECT_FALSE(fatlan19::SAVEPARAM("0001", s));
    EXPECT_EQ(lastMessage(), "Não foi possível gravar os dados!");
    EXPECT_EQ(readNfeSettings("0001").storedSmtpPassword, stored);
    EXPECT_EQ(one("SELECT chave AS v FROM arqchave"), "danificada");
    EXPECT_FALSE(readSharedSecret(stored).readable);
}

// ---- the window ----

TEST_F(Settings, SettingsWindowLoadsTheRowAndKeepsItsPictures) {
    NfeSettings s = full();
    s.rootFolder = (home_->path() / "NFe").string();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    std::vector<std::string> combos;
    std::string chosenTitle;
    setFolderDialogHook([&](const std::string& title, const std::string&) {
        chosenTitle = title;
        return (home_->path() / "Outra Pasta").string();
    });
    onNextModal([&](QWidget* top) {
        combos = comboTexts(top);
        EXPECT_EQ(textIn(top, "Endereço do servidor proxy."), "proxy.local");
        EXPECT_EQ(textIn(top, "Senha do servidor proxy (em branco mantém a senha gravada)."), "");
        EXPECT_EQ(textIn(top, "Senha da conta de e-mail (em branco mantém a senha gravada)."), "");
        EXPECT_EQ(textIn(top, "Porta( padrão 25 )."), "465");
        auto* tabs = top->findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        keepPicture(top, "fatlan19_geral");
        tabs->setCurrentIndex(1);
        keepPicture(top, "fatlan19_proxy_pastas");
        tabs->setCurrentIndex(2);
        keepPicture(top, "fatlan19_envio_email");
        buttonNamed(top, "Fechar")->click();
    });
    EXPECT_FALSE(FATLAN19("0001"));
    setFolderDialogHook(nullptr);
    ASSERT_GE(combos.size(), 6u);
    EXPECT_EQ(combos[0], "2 - Outros");
    EXPECT_EQ(combos[2], "5 - Contingência");
    EXPECT_EQ(combos[3], "2 - Homologação");
    EXPECT_EQ(combos[4], "3 - Regime Normal");
    EXPECT_EQ(combos[5].substr(0, 6), "500 - ");
    // closing wrote nothing
    EXPECT_EQ(readNfeSettings("0001").storedSmtpPassword.rfind("dbenc:1:", 0), 0u);
}

// The mail port takes every port (mail relays listen on 2525), whole; anything outside 1 to 65535
// is refused at its field, and the keyboard stays there. A database whose column held three digits
// is widened by the schema's own synchronisation at start.
TEST_F(Settings, TheMailPortTakesEveryPortAndRefusesTheRestAtItsField) {
    // a database as the schema makes it is left alone at start; one made when the column held three
    // digits is widened
    ASSERT_TRUE(completeSchema().empty());
    EXPECT_FALSE(notes->saw("Aguarde...", "wait"));
    exec("ALTER TABLE arq200 MODIFY c200smtpport_ DOUBLE(3, 0) NOT NULL DEFAULT 0");
    ASSERT_TRUE(completeSchema().empty());
    EXPECT_TRUE(notes->saw("Aguarde...", "wait"));
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", full()));
    const std::string port = "Porta( padrão 25 ).";
    const std::string range = "A porta do servidor de e-mail deve ser um número de 1 a 65535.";
    struct Case {
        const char* typed;
        bool taken;
    } cases[] = {{"0", false}, {"65536", false}, {"99999", false}, {"1", true}, {"65535", true}, {"2525", true}};
    std::vector<std::string> seen, expected;
    onNextModal([&](QWidget* top) {
        top->findChild<QTabWidget*>()->setCurrentIndex(2);
        for (const auto& c : cases) {
            notes->shown.clear();
            velq::test::typeInto(top, port, c.typed);
            velq::test::settleFocus();
            const bool refused = lastMessage() == range;
            const bool stays = QApplication::focusWidget() == velq::test::fieldWithMessage(top, port);
            seen.push_back(std::string(c.typed) + (refused ? " refused" : " taken") + (stays ? ", stays" : ", goes on") +
                           " as " + textIn(top, port));
        }
        buttonNamed(top, "Gravar")->click();
    });
    for (const auto& c : cases)
        expected.push_back(std::string(c.typed) + (c.taken ? " taken, goes on" : " refused, stays") + " as " + c.typed);
    EXPECT_TRUE(FATLAN19("0001")) << lastMessage();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(readNfeSettings("0001").port, 2525);
    EXPECT_EQ(one("SELECT c200smtpport_ AS v FROM arq200"), "2525");
    // nor does a save take one
    for (int bad : {0, 65536}) {
        NfeSettings s = full();
        s.port = bad;
        s.proxyHost = "outro";
        EXPECT_FALSE(fatlan19::SAVEPARAM("0001", s)) << bad;
        EXPECT_EQ(lastMessage(), range);
    }
    EXPECT_EQ(one("SELECT c200smtpport_ AS v FROM arq200"), "2525");
}

// A firm that sends no mail leaves the mail page empty and saves; the port is asked for once a mail
// server is typed. A refused save brings up the page of its field and puts the keyboard into it,
// wherever Gravar was pressed from.
TEST_F(Settings, AnEmptyMailPageIsTakenAndARefusedFieldTakesTheKeyboardOnItsPage) {
    const std::string range = "A porta do servidor de e-mail deve ser um número de 1 a 65535.";
    struct Save {
        const char* host;
        int port;
        bool saved;
    } saves[] = {{"", 0, true}, {"   ", 0, true}, {"", 587, true}, {"smtp.padaria.com.br", 0, false},
                 {"smtp.padaria.com.br", 70000, false}, {"smtp.padaria.com.br", 25, true}};
    for (const auto& c : saves) {
        SCOPED_TRACE(std::string("host '") + c.host + "' port " + std::to_string(c.port));
        NfeSettings s = full();
        s.smtpHost = c.host;
        s.port = c.port;
        notes->shown.clear();
        EXPECT_EQ(fatlan19::SAVEPARAM("0001", s), c.saved);
        if (!c.saved) {
            EXPECT_EQ(lastMessage(), range);
        }
    }

    const std::string port = "Porta( padrão 25 ).", host = "Servidor de envio de e-mail (SMTP).",
                      root = "Pasta raiz dos arquivos XML da NF-e.";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> typed;   // field, text, in order
        bool saved;
        int page;              // the page shown after a refusal
        std::string field;     // the field with the keyboard after a refusal
    };
    const Case cases[] = {
        {"empty mail page", {{host, ""}, {port, ""}}, true, 0, ""},
        {"a server without its port", {{host, ""}, {port, ""}, {host, "smtp.padaria.com.br"}}, false, 2, port},
        {"no root folder", {{root, ""}}, false, 1, root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fatlan19::SAVEPARAM("0001", full()));
        notes->shown.clear();
        int page = -1;
        std::string focused, message;
        onNextModal([&](QWidget* top) {
            auto* tabs = top->findChild<QTabWidget*>();
            for (const auto& [field, text] : c.typed) {
                QWidget* f = velq::test::fieldWithMessage(top, field);
                ASSERT_NE(f, nullptr) << field;
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->isAncestorOf(f)) tabs->setCurrentIndex(i);
                velq::test::typeInto(top, field, text);
                velq::test::settleFocus();
            }
            EXPECT_FALSE(notes->saw(range, "message")) << "refused at its field";
            tabs->setCurrentIndex(0);
            QAbstractButton* save = buttonNamed(top, "Gravar");
            save->setFocus();
            velq::test::settleFocus();
            save->click();
            velq::test::settleFocus();
            if (!top->isVisible()) return;
            message = lastMessage();
            page = tabs->currentIndex();
            QWidget* now = QApplication::focusWidget();
            focused = now ? now->property("velqMsg").toString().toStdString() : std::string("<none>");
            buttonNamed(top, "Fechar")->click();
        });
        EXPECT_EQ(FATLAN19("0001"), c.saved) << lastMessage();
        if (c.saved) {
            EXPECT_EQ(readNfeSettings("0001").smtpHost, "");
            EXPECT_EQ(one("SELECT c200smtpport_ AS v FROM arq200"), "0");
        } else {
            EXPECT_NE(message.rfind("Dados gravados", 0), 0u) << message;
            EXPECT_EQ(page, c.page);
            EXPECT_EQ(focused, c.field);
        }
    }
}

// Every page of the settings is reached by keyboard: Ctrl+Tab, Ctrl+PgDn / Ctrl+PgUp and each
// page's Alt letter, and the keyboard lands on the page it opens.
TEST_F(Settings, EveryPageIsReachedByKeyboard) {
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", full()));
    struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int page;   // from 0, after the key
    } table[] = {{"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
                 {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, 2},
                 {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, 1},
                 {"Alt+R", Qt::Key_R, Qt::AltModifier, 0},
                 {"Alt+E", Qt::Key_E, Qt::AltModifier, 2},
                 {"Alt+P", Qt::Key_P, Qt::AltModifier, 1}};
    std::vector<int> pages;
    std::vector<bool> onPage;
    std::vector<QString> captions;
    onNextModal([&](QWidget* top) {
        auto* tabs = top->findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        for (int i = 0; i < tabs->count(); ++i) captions.push_back(tabs->tabText(i));
        for (const auto& t : table) {
            QTest::keyClick(QApplication::focusWidget(), t.key, t.mods);
            QApplication::processEvents();
            velq::test::settleFocus();
            pages.push_back(tabs->currentIndex());
            QWidget* f = QApplication::focusWidget();
            onPage.push_back(f && tabs->currentWidget()->isAncestorOf(f));
        }
        buttonNamed(top, "Fechar")->click();
    });
    FATLAN19("0001");
    // G is Gravar's: the first page takes another letter
    EXPECT_EQ(captions, (std::vector<QString>{"Ge&ral", "&Proxy/Pastas", "&Envio E-mail"}));
    std::vector<int> expected;
    for (const auto& t : table) expected.push_back(t.page);
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(onPage, std::vector<bool>(std::size(table), true));
}

// Alt+G is Gravar's alone: pressed from a field of the first page it saves, and no two controls of
// the window answer to one letter.
TEST_F(Settings, AltGSavesAndNoLetterMeansTwoThings) {
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", full()));
    std::vector<std::string> clashes;
    int page = -1;
    onNextModal([&](QWidget* top) {
        clashes = ZTMNEMONICCLASHES(velq::ui::windowOf(top));
        auto* tabs = top->findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        page = tabs->currentIndex();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
        QApplication::processEvents();
        // a window that stays up is closed, so that the test ends
        if (top->isVisible()) buttonNamed(top, "Fechar")->click();
    });
    EXPECT_TRUE(FATLAN19("0001")) << "Alt+G did not save";
    EXPECT_EQ(page, 0);
    EXPECT_EQ(clashes, std::vector<std::string>{});
}

TEST_F(Settings, SavingFromTheWindowKeepsTheStoredPasswords) {
    NfeSettings s = full();
    s.rootFolder = (home_->path() / "NFe").string();
    ASSERT_TRUE(fatlan19::SAVEPARAM("0001", s));
    const NfeSettings before = readNfeSettings("0001");
    onNextModal([&](QWidget* top) { buttonNamed(top, "Gravar")->click(); });
    EXPECT_TRUE(FATLAN19("0001"));
    const NfeSettings after = readNfeSettings("0001");
    EXPECT_EQ(after.storedSmtpPassword, before.storedSmtpPassword);
    EXPECT_EQ(after.storedProxyPassword, before.storedProxyPassword);
    EXPECT_EQ(after.emissionType, "5");
    EXPECT_EQ(after.csosn, "500");
    EXPECT_DOUBLE_EQ(after.utcHours, -5);
    EXPECT_TRUE(after.tls);
    EXPECT_FALSE(after.authenticate);
}

// ---- the certificate choice ----

TEST_F(Settings, CertificateChooserListsFilesThatDoNotOpen) {
    velq::test::installTestCertificates();
    const TestPki& p = TestPki::get();
    // a file whose stored password is wrong, and one that is no certificate at all
    ASSERT_TRUE(velq::CertStore::install(p.companyPfx, p.password, "senha_errada"));
    std::ofstream(velq::CertStore::folder() / "senha_errada.pfx.pass", std::ios::trunc) << velq::protectSecret("outra") << "\n";
    std::ofstream(velq::CertStore::folder() / "quebrado.pfx") << "não é PKCS#12";
    std::ofstream(velq::CertStore::folder() / "quebrado.pfx.pass") << velq::protectSecret("x") << "\n";

    auto rows = fatlan20::LISTCERTIFICATES();
    ASSERT_EQ(rows.size(), 6u);
    std::map<std::string, fatlan20::CertificateRow> byFile;
    for (const auto& r : rows) byFile[r.file] = r;
    EXPECT_TRUE(velq::sameSerial(byFile["empresa.pfx"].serial, p.companySerial));
    EXPECT_EQ(byFile["empresa.pfx"].name, p.companyCN);
    EXPECT_EQ(byFile["empresa.pfx"].problem, "");
    EXPECT_NE(byFile["empresa.pfx"].validity.find(" até "), std::string::npos);
    EXPECT_EQ(byFile["vencido.pfx"].problem, "Certificado vencido.");
    EXPECT_EQ(byFile["senha_errada.pfx"].serial, "");
    EXPECT_EQ(byFile["senha_errada.pfx"].problem, "A senha gravada não abre o arquivo.");
    EXPECT_EQ(byFile["quebrado.pfx"].serial, "");
    EXPECT_EQ(byFile["quebrado.pfx"].problem.rfind("O arquivo não pôde ser aberto: ", 0), 0u);
    for (const auto& r : rows) EXPECT_EQ(r.problem.find("outra"), std::string::npos);   // never the password

    // choosing stores the serial and shows the data, each part of the names on its own line
    oSistema->dDataSys_ = velq::Date::today();
    ASSERT_TRUE(fatlan20::STORECERTIFICATE("0001", byFile["empresa.pfx"].serial));
    EXPECT_TRUE(velq::sameSerial(one("SELECT c200cert_ AS v FROM arq200 WHERE c200fili_ = '0001'"), p.companySerial));
    std::string memo, title;
    for (const auto& s : notes->shown)
        if (s.kind == "memo") {
            memo = s.text;
            title = s.title;
        }
    EXPECT_EQ(title, "Dados do Certificado");
    EXPECT_EQ(memo.rfind("Dados do certificado selecionado:\r\n\r\nNúmero de Série: ", 0), 0u) << memo;
    EXPECT_NE(memo.find("\r\nPossui chave privada: Sim\r\n"), std::string::npos);
    EXPECT_NE(memo.find("\r\nNome: CN=" + p.companyCN), std::string::npos) << memo;
    for (const auto& line : ZTSPLITLINES(memo)) EXPECT_EQ(line.find(','), std::string::npos) << line;
}

// A password file whose text is neither a protected password that opens nor one typed in the
// clear is reported as an invalid password and left as it was.
TEST_F(Settings, CertificateChooserNamesADamagedPasswordFile) {
    velq::test::installTestCertificates();
    const TestPki& p = TestPki::get();
    ASSERT_TRUE(velq::CertStore::install(p.companyPfx, p.password, "danificada"));
    const auto pass = velq::CertStore::folder() / "danificada.pfx.pass";
    const std::string damaged = "Enc:1:" + velq::protectSecret(p.password).substr(6) + "\n";
    std::ofstream(pass, std::ios::binary | std::ios::trunc) << damaged;
    std::map<std::string, fatlan20::CertificateRow> byFile;
    for (const auto& r : fatlan20::LISTCERTIFICATES()) byFile[r.file] = r;
    EXPECT_EQ(byFile["danificada.pfx"].problem, "Senha do certificado inválida: danificada.pfx");
    EXPECT_EQ(byFile["danificada.pfx"].serial, "");
    EXPECT_EQ(byFile["empresa.pfx"].problem, "");
    std::ifstream in(pass, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

TEST_F(Settings, CertificateWindowPicksARow) {
    velq::test::installTestCertificates();
    exec("INSERT INTO arq200 (c200fili_) VALUES ('0001')");
    oSistema->dDataSys_ = velq::Date::today();
    onNextModal([&](QWidget* top) {
        keepPicture(top, "fatlan20_chooser");
        buttonNamed(top, "Selecionar")->click();   // the first row: the older-format certificate
    });
    EXPECT_TRUE(FATLAN20());
    EXPECT_TRUE(velq::sameSerial(one("SELECT c200cert_ AS v FROM arq200"), TestPki::get().legacySerial));
    // without a settings row the current branch is refused
    exec("DELETE FROM arq200");
    EXPECT_FALSE(FATLAN20());
    EXPECT_EQ(lastMessage(), "Configurações de ambiente da nota fiscal eletrônica não \r\nencontradas ! \r\n"
                             "Favor providenciar as devidas configurações ou contate o suporte.");
}

// ---- the event windows' pictures ----

TEST_F(Settings, EventWindowsPictures) {
    exec("INSERT INTO arq200 (c200fili_, c200past_) VALUES ('0001', '" + (home_->path() / "NFe").string() + "')");
    oSistema->dDataSys_ = velq::Date::fromISO("2026-12-15");
    oSistema->cSerieNF_ = "1 ";
    struct Case {
        int mode;
        const char* picture;
        std::vector<const char*> buttons;
    } cases[] = {
        {1, "fatlan16_consulta", {"Consultar", "Danfe", "E-Mail", "Download", "Fechar"}},
        {2, "fatlan16_cancelamento", {"Enviar", "Fechar"}},
        {3, "fatlan16_correcao", {"Enviar", "Imprimir", "Fechar"}},
    };
    for (const auto& c : cases) {
        onNextModal([&](QWidget* top) {
            for (const char* b : c.buttons) EXPECT_TRUE(buttonNamed(top, b)) << c.picture << " " << b;
            keepPicture(top, c.picture);
            buttonNamed(top, "Fechar")->click();
        });
        FATLAN16(c.mode);
    }
    onNextModal([&](QWidget* top) {
        keepPicture(top, "fatlan18");
        buttonNamed(top, "Fechar")->click();
    });
    FATLAN18();
    // without the root folder the list does not open
    exec("UPDATE arq200 SET c200past_ = ''");
    notes->shown.clear();
    FATLAN16(1);
    EXPECT_EQ(lastMessage(), "Pasta raiz da NFe não encontrada ! ");
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
