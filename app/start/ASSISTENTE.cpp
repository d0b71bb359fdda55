/*
 * Sets up a new issuing company in a chain of steps, and brings a company already in the database
 * back to an installation whose local table lacks it. ASSISTENTENOVOEMITENTE runs the company
 * form, the module window, the registered steps and the default data in that order, starting over
 * from the form when one fails. TRYRECOVERY asks for CNPJ, e-mail and contact, STARTSENDKEY mails
 * a code and keeps its digest in arq000, and STARTRECOVERY checks the typed code, spends it and
 * writes the local row. The two halves meet in gRecovered, the company last recovered, and
 * gWizardAtStartup, which selects the closing message.
 */
#include "app/start/ASSISTENTE.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "app/start/CONFIG01.h"
#include "app/registers/FISARQ06.h"
#include "app/registers/REGISTERLIST.h"
#include "app/utilities/TOOLS.h"
#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/dbf.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {

using velq::sql::q;
// Trimmed and compared without regard to case (accented letters too).
bool sameText(const std::string& a, const std::string& b) {
    return QString::fromStdString(utf8::trim(a)).compare(QString::fromStdString(utf8::trim(b)), Qt::CaseInsensitive) == 0;
}

// Set by STARTRECOVERY once the local row is there, and read by the wizard right after the form
// reports a recovery. Empty until the first success; a later failed attempt leaves the earlier
// company in it.
std::string gRecovered;
// while the start-up runs the wizard
bool gWizardAtStartup = false;

}  // namespace

// Maps a step name to a function that gets the company code and returns false to stop the wizard.
// The map is created on the first call, so code that registers a step during static initialisation
// doesn't depend on the order of the source files.
std::map<std::string, std::function<bool(const std::string&)>>& wizardSteps() {
    static std::map<std::string, std::function<bool(const std::string&)>> steps;
    return steps;
}

// Returns a reference, not a copy: its text changes with the next successful recovery, so copy it
// to keep it.
const std::string& lastRecoveredCompany() { return gRecovered; }

// ---- modules ----

bool DEFINEMODULOS(const std::string& company, bool& nfe, bool& cte, bool& nfse, bool& nfce) {
    auto& n = velq::notifier();
    auto d = ZtSqlData::New("SELECT c000mod01_, c000mod02_, c000mod03_, c000mod04_ FROM arq000 WHERE c000codi_ = " +
                            q(company), 1);
    if (d->failed()) return false;   // not read is no "no company": the SQL layer said why
    if (d->nRecords == 0) {
        n.message("Para definição dos módulos a serem utilizados, é necessário cadastrar\r\n a empresa antes!");
        return false;
    }
    // Only "S" counts as enabled; blank or anything else leaves the box unticked.
    bool stored[4];
    for (int i = 0; i < 4; ++i)
        stored[i] = utf8::trim(d->Fld("c000mod0" + std::to_string(i + 1) + "_").toString()) == "S";
    Window w = WINDOWNEW(0, 2, 24, 84, "Definição dos módulos a serem utilizados");
    struct Group {
        const char* frame;
        const char* box;
        const char* text;
    };
    // The order is the link to the columns: entry 0 is c000mod01_, entry 3 is c000mod04_. The
    // boxes, the stored flags and the output pointers use the same index, so moving an entry here
    // means moving it in all of them.
    const Group groups[] = {
        {"Emissão de Nota Fiscal de Produtos", "Habilitar emissão de NFE - Nota Fiscal Eletrônica de Produtos",
         "Emissão e controle de notas fiscais de produtos, com autorização do Sefaz nacional."},
        {"Emissão de Conhecimento de Frete", "Habilitar emissão de CTE - Conhecimento de Transporte Eletrônico",
         "Emissão e controle de conhecimento de frete, com autorização do Sefaz nacional."},
        {"Emissão de Notas Fiscais de Serviços", "Habilitar emissão de NFSE - Nota Fiscal de Serviços Eletrônica Municipal",
         "Emissão e controle de notas de serviços, com autorização da prefeitura, nas cidades habilitadas."},
        {"Emissão de Cupom Fiscal", "Habilitar emissão de NFCE - Cupom Fiscal Eletrônico",
         "Emissão e controle de cupom fiscal, com autorização do Sefaz nacional."},
    };
    Check boxes[4];
    // Running vertical position of the frames: 8, 102, 196 and 318, as each takes its height plus
    // a gap of 12 and the third is 110 high instead of 82. It ends at 412, from which the two
    // buttons are placed.
    double top = 8;
    for (int i = 0; i < 4; ++i) {
        const double height = i == 2 ? 110 : 82;
        WBOXWINDOW(w, textRow(top), textCol(8), textRow(top + height), textCol(790), std::string(groups[i].frame));
        boxes[i] = CHECKNEW(w);
        WADDCHECK(boxes[i], checkRow(top + 24), checkCol(20), groups[i].box, groups[i].box);
        WTEXTWINDOW(w, textRow(top + 54), textCol(40), Value(groups[i].text), 0, "Arial", 12);
        if (i == 2) {
            WTEXTWINDOW(w, textRow(top + 82), textCol(40), Value("Clique aqui para ver quais cidades habilitadas:"), 0,
                        "Arial", 12);
            WBUTTONWINDOW(w, buttonRow(top + 74), buttonCol(420), "Pesquisar", [] { FISARQ06(false, true); },
                          "Ver as cidades habilitadas para a emissão de NFS-e.", 0, false, "search16");
        }
        top += height + 12;
    }
    // The handlers below capture this and the other locals by reference, so they may run only
    // while this function is still waiting in ACTIVE.
    bool saved = false;
    WBUTTONWINDOW(
        w, buttonRow(top + 10), buttonCol(590), "Gravar",
        [&] {
            // Builds one UPDATE for the four flags, with the comma put before every column but the
            // first: "SET c000mod01_ = 'S', c000mod02_ = 'N', ...".
            std::string sql = "UPDATE arq000 SET ";
            for (int i = 0; i < 4; ++i)
                sql += std::string(i ? ", " : "") + "c000mod0" + std::to_string(i + 1) + "_ = '" +
                       (LCHECKGET(boxes[i]) ? "S" : "N") + "'";
            // After a failed UPDATE the window stays open with the ticks as they are, so the user
            // can try again or leave.
            if (ZTEXECSQL(sql + " WHERE c000codi_ = " + q(company))) {
                saved = true;
                ZTCLOSEWINDOW(w, true);
            }
        },
        "Gravar os módulos escolhidos.", 0, false, "ok16");
    WBUTTONWINDOW(w, buttonRow(top + 10), buttonCol(690), "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Retornar sem gravar.", 0,
                  false, "close16");
    ZTWINDOWSTART(w, [&] {
        for (int i = 0; i < 4; ++i) CHECKSET(boxes[i], stored[i]);
    });
    bool* out[4] = {&nfe, &cte, &nfse, &nfce};
    // The caller's flags are copied from the boxes at closing, not from the table, so they can
    // hold ticks that were never saved. Only the returned value tells whether the choice was
    // stored. The early returns above leave the flags untouched.
    ZTWINDOWCLOSE(w, [&] {
        for (int i = 0; i < 4; ++i) *out[i] = LCHECKGET(boxes[i]);
        return true;
    });
    SHOW(w);
    ACTIVE(w);
    return saved;
}

// ---- default data ----

bool INSEREDADOSAUTOMATICOS(const std::string& company) {
    // Each table is cleared of the company's rows before it is filled, so running the wizard again
    // makes no duplicates; it also replaces what was changed in those rows since. The whole set
    // runs in one transaction, and the result of ZTENDTRANSACTION decides what is returned.
    auto& n = velq::notifier();
    n.waitOpen("Aguarde enquanto registramos algumas informações....");
    const std::string c = q(company);
    ZTSTARTTRANSACTION();
    ZTEXECSQL("DELETE FROM arq071 WHERE c071fili_ = " + c);
    // Read only for the number in the wait message; without a row it shows 0 and the copy goes on.
    auto count = ZtSqlData::New("SELECT COUNT(*) AS n FROM arq071p");
    n.waitOpen("Aguarde enquanto registramos algumas informações....  " +
               std::to_string(static_cast<long>(count->nRecords ? count->Fld("n").number() : 0)) + ".");
    // the rows go from table to table inside the server: no text of them passes through SQL text
    ZTEXECSQL("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071obse_, c071trib_, c071impo_, c071tipi_, "
              "c071memo_, c071tpco_, c071csit_) SELECT " + c +
              ", c071codi_, c071masc_, c071desc_, c071obse_, c071trib_, c071impo_, c071tipi_, c071memo_, c071tpco_, "
              "c071csit_ FROM arq071p");
    ZTCHECKSEQUENCIAL("arq071", "c071codi_", true, company);
    ZTEXECSQL("DELETE FROM arq046 WHERE c046fili_ = " + c);
    ZTEXECSQL("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES (" + c + ", '000001', 'SEM DEBITO', 'S'), (" +
              c + ", '000002', '28 DIAS', 'N'), (" + c + ", '000003', '30 DIAS', 'N'), (" + c + ", '000004', '28/56 DIAS', 'N')");
    ZTCHECKSEQUENCIAL("arq046", "c046codi_", true, company);
    ZTEXECSQL("DELETE FROM arq046b WHERE c046fili_ = " + c);
    // Instalments of the payment terms above, each term's percentages adding up to 100: '000004'
    // (28/56 DIAS) has 50 at 28 days and 50 at 56. '000001' (SEM DEBITO) gets no row here. The
    // codes must match those inserted into arq046.
    ZTEXECSQL("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES (" + c +
              ", '000002', '001', 28, 100), (" + c + ", '000003', '001', 30, 100), (" + c + ", '000004', '001', 28, 50), (" +
              c + ", '000004', '002', 56, 50)");
    // Unlike the tables above, only code '000001' is replaced; other rows the company has in
    // arq244 stay.
    ZTEXECSQL("DELETE FROM arq244 WHERE c244fili_ = " + c + " AND c244codi_ = '000001'");
    ZTEXECSQL("INSERT INTO arq244 (c244fili_, c244codi_, c244nome_, c244desc_) VALUES (" + c +
              ", '000001', 'EXEMPLO DE OBSERVAÇÃO ADICIONAL', " + q("Esta nota foi emitida dentro da legislação em vigor.") +
              ")");
    ZTCHECKSEQUENCIAL("arq244", "c244codi_", true, company);
    // Inside the same transaction, so the company is marked only together with its default rows.
    ZTEXECSQL("UPDATE arq000 SET c000asco_ = 'S' WHERE c000codi_ = " + c);
    const bool ok = ZTENDTRANSACTION();
    // The wait window goes first, on success and failure alike, so that it doesn't stay up behind
    // the message.
    n.waitClose();
    if (!ok) n.message("Não foi possível gravar os dados iniciais da empresa emitente!");
    return ok;
}

// ---- wizard ----

bool ASSISTENTENOVOEMITENTE(bool* recovered, const std::string& companyCode, bool atStartup, std::string* companyOut) {
    auto& n = velq::notifier();
    // Raises gWizardAtStartup for the length of this call; the destructor puts the old value back
    // on every return. The "or" keeps it raised when a wizard without atStartup runs inside one
    // that has it.
    struct StartupFlag {
        bool before;
        explicit StartupFlag(bool on) : before(gWizardAtStartup) { gWizardAtStartup = on || before; }
        ~StartupFlag() { gWizardAtStartup = before; }
    } flag(atStartup);
    std::string kept;   // the company saved by an earlier pass
    // Giving up is asked with "Não", going on, as the default: the wizard must be run to its end.
    auto giveUp = [&n] {
        // Choices count from 1, so 1 is "Sim" and only that answer gives up.
        return n.askDefault("O processo de configuração de novo emitente não foi concluído.\r\n"
                            "Para estar habilitado a emitir NFe você precisa concluir o processo.\r\n"
                            "Se você sair agora sem concluir o restante das etapas, terá que voltar e\r\n"
                            "executar este assistente novamente até o final.\r\n"
                            "Deseja mesmo fechar o assistente agora?",
                            {"Sim", "Não"}, 2) == 1;
    };
    // A blank code becomes "0", which the form gets until a company has been saved.
    std::string given = utf8::trim(companyCode).empty() ? std::string("0") : utf8::trim(companyCode);
    // Each pass runs all the steps from the company form on. It ends with success, with a
    // recovery, or with "Sim" to giving up; "Não" starts the next pass.
    for (;;) {
        bool stepFailed = true;
        // Runs once; it is a block that "break" can leave. Any step that fails jumps out with
        // stepFailed still true, and so reaches the question at the bottom of the loop.
        do {
            std::string shown;
            bool rec = false;
            // the company form left unsaved asks at once, before it closes: "Não" keeps it as typed
            bool gaveUp = false;
            const bool ok = CADASTROEMPRESAFORM(kept.empty() ? given : kept, shown, rec, [&] {
                gaveUp = giveUp();
                return gaveUp;
            });
            // The question was already answered inside the form, so the wizard leaves without
            // asking it a second time.
            if (gaveUp) return false;
            // A recovered company skips the remaining steps: no modules are asked for and no
            // default data is written over what it already has in the database. Its code comes
            // from gRecovered.
            if (rec) {
                if (recovered) *recovered = true;
                if (companyOut) *companyOut = lastRecoveredCompany();
                return true;
            }
            if (!ok) break;
            // From here on a failed step reopens the company just saved instead of beginning
            // another one.
            kept = shown;
            bool nfe = false, cte = false, nfse = false, nfce = false;
            if (!DEFINEMODULOS(kept, nfe, cte, nfse, nfce)) break;
            bool ran = true;
            // The order of the names is the order of the steps. A name with no entry, or with an
            // empty function, counts as passed; the first one returning false ends the pass.
            for (const char* step : {"FATLAN19", "FATLAN20"}) {
                auto it = wizardSteps().find(step);
                if (it != wizardSteps().end() && it->second && !it->second(kept)) {
                    ran = false;
                    break;
                }
            }
            if (!ran) break;
            if (!INSEREDADOSAUTOMATICOS(kept)) break;
            stepFailed = false;
        } while (false);
        if (!stepFailed) {
            if (companyOut) *companyOut = kept;
            if (atStartup)
                n.message("O processo de configuração de novo emitente foi concluído.");
            else
                n.message("O processo de configuração de novo emitente foi concluído.\r\n"
                          "Para iniciar a emissão de NFe você precisa sair e entrar\r\n"
                          "novamente e selecionar o novo emitente na tela inicial.");
            return true;
        }
        if (giveUp()) return false;
    }
}

// ---- recovery ----

std::string GERANEWKEY() {
    // Capitals and digits only, which is why STARTRECOVERY can upper-case what was typed before
    // comparing it.
    static const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code;
    // One buffer of 16 bytes usually yields the six symbols, but bytes are skipped below, so
    // another is drawn when it falls short.
    while (code.size() < 6) {
        unsigned char buf[16];
        // No code rather than a predictable one; STARTSENDKEY sees that the length isn't 6 and
        // sends nothing.
        if (RAND_bytes(buf, sizeof buf) != 1) return {};
        for (unsigned char b : buf) {
            // 252 = 7 x 36: the bytes above it would favour the first symbols
            if (b >= 252 || code.size() == 6) continue;
            // For example, byte 9 and byte 45 both give '9', byte 46 gives 'A' and byte 251 gives
            // 'Z'; each symbol has exactly seven byte values.
            code += symbols[b % 36];
        }
    }
    return code;
}

// Plain SHA-256 of the text as 64 lower-case hex digits, high half of each byte first. It takes no
// salt; the codes kept in c000chav_ go through codeDigest instead.
std::string recoveryDigest(const std::string& code) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(code.data(), code.size(), md, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

namespace {

// A mailed code as c000chav_ keeps it: "r1:<issued>:<wrong>:<salt>:<digest>", the time it was
// issued (seconds since 1970), the wrong codes typed since, a random salt and the PBKDF2-HMAC-SHA256
// of the code with the CNPJ under that salt (both base64). A code is good for 30 minutes and one
// use; the fifth wrong code voids it.
constexpr std::int64_t kRecoveryLifetime = 30 * 60;
// The wrong code that brings the count to this number clears the stored one: after four the code
// still works, the fifth voids it.
constexpr int kRecoveryTries = 5;
// The stored text doesn't record the number of rounds, so changing it makes the codes already
// mailed fail to match.
constexpr int kRecoveryRounds = 100000;
// readStored demands exactly these sizes, so a change here refuses the codes still waiting. Both
// are multiples of three, which keeps the base64 free of padding.
constexpr size_t kRecoverySalt = 9, kRecoveryDigest = 18;   // 12 and 24 characters in base64
// Shared by several refusals: no code was mailed, it was used or replaced, or it was typed wrong.
// The user isn't told which.
const char* const kCodeWrong = "O código de recuperação não confere !";

struct RecoveryCode {
    std::int64_t issued = 0;
    int wrong = 0;
    std::string salt, digest;   // bytes
};

// Joining the CNPJ to the code ties it to one company: the same six symbols give another digest
// elsewhere. Sending and checking must therefore pass the CNPJ in the same form, digits only.
// Returns an empty string on failure, which callers must not take for a digest.
std::string codeDigest(const std::string& code, const std::string& cnpj, const std::string& salt) {
    const std::string secret = code + "|" + cnpj;
    std::string out(kRecoveryDigest, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), kRecoveryRounds, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

// Must stay the mirror of readStored. Base64 has no ':', so the text always splits back into five
// parts.
std::string storedForm(const RecoveryCode& c) {
    return "r1:" + std::to_string(c.issued) + ":" + std::to_string(c.wrong) + ":" + velq::base64Encode(c.salt) + ":" +
           velq::base64Encode(c.digest);
}

// Gives nothing for any text that isn't complete and well formed. An empty column, which is how a
// used or voided code is left, splits into one part and is refused here too.
std::optional<RecoveryCode> readStored(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Empty parts are kept, and the text after the last colon is added below, so four colons
    // always make five parts.
    for (size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1) parts.push_back(text.substr(at, colon - at));
    parts.push_back(text.substr(at));
    if (parts.size() != 5 || parts[0] != "r1") return std::nullopt;
    RecoveryCode c;
    // from_chars stops at the first character that doesn't fit, so "12x" would pass as 12 without
    // the check that the end was reached. A number too large for its type is refused by the error
    // code.
    auto whole = [](const std::string& t, auto& v) {
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    if (!whole(parts[1], c.issued) || !whole(parts[2], c.wrong)) return std::nullopt;
    auto salt = velq::base64Decode(parts[3]), digest = velq::base64Decode(parts[4]);
    if (!salt || !digest || salt->size() != kRecoverySalt || digest->size() != kRecoveryDigest) return std::nullopt;
    c.salt = *salt;
    c.digest = *digest;
    return c;
}

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Replaces the stored code only when it is still the one read: of two workstations checking at
// once, one counts and the other is refused.
bool replaceStored(const std::string& cnpj, const std::string& was, const std::string& now) {
    if (!ZTEXECSQL("UPDATE arq000 SET c000chav_ = " + q(now) + " WHERE c000cnpj_ = " + q(cnpj) + " AND c000chav_ = " + q(was)))
        return false;
    // The count belongs to the last statement on the connection, so nothing may run between the
    // UPDATE and this line. Zero rows means that the stored text had changed since it was read.
    return oSistema && oSistema->hConnect && oSistema->hConnect->affectedRows() == 1;
}

}  // namespace

// Looks for the CNPJ in the installation's own data/arq000.dbf, not in the database. It is
// compared as given, so pass it as the file keeps it. A file that can't be read counts as "not
// there".
bool CHECKEXISTCNPJLOCAL(const std::string& cnpj) {
    const fs::path file = fs::path(oSistema->cFolder_) / "data" / "arq000.dbf";
    std::string error;
    auto t = velq::DbfTable::read(file, &error);
    if (!t) return false;
    for (size_t i = 0; i < t->size(); ++i)
        if (utf8::trim(t->value(i, "c000cnpj_").toString()) == cnpj) return true;
    return false;
}

// Checks the request, mails a new code and only then stores its digest, so a failed mailing leaves
// the earlier code as it was. Returns true only when the code was both sent and stored.
bool STARTSENDKEY(const std::string& cnpjTyped, const std::string& email, const std::string& contact) {
    auto& n = velq::notifier();
    const std::string cnpj = REGISTERDIGITS(cnpjTyped);
    const std::string shown = velq::TRANSFORM(Value(cnpj), "@R 99.999.999/9999-99");
    if (cnpj.empty()) {
        n.message("É necessário informar o CNPJ do emitente para recuperação !");
        return false;
    }
    auto d = ZtSqlData::New("SELECT c000nome_, c000emai_, c000cont_ FROM arq000 WHERE c000cnpj_ = " + q(cnpj), 1);
    if (d->failed()) return false;
    if (d->nRecords == 0) {
        n.message("O CNPJ informado (" + shown + ") não consta na base de dados !\r\nPor favor verifique e tente novamente.");
        return false;
    }
    // Recovery is only for a company missing from the local table, so one already there ends here
    // before any code is made.
    if (CHECKEXISTCNPJLOCAL(cnpj)) {
        n.message("O CNPJ informado (" + shown + ") não necessita recuperar !\r\nO mesmo já está na sua base local.");
        return false;
    }
    if (utf8::trim(email).empty()) {
        n.message("É necessário informar o e-mail de contato do emitente para\r\nrecuperação !");
        return false;
    }
    if (utf8::trim(contact).empty()) {
        n.message("É necessário informar o nome da pessoa de contato do emitente\r\npara recuperação !");
        return false;
    }
    // Both must match, and the message doesn't say which one differed.
    if (!sameText(d->Fld("c000emai_").toString(), email) || !sameText(d->Fld("c000cont_").toString(), contact)) {
        n.message("Suas credenciais cadastradas não correspondem aos dados informados\r\n"
                  "para este CNPJ. Por favor verifique corretamente as informações e tente\r\nnovamente.");
        return false;
    }
    // Read before the code is generated: without a host and a sender nothing is mailed and the
    // stored code is untouched.
    const std::string host = utf8::trim(velq::InstallSettings::get("mail/host"));
    const std::string sender = utf8::trim(velq::InstallSettings::get("mail/sender"));
    if (host.empty() || sender.empty()) {
        n.message("Houve um problema ao enviar o código de recuperação.\r\n"
                  "A conta de envio de e-mail não está configurada (mail/host e mail/sender em velquin.ini).\r\n"
                  "Sem ela, a empresa que já está no banco de dados é trazida para esta instalação pelo\r\n"
                  "cadastro de emitentes da versão de serviço (program/service_build=1 em velquin.ini):\r\n"
                  "Cadastros, Emitente, escolha a empresa e clique em Selecionar.");
        return false;
    }
    n.waitOpen("Aguarde um momento enquanto enviamos um código para recuperação do emitente...");
    const std::string code = GERANEWKEY();
    if (code.size() != 6) {
        n.waitClose();
        n.message("Houve um problema ao gerar o código de recuperação.\r\nPor favor, tente repetir o processo.");
        return false;
    }
    const std::string body = "Prezado cliente " + utf8::trim(d->Fld("c000nome_").toString()) + ".\r\n" +
                             "Segue abaixo seu código para recuperação do aplicativo: \r\n" + code + "\r\n\r\n" +
                             "Atenciosamente\r\n" + "Equipe do " + oSistema->EXENAME;
    // Goes to the address registered in arq000, not to the one typed, though the two can differ
    // only in case and outer blanks by now.
    const bool sent = ZTSENDMAIL(host, velq::InstallSettings::getInt("mail/port", 587), sender,
                                 {utf8::lowerAscii(utf8::trim(d->Fld("c000emai_").toString()))}, {}, {}, body, "Código de Recuperação",
                                 {}, velq::InstallSettings::get("mail/user"),
                                 velq::InstallSettings::secret("mail/password").value_or(""), true, false);
    if (!sent) {
        n.waitClose();
        n.message("Houve um problema ao enviar o código de recuperação.\r\nPor favor, tente repetir o processo.");
        return false;
    }
    // The count of wrong codes starts at 0 again. The UPDATE below doesn't look at the old text,
    // so the newest code replaces an earlier one, which stops working.
    RecoveryCode kept;
    kept.issued = nowSeconds();
    kept.salt.resize(kRecoverySalt);
    bool stored = RAND_bytes(reinterpret_cast<unsigned char*>(kept.salt.data()), static_cast<int>(kRecoverySalt)) == 1;
    // Computed only when the salt was really filled with random bytes; an empty digest is then
    // treated as a failure and never written.
    kept.digest = stored ? codeDigest(code, cnpj, kept.salt) : std::string();
    stored = stored && !kept.digest.empty();
    if (stored) {
        ZTSTARTTRANSACTION();
        ZTEXECSQL("UPDATE arq000 SET c000chav_ = " + q(storedForm(kept)) + " WHERE c000cnpj_ = " + q(cnpj));
        stored = ZTENDTRANSACTION();
    }
    n.waitClose();
    if (!stored) {
        n.message("Houve um problema ao gerar o código de recuperação.\r\nPor favor, tente repetir o processo.");
        return false;
    }
    n.message("Foi enviado um e-mail contendo um código de recuperação.\r\nPor favor verifique seu e-mail para prosseguir.");
    return true;
}

// Checks the code, spends it, and then adds the company to the local table if it isn't there.
// Every refusal shows its message here, except after a failed query or a failed append, where this
// function just returns false.
bool STARTRECOVERY(const std::string& cnpjTyped, const std::string& code, bool atStartup) {
    auto& n = velq::notifier();
    const std::string cnpj = REGISTERDIGITS(cnpjTyped);
    const std::string query = "SELECT c000codi_, c000nome_, c000cnpj_, c000chav_ FROM arq000 WHERE c000cnpj_ = " + q(cnpj);
    auto d = ZtSqlData::New(query, 1);
    if (d->failed()) return false;   // an unread code is no wrong one: nothing is counted
    auto storedOf = [](const ZtSqlData& row) { return row.nRecords ? utf8::trim(row.Fld("c000chav_").toString()) : std::string(); };
    const auto mailed = readStored(storedOf(*d));
    if (!mailed) {
        n.message(kCodeWrong);
        return false;
    }
    // Compared once, against the code as it was mailed; then the attempt is written against the
    // stored text as it now stands. Another workstation counting its own attempts in between
    // changes only the count: the write is tried again on what it wrote, so a right code is
    // never counted, and a wrong one is counted once.
    const std::string typed = codeDigest(utf8::upper(utf8::trim(code)), cnpj, mailed->salt);
    // The lengths are compared first because codeDigest gives an empty string on failure and
    // CRYPTO_memcmp needs equal sizes. It takes the same time wherever the bytes differ.
    const bool right = typed.size() == mailed->digest.size() &&
                       CRYPTO_memcmp(typed.data(), mailed->digest.data(), typed.size()) == 0;
    const std::string voided = std::string(kCodeWrong) + "\r\nO código foi anulado após " + std::to_string(kRecoveryTries) +
                               " tentativas; solicite um novo código de recuperação.";
    bool consumed = false;
    // The first round uses the row already read; later ones read it again, because a write was
    // refused in between. The limit of 20 keeps a busy row from holding the window forever.
    for (int round = 0; round < 20 && !consumed; ++round) {
        if (round > 0) d = ZtSqlData::New(query, 1);
        if (d->failed()) return false;
        const std::string stored = storedOf(*d);
        const auto kept = readStored(stored);
        // The count is left out of this comparison on purpose: a new count is still the same code,
        // while a new salt or digest means another one.
        if (!kept || kept->salt != mailed->salt || kept->digest != mailed->digest) {
            n.message(kCodeWrong);   // used, voided or replaced meanwhile
            return false;
        }
        if (kept->wrong >= kRecoveryTries) {
            replaceStored(cnpj, stored, "");
            n.message(voided);
            return false;
        }
        const std::int64_t now = nowSeconds();
        // Good up to and including 1800 seconds. The time comes from the clock of the workstation
        // that sent it, so an issue time up to five minutes ahead of this one is accepted: 200
        // seconds ahead passes, 400 is refused.
        if (now - kept->issued > kRecoveryLifetime || kept->issued - now > 5 * 60) {
            replaceStored(cnpj, stored, "");
            n.message("O código de recuperação expirou.\r\nSolicite um novo código de recuperação.");
            return false;
        }
        if (right) {
            // The code is cleared before anything is restored, so of two workstations typing it at
            // once only one goes on. When the write is refused, consumed stays false and the next
            // round looks again.
            consumed = replaceStored(cnpj, stored, "");   // used once
            continue;
        }
        RecoveryCode counted = *kept;
        ++counted.wrong;
        // With 3 wrong codes stored this one makes 4 and is written back; with 4 it makes 5, and
        // an empty text is stored instead.
        const bool last = counted.wrong >= kRecoveryTries;
        if (replaceStored(cnpj, stored, last ? std::string() : storedForm(counted))) {
            n.message(last ? voided : std::string(kCodeWrong));
            return false;
        }
    }
    // Reached when all rounds passed without a successful write: even a right code restores
    // nothing unless it was spent.
    if (!consumed) {
        n.message(kCodeWrong);
        return false;
    }
    const std::string company = utf8::trim(d->Fld("c000codi_").toString());
    const std::string name = utf8::trim(d->Fld("c000nome_").toString());
    // The code is already spent here, so after a failed append the user needs a new one. The local
    // check avoids a second row for the same CNPJ.
    if (!CHECKEXISTCNPJLOCAL(cnpj) && !APPENDLOCALCOMPANY(company, name, cnpj)) return false;
    // Set before the message, for the wizard to read as soon as the form returns.
    gRecovered = company;
    if (atStartup)
        n.message("O processo de recuperação do emitente:\r\n" + name + "\r\nfoi gravado com sucesso.");
    else
        n.message("O processo de recuperação do emitente:\r\n" + name +
                  "\r\nfoi gravado com sucesso. Você deve sair e entrar novamente no sistema\r\n"
                  "para finalizar completamente o processo!");
    return true;
}

namespace {

// _GETKEYRECOVERY: the code window; true when the company was restored.
bool GETKEYRECOVERY(const std::string& cnpj, bool atStartup) {
    Window w = WINDOWNEW(0, 2, 7, 60, "Recuperação de Emitente");
    label(w, 14, 18, "Informe o Código de Recuperação:");
    Get code = get(w, 14, 300, 6, "@K!", "Código de recuperação recebido por e-mail.");
    bool done = false;
    // Declared ahead of its assignment because the handler refers to the button itself.
    Button ok;
    ok = WBUTTONWINDOW(
        w, buttonRow(70), buttonCol(250), "Ok",
        [&] {
            // Off while the code is checked, so a second click can't start another attempt and be
            // counted as one more wrong code. It comes back on only after a refusal; success
            // closes the window.
            DISABLEBUTTON(ok);
            if (STARTRECOVERY(cnpj, REGISTERTEXT(code), atStartup)) {
                done = true;
                ZTCLOSEWINDOW(w, true);
                return;
            }
            ENABLEBUTTON(ok);
            SGETFOCUS(code);
        },
        "Conferir o código.", 0, false, "ok16");
    WBUTTONWINDOW(w, buttonRow(70), buttonCol(345), "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Desistir da recuperação.", 0,
                  false, "close16");
    // Six blanks, one for each symbol of the code.
    GETTEXT(code, Value(std::string(6, ' ')));
    ZTWINDOWSTART(w, [&] { SGETFOCUS(code); });
    SHOW(w);
    ACTIVE(w);
    return done;
}

}  // namespace

// Runs the whole recovery: asks for the data, has the code mailed, then opens the code window.
// True only when the company was restored; closing either window or a refused request gives false.
bool TRYRECOVERY(bool atStartup) {
    // A recovery opened while the start-up wizard runs counts as one at start-up even if its
    // caller passes false, so its message doesn't ask the user to leave and enter again.
    atStartup = atStartup || gWizardAtStartup;
    velq::notifier().message("Este processo iniciará a recuperação do emitente no banco de dados\r\n"
                             "para inicialização local caso tenha feito reinstalação por algum motivo.");
    Window w = WINDOWNEW(0, 2, 11, 72, "Assistente de Recuperação de Emitente");
    label(w, 14, 18, "C.N.P.J.:");
    Get cnpj = get(w, 14, 150, 18, "@R 99.999.999/9999-99", "C.N.P.J. da empresa a recuperar.");
    label(w, 44, 18, "Email Contato:");
    Get email = get(w, 44, 150, 60, "@K", "Email de contato cadastrado para a empresa.");
    label(w, 74, 18, "Nome Contato:");
    Get contact = get(w, 74, 150, 20, "@K!", "Nome do contato cadastrado para a empresa.");
    bool send = false;
    // The fields are copied here before the window closes, since they are needed after it is gone.
    std::string typedCnpj, typedEmail, typedContact;
    WBUTTONWINDOW(
        w, buttonRow(130), buttonCol(400), "Enviar",
        [&] {
            typedCnpj = REGISTERDIGITS(REGISTERTEXT(cnpj));
            typedEmail = REGISTERTEXT(email);
            typedContact = REGISTERTEXT(contact);
            send = true;
            ZTCLOSEWINDOW(w, true);
        },
        "Enviar o código de recuperação para o e-mail de contato.", 0, false, "send16");
    WBUTTONWINDOW(w, buttonRow(130), buttonCol(495), "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Desistir da recuperação.", 0,
                  false, "close16");
    GETTEXT(cnpj, Value(std::string()));
    GETTEXT(email, Value(std::string(60, ' ')));
    GETTEXT(contact, Value(std::string(20, ' ')));
    ZTWINDOWSTART(w, [&] { SGETFOCUS(cnpj); });
    SHOW(w);
    ACTIVE(w);
    if (!send || !STARTSENDKEY(typedCnpj, typedEmail, typedContact)) return false;
    // Passes the same digits the code was mailed for; with another CNPJ the digest wouldn't match.
    return GETKEYRECOVERY(typedCnpj, atStartup);
}
