#include "app/start/MAIN.h"

#include "app/utilities/NFEBRANCH.h"
#include "app/utilities/CRIA.h"
#include "app/utilities/VELUPDATE.h"
#include "data/tracelog.h"

#include <cstdlib>
#include <filesystem>

#include <netdb.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include "data/environment.h"
#include "data/sistema.h"
#include "data/reference.h"
#include "data/sql.h"
#include "platform/dbf.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/instance_lock.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
using velq::notifier;
using velq::Value;

namespace {

// The host name resolves: the database server can be reached by name.
bool hostResolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    return rc == 0;
}

// The start is refused: the message, and on its second line what went wrong (never a password).
// Want of room on the disk says too what was kept of the database and what to do.
bool refuseStart(const std::string& cause, const std::string& kept = "O banco de dados foi mantido como estava.") {
    std::string why = velq::utf8::trim(cause);
    if (why.rfind("Espaço insuficiente em disco", 0) == 0) why += "\r\n" + kept + "\r\nLibere espaço nesse disco e abra o programa de novo.";
    notifier().message("Não foi possível conectar ao banco de dados !" + (why.empty() ? std::string() : "\r\n" + why));
    return false;
}

// Runs in the process that builds a new embedded database: the whole schema, then the check that
// nothing of it is missing. What is shown there goes nowhere: the first failure is the cause.
bool buildNewDatabase(const std::shared_ptr<velq::DbConnection>& c, std::string* error) {
    auto quiet = std::make_shared<velq::ScriptedNotifier>();
    velq::installNotifier(quiet);
    oSistema->hConnect = c;
    if (appHooks().createSchema) appHooks().createSchema();
    auto gaps = schemaGaps();
    if (gaps.empty()) gaps = referenceGaps();   // whole: every table, and the reference rows in them
    if (gaps.empty()) return true;
    // a write refused for want of room names the disk and what it lacks
    if (const std::string room = c->roomRefusal(); !room.empty()) {
        *error = room;
        return false;
    }
    for (const auto& shown : quiet->shown) {
        size_t at = shown.text.find("Erro retornado: ");
        if (at != std::string::npos) {
            std::string why = shown.text.substr(at + 16);
            size_t b = why.find_first_not_of(" \r\n"), e = why.find_last_not_of(" \r\n");
            *error = b == std::string::npos ? why : why.substr(b, e - b + 1);
            return false;
        }
    }
    *error = "O banco de dados ficou incompleto (" + gaps.front() + ").";
    return false;
}

// The temporaries that processes which no longer run left in the installation's folders (the
// settings', the certificates' passwords, the company list's, the NF-e tree's under it); the
// embedded database's folder is its server's.
void removeLeftTemporaries() {
    const fs::path h = velq::home();
    velq::removeStaleTemporaries(h, 5, {h / "data" / "db"});
    // an earlier build's report temporary named no process: nobody else writes in this folder
    std::error_code ec;
    fs::remove(h / ".Erro.log.tmp", ec);
}

}  // namespace

bool CONFIGVARS() {
    TSistema& s = *oSistema;
    s.cFolder_ = velq::home().string();
    if (s.cFolder_.empty() || s.cFolder_.back() != '/') s.cFolder_ += "/";
    s.cPastaSchemasNFe_ = velq::InstallSettings::get("nfe/schemas_dir", s.cFolder_ + "Schemas");
    // The bitmaps, icons and cursors are built into the program.
    s.hDll = 1;
    // A copy started under another file name: the program's own lock is taken already.
    if (!velq::holdProcessLock(s.EXENAME + ".Exe")) {
        notifier().message("Já existe uma instância do sistema sendo executada !");
        return false;
    }
    // A copy started on the same installation from another desktop session has run-time locks of
    // its own: the installation folder holds one of its own too.
    std::string unwritable;
    if (!velq::holdFolderLock(velq::home(), &unwritable)) {
        if (!unwritable.empty())
            notifier().message("Não é possível gravar na pasta da instalação " + velq::home().string() + ": " + unwritable +
                               ".\r\nVerifique se a pasta é do seu usuário e se o disco permite gravação.");
        else
            notifier().message("Já existe uma instância do sistema sendo executada !\r\nA instalação " +
                               velq::home().string() + " está em uso por outro programa.");
        return false;
    }
    // the installation is this program's alone now: what a program that ended left half written
    // goes (a folder shared with other computers keeps their temporaries)
    removeLeftTemporaries();
    s.cHost_ = velq::InstallSettings::get("database/host");
    s.cDataBase_ = velq::InstallSettings::get("database/name", "velquin");
    s.cLogin_ = velq::InstallSettings::get("database/user");
    s.cPassWord_ = velq::InstallSettings::secret("database/password").value_or("");
    s.cDbDriver_ = "MYSQL";
    return true;
}

bool CONECTSQL() {
    TSistema& s = *oSistema;
    velq::DbParams p;
    p.host = s.cHost_;
    p.port = static_cast<unsigned>(velq::InstallSettings::getInt("database/port", 3306));
    p.database = s.cDataBase_;
    p.user = s.cLogin_;
    p.password = s.cPassWord_;
    p.embeddedDir = fs::path(s.cFolder_) / "data" / "db";
    // the room a save of the embedded database needs free before it begins (0: no check)
    const int minFreeMb = velq::InstallSettings::getInt("database/min_free_mb", static_cast<int>(velq::DbParams::kDefaultMinFreeBytes >> 20));
    p.minFreeBytes = minFreeMb > 0 ? static_cast<std::uint64_t>(minFreeMb) << 20 : 0;
    // how long a statement waits for a row or table another workstation holds (0: the server's own bound)
    const int lockWait = velq::InstallSettings::getInt("database/lock_wait_timeout", static_cast<int>(velq::DbParams::kDefaultLockWaitSeconds));
    p.lockWaitSeconds = lockWait > 0 ? static_cast<unsigned>(lockWait) : 0;
    std::string error;
    // A new installation: the embedded database is built beside its place and moved in only when
    // its schema is complete, so a failure (a full disk ...) leaves nothing half made behind.
    std::error_code ec;
    if (p.embedded() && (!fs::exists(p.embeddedDir, ec) || fs::is_empty(p.embeddedDir, ec))) {
        if (!velq::DbConnection::buildEmbedded(p, buildNewDatabase, &error)) {
            // the folder it was built in is gone: its disk is named by the installation's data folder
            // (the server's own words are in its log)
            const fs::path data = p.embeddedDir.parent_path();
            if (error.rfind("Espaço insuficiente em disco", 0) == 0) {
                const auto room = fs::space(data, ec);
                error = "Espaço insuficiente em disco: o banco de dados novo não coube no disco da pasta " + data.string() +
                        (ec ? std::string() : " (" + std::to_string(room.available >> 20) + " MB livres)") + ".";
            }
            return refuseStart(error, "O banco de dados novo não foi criado, e nada dele ficou no disco.");
        }
    }
    s.hConnect = velq::DbConnection::open(p, &error);
    if (!s.hConnect) return refuseStart(error);
    // Every start: a database that lacks tables, columns or indexes of the schema is brought up to
    // it; one that cannot be is not worked on. On a disk without the room for it nothing is begun.
    if (const std::string room = s.hConnect->roomRefusal(); !room.empty() && (!schemaGaps().empty() || !referenceGaps().empty())) {
        SQLDISCONNECT();
        return refuseStart(room + "\r\nO banco de dados precisa ser completado e não há espaço para isso.");
    }
    auto gaps = completeSchema();
    if (!gaps.empty()) {
        std::string list;
        for (size_t i = 0; i < gaps.size() && i < 5; ++i) list += (i ? ", " : "") + gaps[i];
        if (gaps.size() > 5) list += " ...";
        SQLDISCONNECT();
        return refuseStart("O banco de dados está incompleto (" + list + ").");
    }
    // A new database on a server has its tables now, but none of the shared rows a first company
    // is registered with (states, Brazil, the municipalities), and an embedded one built before
    // its rows were checked may lack them: tables still empty get them.
    if (!ZTLOADREFERENCEROWS() && !ztFailureTold())
        notifier().message("Não foi possível gravar as tabelas de estados, países e municípios!");
    ZTTRACELOGCREATE();
    // the XML root that earlier builds stored as this folder's path follows the installation from now on
    markDefaultXmlRoots();

    READLOCALCOMPANIES();
    return true;
}

void READLOCALCOMPANIES() {
    TSistema& s = *oSistema;
    s.aEmitentes = Value::array();
    auto file = fs::path(s.cFolder_) / "data" / "arq000.dbf";
    std::string dbfError;
    if (auto table = velq::DbfTable::read(file, &dbfError)) {
        for (size_t i = 0; i < table->size(); ++i)
            s.aEmitentes.push(Value::array({table->value(i, "c000codi_"), table->value(i, "c000nome_"), table->value(i, "c000cnpj_")}));
    } else if (!dbfError.empty()) {
        // A damaged list is left as it is; the program goes on with an empty list.
        notifier().message(dbfError);
    }
}

void SQLDISCONNECT() {
    if (!oSistema) return;
    if (oSistema->hConnect && oSistema->hConnect->isOpen()) oSistema->hConnect->Close();
    oSistema->hConnect.reset();
}

bool FINALIZAR(bool askFirst) {
    if (oSistema && oSistema->User_Version_ && askFirst) {
        int answer = notifier().ask("Confirmação de finalização do " + oSistema->EXENAME + ".\r\nVocê tem certeza que deseja sair agora ?  ",
                                    {"Sim", "Não"}, "Sair do Sistema");
        if (answer != 1) return false;
    }
    notifier().waitOpen("Aguarde, desconectando do banco de dados...");
    if (oSistema && oSistema->hDll > 0) oSistema->hDll = 0;
    SQLDISCONNECT();
    notifier().waitClose();
    if (appHooks().releaseResources) appHooks().releaseResources();
    oSistema.reset();
    velq::releaseProcessLocks();
    velq::endProcess(0);
}

std::vector<std::string> emitenteItems() {
    std::vector<std::string> items;
    for (const auto& row : oSistema->aEmitentes.arr()) {
        items.push_back(row[0].toString() + "-" + velq::utf8::padRight(velq::utf8::left(row[1].toString(), 55), 55) + " " +
                        velq::TRANSFORM(row[2], "@R 99.999.999/9999-99"));
    }
    return items;
}

bool SELECIONAEMITENTE() {
    auto items = emitenteItems();
    if (items.empty() || !appHooks().chooseCompany) return false;
    auto chosen = appHooks().chooseCompany(items);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(items.size())) return false;
    oSistema->cFilial_ = velq::utf8::left(items[*chosen], 4);
    return true;
}

namespace {

// The database holds a company (registered by another workstation, or before the local list was lost).
bool databaseHasCompanies() {
    auto c = oSistema ? oSistema->hConnect : nullptr;
    auto rows = c ? c->Query("SELECT 1 FROM arq000 LIMIT 1") : nullptr;
    return rows && rows->LastRec() > 0;
}

}  // namespace

bool CHECKCONFIGS() {
    TSistema& s = *oSistema;
    std::error_code ec;
    fs::remove(fs::path(s.cFolder_) / "TMP.exe", ec);
    if (s.User_Version_ && appHooks().checkUpdate) appHooks().checkUpdate(false);
    // A workstation joining a database that has its companies already, in the service build: the
    // company register of its menu lists them and takes one into the local list.
    const bool joining = s.aEmitentes.arr().empty() && !s.User_Version_ && databaseHasCompanies();
    if (!s.aEmitentes.arr().empty()) {
        if (!SELECIONAEMITENTE()) FINALIZAR(false);
    } else if (joining) {
        // nothing to register and nothing to refuse: straight on to the menu
    } else if (appHooks().runWizard) {
        bool done = appHooks().runWizard(false);
        // a wizard given up ends the user build; the service build goes on to its menu, where the
        // company register lists every company of the database and takes one into the local list
        if (!done && s.User_Version_) FINALIZAR(false);
    } else {
        // no company yet and no wizard in this build to register one: say so and how to go on
        notifier().waitClose();
        notifier().message("Nenhum emitente cadastrado.\r\n"
                           "O cadastro do primeiro emitente é feito pelo assistente de configuração, que ainda não\r\n"
                           "faz parte desta versão. Para usar o sistema agora, copie o arquivo data/arq000.dbf e a\r\n"
                           "pasta data/db de uma instalação que já tenha o emitente para a pasta " + s.cFolder_ + ".",
                           "Nenhum emitente cadastrado");
        FINALIZAR(false);
    }
    notifier().waitOpen("Verificando parâmetros...");
    std::string wizardDone = appHooks().loadCompany ? appHooks().loadCompany() : std::string("S");
    double branch = velq::parseNumber(velq::utf8::trim(s.cFilial_));
    if (branch <= 0 && !joining) {
        notifier().waitClose();
        notifier().message("Não é possível iniciar o sistema sem o cadastro de um emitente de\r\nnota fiscal eletrônica! ",
                           "Não é possível iniciar o sistema");
        if (s.User_Version_) FINALIZAR(false);
    }
    if (wizardDone != "S") {
        notifier().waitClose();
        notifier().message("O assistente de configuração do emitente não foi concluído.\r\n"
                           "É necessário executar novamente e concluir todas as etapas! ",
                           "Assistente não concluído");
        // completed now, the company is loaded again and the program goes on
        if (!appHooks().runWizard || !appHooks().runWizard(true)) FINALIZAR(false);
        notifier().waitOpen("Verificando parâmetros...");
        if (appHooks().loadCompany) appHooks().loadCompany();
    }
    notifier().waitClose();
    return true;
}

std::string mainWindowTitle() {
    const TSistema& s = *oSistema;
    return s.EXENAME + " Versão " + std::to_string(s.EXEBUILD) + " " + s.cDbDriver_ + " " + s.cHost_ + " - [ " + s.cFilial_ + "-" +
           velq::utf8::trim(s.cRaza_) + "-" + velq::TRANSFORM(Value(s.cCgc_), "@R 99.999.999/9999-99") + " ]";
}

void MAINWINDOWSTART() {
    notifier().waitClose();
    CHECKCONFIGS();
    if (appHooks().hideSubButtons) appHooks().hideSubButtons();
    if (appHooks().setMainTitle) appHooks().setMainTitle(mainWindowTitle());
}

void installProgramEnd() {
    velq::setEndProcessHook([](int code) {
        velq::DbConnection::endLibrary();
        std::exit(code);
    });
}

void keepSecretsOutOfCoreDumps() {
    if (!serviceBuildSetting()) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool MAIN() {
    keepSecretsOutOfCoreDumps();
    oSistema = std::make_unique<TSistema>();
    if (!CONFIGENV()) return false;
    if (!CONFIGVARS()) return false;
    notifier().waitOpen("Inicializando sistema...");
    // the embedded database lives on this computer: only a database server is reached over the network
    notifier().waitOpen(oSistema->cHost_.empty() ? "Acessando banco de dados local..." : "Acessando banco de dados na nuvem...");
    // The connectivity test applies to a database server only; the embedded database starts offline.
    if (!oSistema->cHost_.empty() && !hostResolves(oSistema->cHost_)) {
        notifier().waitClose();
        notifier().message("Não foi possível estabelecer conexão com o banco de dados.\r\n"
                           "Verifique sua conexão com a internet e tente novamente.");
        return false;
    }
    registerSchemaCreation();
    appSteps().endProgram = [] { FINALIZAR(false); };   // the updater ends the program through it
    registerUpdater();
    if (!CONECTSQL()) {
        notifier().waitClose();
        return false;
    }
    if (appHooks().runMainWindow) appHooks().runMainWindow();
    return true;
}
