// The road of one invoice through the program's windows, step by step (see road_walk.h).
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/start/FATLAN19.h"
#include "app/start/MAIN.h"
#include "app/start/MENU.h"
#include "data/environment.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/certstore.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "print/printer.h"
#include "register_ui.h"
#include "road_walk.h"
#include "screen_keys.h"
#include "support/files_and_tools.h"
#include "support/sefaz_stub.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "ui/multiget.h"
#include "ui/uitest.h"
#include "ui/extra_controls.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using velq::test::buttonNamed;
using velq::test::choose;
using velq::test::onWindow;
using velq::test::page;
using velq::test::TestPki;

namespace {


using velq::test::run;
using velq::test::slurp;

std::string one(const std::string& sql) {
    auto d = ZtSqlData::New(sql);
    return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
}

// Money is compared as whole cents, so equality is exact: 156.80 becomes 15680, and the rounding
// takes off what the floating product may leave beside it. A query without rows gives -1, which no
// real total here can equal.
long cents(const std::string& sql) {
    auto d = ZtSqlData::New(sql);
    return d->nRecords ? std::lround(d->Fld("v").number() * 100) : -1;
}

// Types into the field as a user would: focus, the old text deleted, the keys, Enter.
void type(QWidget* top, const std::string& message, const std::string& text) {
    // Without a field of that message nothing is typed and the step goes on; a later check of the
    // saved row then shows the gap.
    auto* f = velq::test::fieldWithMessage(top, message);
    if (!f) return;
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    // (a number field keeps its decimal places and separators behind the cursor: more than its text)
    QTest::keyClick(f, Qt::Key_End);
    // The number of Backspaces is fixed from the text before the first key, so the loop does not
    // shorten as the text does. A field showing 6 characters gets 18 presses.
    for (int i = f->text().size() + 12; i > 0; --i) QTest::keyClick(f, Qt::Key_Backspace);
    velq::test::typeKeys(f, QString::fromStdString(text));
    // Enter ends the entry as a user would, and the events it raises are handled before returning,
    // so a caller may check at once what the entry filled in, as the wizard does with the state
    // after the city.
    QTest::keyClick(f, Qt::Key_Return);
    QApplication::processEvents();
}

// The assertions leave this function only, not the step that called it. A step goes on after a
// missing or disabled button with the test marked as failed, which is why the road asks HasFailure
// between its stages.
void click(QWidget* top, const char* caption) {
    QAbstractButton* b = buttonNamed(top, QString::fromUtf8(caption));
    ASSERT_NE(b, nullptr) << caption << " in " << top->windowTitle().toStdString();
    ASSERT_TRUE(b->isEnabled()) << caption << " in " << top->windowTitle().toStdString();
    // The click is delivered at once, and when the button opens a modal window it returns only
    // after that window has closed. Whoever deals with the window must therefore be registered
    // before the click, and what stands after the click sees the finished work.
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
}

QCheckBox* checkBox(QWidget* top, const char* caption) {
    for (auto* c : top->findChildren<QCheckBox*>())
        if (c->text() == QString::fromUtf8(caption)) return c;
    ADD_FAILURE() << "no check box " << caption;
    return nullptr;
}

// Sets a check box with the space bar, as the keyboard does.
void tick(QWidget* top, const char* caption, bool on = true) {
    // The space bar toggles, so a box already in the wanted state is left alone; pressing it would
    // undo a default the form came with.
    QCheckBox* c = checkBox(top, caption);
    if (!c || c->isChecked() == on) return;
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Space);
    QApplication::processEvents();
}

// Moves the keyboard down a grid to the first row whose column holds the text.
bool gridToRow(QWidget* top, int column, const std::string& text) {
    // The row's index doubles as the number of Down presses: selectGridRow goes to the first row
    // and steps down, so index 2 takes two presses. The cells come trimmed, so the text must be
    // given without padding. Of several equal cells the first one wins.
    const auto cells = velq::test::gridColumn(top, column);
    for (size_t r = 0; r < cells.size(); ++r)
        if (cells[r] == text) {
            velq::test::selectGridRow(top, static_cast<int>(r));
            return true;
        }
    ADD_FAILURE() << "no row " << text;
    return false;
}

// Runs the action on the print preview whose title holds the text once it is up, then closes it.
// The line reports show their preview as a window of its own, not as a modal dialog, so it is
// looked for among the top-level windows.
void onPreview(const std::string& title, std::function<void(QWidget*)> action, int timeoutMs = 60000) {
    // This only starts a watch and returns, so it has to be called before the click that brings
    // the report up. The lambda copies title and action, as the parameters are gone when the timer
    // fires. What action itself holds by reference must still be alive then.
    auto* timer = new QTimer(qApp);
    // The lambda's own copies are constant between ticks, so the elapsed time lives behind a
    // shared pointer and is freed with the connection.
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [=] {
        *waited += 20;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->isVisible() &&
                w->windowTitle().toStdString().find(title) != std::string::npos) {
                // The timer stops before the action runs: the action may process events, as
                // rawPicture does, and a further tick would find the same window and run the
                // action on it again.
                timer->stop();
                timer->deleteLater();
                action(w);
                w->close();
                return;
            }
        // The wait is counted in ticks of 20, not read from a clock, so the default of 60000 is
        // about 3000 ticks. Time in which the event loop is blocked counts for no more than the
        // tick it delays.
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no preview titled \"" << title << "\" came up";
        }
    });
    timer->start(20);
}

// The search is tied to position 0, so a line counts only when it starts with the text. Callers
// end the text with a blank or a separator where a longer number could begin the same way.
bool hasLine(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines)
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Typed into the customer's form and later looked for in the table, in the batch report and in the
// report of open titles, so the apostrophe has to survive each of these ways.
const char* const kCustomer = "PADARIA D'OESTE LTDA";
const char* const kCustomerCnpj = "11444777000161";
// The main field of the customer holds this address and the grid of mailboxes the other one. The
// mail step expects both as recipients of a single message, in this order.
const char* const kXmlMailbox = "nfe@padariadoeste.test";
const char* const kOtherMailbox = "financeiro@padariadoeste.test";

// Writes cents the way the database prints its two-decimal columns: 15680 gives "156.80" and 5
// gives "0.05". It is meant for zero and above; the -1 of a query without rows would give "0.-1",
// which matches no stored value.
std::string decimal(long c) {
    char b[32];
    std::snprintf(b, sizeof b, "%ld.%02ld", c / 100, c % 100);
    return b;
}

// The same amount as the grids and reports show it. The picture swaps point and comma, so 15680
// gives "156,80", and the padding it leaves in front is trimmed, as gridColumn trims the cells.
std::string money(long c) {
    return velq::utf8::trim(velq::TRANSFORM(velq::Value(static_cast<double>(c) / 100.0), "@E 9,999,999.99"));
}

// The list of the transmitted invoices, searched, with the invoice ticked.
void tickSent(QWidget* list, const std::string& number) {
    // The search comes first, because it fills the list the invoice is looked for in. gridToRow
    // leaves the keyboard on the invoice's row, and the space bar then ticks that row.
    QTest::mouseClick(velq::test::smallButton(list, "Pesquisar as notas enviadas no período."), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(gridToRow(list, 3, number));
    QTest::keyClick(velq::test::gridOf(list), Qt::Key_Space);
    QApplication::processEvents();
}

// The element of the answer (the authority's envelope around it) written beside the kept copy and
// checked with xmllint against the schema: empty when it validates, else what xmllint said.
std::string answerValidates(const std::string& answer, const std::string& element, const std::string& xsd,
                            const fs::path& kept) {
    // The blank after the name makes the opening tag match this element alone, not one whose
    // longer name begins the same way; the element must therefore carry an attribute, as the
    // namespace is.
    const auto from = answer.find("<" + element + " "), end = answer.find("</" + element + ">");
    if (from == std::string::npos || end == std::string::npos) return "no " + element + " in the answer";
    // The suffix is added to the whole name, so the kept answer is not overwritten: a copy ending
    // in -can.xml gets a neighbour ending in -can.xml.retEnvEvento.xml.
    const fs::path part = kept.string() + "." + element + ".xml";
    // The 3 covers the signs of the closing tag around the name: for retEnvEvento, 12 letters, 15
    // characters are taken from where that tag starts. The stream is a temporary, closed at the
    // end of this statement, so xmllint finds the file complete.
    std::ofstream(part, std::ios::binary) << answer.substr(from, end + element.size() + 3 - from);
    auto [rc, out] = run("xmllint --noout --schema " + xsd + " " + part.string());
    return rc == 0 ? std::string() : out;
}

}  // namespace

namespace velq::test {


// The base class is called for its record of the question, which notes->saw and shown read later;
// its answer is dropped. The answer depends on the text alone: the second button for the phrases
// below, the first for everything else, so a question added to the program is answered with its
// first button.
int RoadNotifier::ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) {
    ScriptedNotifier::ask(text, buttons, title);
    for (const char* no : {"buscar automaticamente", "Gostaria de abrir", "planilha", "versão mais recente"})
        if (text.find(no) != std::string::npos) return 2;
    return 1;
}

void RoadWalk::SetUp() {
    AppTest::SetUp();
    road = std::make_shared<RoadNotifier>();
    // Both names point to one notifier, so the helpers that read notes see what the road was asked
    // and told.
    notes = road;
    velq::installNotifier(road);
    oSistema.reset();   // MAIN makes its own
    appHooks() = AppHooks{};
    // The folder is emptied at the start, since the pictures are numbered and a shorter run would
    // leave old ones among the new. The copies of XML and PDF files from the run before go with
    // them.
    if (pictures) fs::remove_all(artifactDir(area));
    // The process number keeps two runs on one database server apart; TearDown drops the database
    // under the name the program then holds.
    pointInstallationAtTestServer("velq_road_" + std::to_string(::getpid()));
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    velq::setExecutableName("velquin");
    // what an installation holds before the first start: the schemas, the certificate files
    velq::InstallSettings::set("nfe/schemas_dir", schemasDir);
    installTestCertificates();
    sefaz = std::make_unique<SefazStub>(schemasDir);
    smtp = std::make_unique<SmtpStub>(SmtpStub::Mode::StartTls);
    velq::InstallSettings::set("nfe/endpoint_override", sefaz->baseUrl());
    velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
    // the stand-in checks every request against its schemas: several times as long in a checked build
    velq::InstallSettings::set("network/timeout", std::to_string(20 * velq::test::slowdown()));
    velq::InstallSettings::set("network/connect_timeout", std::to_string(5 * velq::test::slowdown()));
}

void RoadWalk::TearDown() {
    // The drop needs the open connection, so it comes before the disconnect. oSistema is tested
    // because a run that failed early may have none: SetUp clears it and MAIN makes it.
    if (oSistema && oSistema->hConnect && usingServer())
        oSistema->hConnect->Execute("DROP DATABASE IF EXISTS `" + oSistema->cDataBase_ + "`");
    if (oSistema) SQLDISCONNECT();
    appHooks() = AppHooks{};
    sefaz.reset();
    smtp.reset();
    AppTest::TearDown();
}

// The check of the Alt letters runs even when no pictures are kept, so a call to this is also a
// test of the window and not just a souvenir of it.
void RoadWalk::picture(QWidget* w, const std::string& name) {
    // within each window of the road an Alt letter means one thing
    if (Window win = velq::ui::windowOf(w))
        for (const auto& clash : ZTMNEMONICCLASHES(win)) ADD_FAILURE() << name << ": Alt+" << clash;
    if (!pictures) return;
    char n[16];
    // The number comes from one counter shared with rawPicture, so the files sort in the order of
    // the road: the seventh is 07-, whichever of the two took it.
    std::snprintf(n, sizeof n, "%02d-", ++pictureCount);
    keepPicture(w, n + name, area);
}

// For the report previews: the window is grabbed directly, without the check of Alt letters.
// Pending events are handled first, so that the preview has been painted.
void RoadWalk::rawPicture(QWidget* w, const std::string& name) {
    if (!pictures) return;
    char n[16];
    std::snprintf(n, sizeof n, "%02d-", ++pictureCount);
    QApplication::processEvents();
    w->grab().save(QString::fromStdString((artifactDir(area) / (n + name + ".png")).string()));
}

// The action runs whether or not anyone set lap to receive the time. The time covers all that
// happens inside the action: for "save" that includes the window of receivables, its picture and
// its closing.
void RoadWalk::timed(const char* step, const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    if (lap) lap(step, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

std::string RoadWalk::shown() const {
    std::string all;
    for (const auto& s : notes->shown) all += s.kind + ": " + s.text + "\n";
    return all;
}

// Searched from the newest entry back, passing over the questions, so a message counts as the last
// one even when a question was asked after it. Empty when there was no message.
std::string RoadWalk::lastMessage() const {
    for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
        if (it->kind == "message") return it->text;
    return {};
}

// Opens a tile of the main menu: its group, then the tile (the screen runs until it closes).
void RoadWalk::openTile(QWidget* menu, const char* group, const char* tile) {
    // The screen's handler must have been set with onWindow before this is called, as the click on
    // the tile comes back only when the screen has closed. Queries after the call then see what
    // the screen saved.
    click(menu, group);
    click(menu, tile);
}

std::string RoadWalk::titleWhere() const {
    // Begins with FROM, so any SELECT list can stand before it and further conditions after it. It
    // reads the member number and is of use only once invoice has set it.
    return " FROM arq047 WHERE c047fili_ = '0001' AND c047nume_ = '" + number + "'";
}

std::string RoadWalk::titles() const {
    // One entry per instalment, in order, as number, status and pending value: "01:1:52.00" is
    // open for its full value, while "01:3:0.00" has been received in full. The + 0 makes the
    // status a plain number however the column pads it.
    return one("SELECT GROUP_CONCAT(CONCAT(c047parc_, ':', c047stat_ + 0, ':', c047vpen_) ORDER BY c047parc_) AS v" +
               titleWhere());
}

// The lines the last report drew, in order.
static std::vector<std::string> drawnLines() {
    // Keeps the text entries of the log and passes over the other kinds. The callers copy the
    // lines from inside the preview's action, while the log of that report is still switched on.
    std::vector<std::string> out;
    for (const auto& d : drawLog())
        if (d.kind == "say") out.push_back(d.text);
    return out;
}

// ---- 1: the wizard of the first start ----

void RoadWalk::wizard() {
    // Nothing of the wizard runs here. The four handlers are only registered, in the order in
    // which the windows come, and they act when MAIN opens each window later in walk.
    onWindow("Dados da empresa emitente", [this](QWidget* form) {
        // Looked up inside the handler because the database is reached only after MAIN has made
        // oSistema, and wizard itself is called before that. The register's own code is wanted,
        // not the official one in the condition; the customer's form uses it again.
        city = one("SELECT c150codi_ AS v FROM arq150 WHERE c150ibge_ = '3550308'");
        picture(form, "wizard-step1-company");
        type(form, "Razão social da empresa.", "Padaria São João d'Ouro Ltda");
        type(form, "Nome fantasia da empresa.", "São João");
        type(form, "Cep da empresa.", "01001000");
        type(form, "Endereço da empresa.", "Praça da Sé");
        type(form, "Número do endereço.", "100");
        type(form, "Bairro da empresa.", "Sé");
        type(form, "Código da cidade da empresa. F3=Procurar", city);
        // The state was not typed: it must have come from the city's row when Enter left the field
        // before.
        EXPECT_EQ(velq::test::textOfField(form, "Estado da empresa."), "SP");
        type(form, "Telefone da empresa.", "1133334444");
        type(form, "C.N.P.J. da empresa.", TestPki::get().cnpj);
        type(form, "Inscrição estadual da empresa.", "111222333444");
        type(form, "Email de contato e recuperação em caso de perda de dados ou re-instalação do aplicativo.",
             "contato@saojoao.test");
        type(form, "Nome da pessoa de contato na empresa.", "Maria José");
        page(form, 1);
        type(form, "Série da NF-e em uso.", "1");
        picture(form, "wizard-step1-company-nfe");
        click(form, "Gravar");
    });
    onWindow("Definição dos módulos", [this](QWidget* w) {
        tick(w, "Habilitar emissão de NFE - Nota Fiscal Eletrônica de Produtos");
        picture(w, "wizard-step2-modules");
        click(w, "Gravar");
    });
    onWindow("Configuração de Serviços", [this](QWidget* w) {
        choose(w, "2 - Homologação");
        choose(w, "3 - Regime Normal");   // the products carry CSTs, not Simples Nacional CSOSNs
        picture(w, "wizard-step3-nfe-settings");
        page(w, 1);
        EXPECT_NE(velq::test::textOfField(w, "Pasta raiz dos arquivos XML da NF-e."), "");
        picture(w, "wizard-step3-nfe-folders");
        page(w, 2);
        type(w, "Endereço de e-mail do emitente.", "nfe@saojoao.test");
        type(w, "Porta( padrão 25 ).", "587");
        type(w, "Servidor de envio de e-mail (SMTP).", "127.0.0.1");
        tick(w, "O servidor de e-mail requer autenticação");
        tick(w, "Utilizar protocolo de autenticação TLS");
        type(w, "Nome de usuário da conta de e-mail.", "conta@velquin.test");
        type(w, "Senha da conta de e-mail (em branco mantém a senha gravada).", "s3gr3d0");
        picture(w, "wizard-step3-nfe-mail");
        click(w, "Gravar");
    });
    onWindow("Selecionar certificado digital", [this](QWidget* w) {
        picture(w, "wizard-step4-certificate");
        // The store may show more than one certificate, so the company's is found by its serial
        // and not by its place in the list. sameSerial does the comparison, so the two need not be
        // written alike.
        const auto serials = velq::test::gridColumn(w, 0);
        for (size_t r = 0; r < serials.size(); ++r)
            if (velq::sameSerial(serials[r], TestPki::get().companySerial)) {
                velq::test::selectGridRow(w, static_cast<int>(r));
                break;
            }
        QTest::keyClick(velq::test::gridOf(w), Qt::Key_Return);
    });
}

// ---- 2: the registers ----

void RoadWalk::registers(QWidget* menu) {
    // the customer, with an apostrophe and two mailboxes
    onWindow("Clientes", [this](QWidget* list) {
        // The form's handler is set from inside the list's handler, before the click on Incluir:
        // that click does not come back until the form has closed.
        onWindow("Cadastro de clientes", [this](QWidget* form) {
            page(form, 0);
            type(form, "Razão social do cliente.", kCustomer);
            type(form, "Nome fantasia do cliente.", "D'OESTE");
            type(form, "Cep do cliente.", "01310-100");
            type(form, "Endereço do cliente.", "Avenida Paulista");
            type(form, "Número do endereço.", "1000");
            type(form, "Bairro do cliente.", "Bela Vista");
            type(form, "Código da cidade do cliente. F3=Procurar", city);
            type(form, "C.N.P.J. do cliente.", kCustomerCnpj);
            type(form, "Inscrição estadual do cliente.", "110.042.490.114");
            type(form, "Informe o email principal para envio de arquivos digitais da NFe.", kXmlMailbox);
            picture(form, "customer-form");
            page(form, 2);
            velq::test::editCell(form, 1, 2, "Financeiro");
            velq::test::editCell(form, 1, 3, kOtherMailbox);
            picture(form, "customer-mailboxes");
            click(form, "Gravar");
            // A form that refuses the save stays open, so this is the check that the data was
            // accepted; shown() then adds the program's messages, which say what it objected to.
            EXPECT_FALSE(form->isVisible()) << shown();
        });
        click(list, "Incluir");
        velq::test::typeField(list, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.", "d'oeste");
        picture(list, "customer-list");
        click(list, "Fechar  ");
    });
    openTile(menu, "Cadastros", "Clientes");
    EXPECT_EQ(one("SELECT c040nome_ AS v FROM arq040 WHERE c040cnpj_ = '" + std::string(kCustomerCnpj) + "'"), kCustomer);
    EXPECT_EQ(one("SELECT c040emailxml_ AS v FROM arq040"), kXmlMailbox);

    // the NCM classes: one under tax substitution (with its CEST), one with IPI. On a database
    // server the classes are the maker's, kept in its service build.
    const bool userBuild = oSistema->User_Version_;
    if (!oSistema->hConnect->params().embedded()) velq::test::chooseServiceBuild(true);
    struct Ncm {
        const char *ncm, *description, *ipi, *federal, *state, *cest;
    };
    // The first class serves the product under tax substitution, the second the one with IPI. The
    // rate of 5 is typed here and again on the second product, and the invoice's IPI is later
    // checked against it.
    const Ncm classes[] = {
        {"19059090", "Pães e produtos de padaria", "0", "13,45", "18,00", "1706200"},
        {"19053100", "Biscoitos e bolachas doces", "5", "15,32", "18,00", ""},
    };
    for (const auto& c : classes) {
        // The list and the form bear the same title, so the form's handler may be set only once
        // the list is in hand. Holding c by reference is sound because openTile, in this same pass
        // of the loop, returns after both windows have closed.
        onWindow("Classificação Fiscal", [&](QWidget* list) {
            onWindow("Classificação Fiscal", [&](QWidget* form) {
                type(form, "Código NCM ou NBS da classificação.", c.ncm);
                type(form, "Descrição da classificação.", c.description);
                type(form, "Alíquota do IPI.", c.ipi);
                type(form, "Alíquota aproximada dos tributos federais, produto nacional.", c.federal);
                type(form, "Alíquota aproximada dos tributos estaduais.", c.state);
                type(form, "Código CEST da substituição tributária.", c.cest);
                picture(form, std::string("ncm-form-") + c.ncm);
                click(form, "Gravar");
                EXPECT_FALSE(form->isVisible()) << shown();
            });
            click(list, "Incluir");
            click(list, "Fechar  ");
        });
        openTile(menu, "Cadastros", "Classificação Fiscal NCM");
    }
    // Puts back the build found at the start: User_Version_ true means the service build was off,
    // so it is switched off again. Where the database is embedded nothing was changed and this
    // sets what already held.
    velq::test::chooseServiceBuild(!userBuild);
    // The register draws the codes itself, so they are read back by NCM number instead of being
    // assumed. The product forms below ask for this code, not for the NCM.
    const std::string stClass = one("SELECT c036codi_ AS v FROM arq036 WHERE c036ncm_ = '19059090'");
    const std::string ipiClass = one("SELECT c036codi_ AS v FROM arq036 WHERE c036ncm_ = '19053100'");

    // the products
    struct Product {
        const char *description, *reference, *ncmClass, *icmsCst;
        bool substitution;
        const char *mva, *ipi, *ipiCst;
    };
    // The c_str() pointers borrow from stClass and ipiClass, which must stay unchanged until the
    // loop is over. The CST texts are the beginnings of the entries in the form's lists, by which
    // choose finds them.
    const Product products[] = {
        {"Pão d'água de São Paulo", "PAO1", stClass.c_str(), "10-", true, "40", "0", "99 - "},
        {"Biscoito amanteigado", "BIS1", ipiClass.c_str(), "00-", false, "0", "5", "50 - "},
    };
    for (const auto& p : products) {
        onWindow("Cadastro de Produtos", [&](QWidget* list) {
            onWindow("Cadastro de Produtos", [&](QWidget* form) {
                page(form, 0);
                type(form, "Descrição do produto.", p.description);
                type(form, "Referência do produto.", p.reference);
                type(form, "Unidade de compra do produto.", "UN");
                type(form, "Unidade de venda do produto.", "UN");
                picture(form, std::string("product-form-") + p.reference);
                page(form, 1);
                type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", p.ncmClass);
                choose(form, p.icmsCst);
                if (p.substitution) {
                    tick(form, "Possui substituição tributária");
                    type(form, "Margem de valor agregado da substituição tributária.", p.mva);
                }
                type(form, "Alíquota do IPI.", p.ipi);
                choose(form, p.ipiCst);
                picture(form, std::string("product-form-") + p.reference + "-fiscal");
                click(form, "Gravar");
                EXPECT_FALSE(form->isVisible()) << shown();
            });
            click(list, "Incluir");
            click(list, "Fechar  ");
        });
        openTile(menu, "Cadastros", "Produtos");
    }
    // Each entry is code, NCM class, ICMS CST and IPI CST. Of the entry chosen in a list only the
    // number is stored: "99 - " becomes 99 and "10-" becomes 10.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c030codi_, ':', c030clas_, ':', c030csticms_, ':', c030cstipi_) ORDER BY "
                  "c030codi_) AS v FROM arq030"),
              "000001:" + stClass + ":10:99,000002:" + ipiClass + ":00:50");

    // the nature of the operation
    onWindow("Natureza de Operação", [&](QWidget* list) {
        onWindow("Código de Natureza de Operação", [&](QWidget* form) {
            type(form, "Informe o código fiscal da operação (CFOP).", "5.102");
            type(form, "Descrição da natureza de operação.", "Venda de mercadoria d'Oeste");
            tick(form, "Operação Tributada ICMS.");
            tick(form, "Operação Tributada IPI.");
            tick(form, "Operação Tributada PIS/COFINS.");
            picture(form, "nature-form");
            click(form, "Gravar");
            EXPECT_FALSE(form->isVisible()) << shown();
        });
        click(list, "Incluir");
        click(list, "Fechar  ");
    });
    openTile(menu, "Cadastros", "CFOPs");
    // (the company's default natures have a 5.102 of their own: the one typed here is taken)
    nature = one("SELECT c071codi_ AS v FROM arq071 WHERE c071masc_ = '5.102' AND c071desc_ = 'VENDA DE MERCADORIA D''OESTE'");

    // the condition of three instalments, split by the form
    onWindow("Cadastro de Condição de Pagamento", [&](QWidget* list) {
        onWindow("Cadastro de Condições de Pagamento", [&](QWidget* form) {
            type(form, "Digite a descrição da condição.", "30/60/90 dias");
            // the count's spinner steps up from 1 with Page Down; the interval stays at its 30 days
            QWidget* parts = velq::test::fieldWithMessage(form, "Fazer divisão das parcelas automaticamente.");
            ASSERT_NE(parts, nullptr);
            parts->setFocus();
            // Two presses, since the count starts at 1: 1 to 2, then 2 to 3.
            for (int i = 1; i < 3; ++i) QTest::keyClick(parts, Qt::Key_PageDown);
            QApplication::processEvents();
            QTest::mouseClick(velq::test::smallButton(form, "Fazer o cálculo das parcelas automaticamente."), Qt::LeftButton);
            QApplication::processEvents();
            picture(form, "condition-form");
            click(form, "Gravar");
            EXPECT_FALSE(form->isVisible()) << shown();
        });
        click(list, "Incluir");
        click(list, "Fechar  ");
    });
    openTile(menu, "Cadastros", "Condição Pagamento");
    // The description was typed with small letters and is stored in capitals, so it is looked for
    // in capitals.
    condition = one("SELECT c046codi_ AS v FROM arq046 WHERE c046desc_ = '30/60/90 DIAS'");
    // The + 0 drops leading zeros from number and days. The interval of 30 days adds up, so
    // instalment 2 falls due after 60 days and instalment 3 after 90.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c046parc_ + 0, '-', c046dias_ + 0) ORDER BY c046parc_) AS v FROM arq046b "
                  "WHERE c046codi_ = '" + condition + "'"),
              "1-30,2-60,3-90");
}

// ---- 3: the invoice ----

void RoadWalk::invoice(QWidget* menu) {
    onWindow("Notas Fiscais", [&](QWidget* list) {
        onWindow("Nota Fiscal", [&](QWidget* form) {
            page(form, 0);
            type(form, "Código do cliente. F3=Procurar", "1");
            type(form, "Código da natureza de operação (CFOP). F3=Procurar", nature);
            type(form, "Código da condição de pagamento. F3=Procurar", condition);
            picture(form, "invoice-header");
            page(form, 1);
            ZT_TWBrowse* g = velq::test::gridIn(form);
            ASSERT_NE(g, nullptr);
            // The numbers are chosen so that the totals can be worked out by hand: 40 at 1.25 is
            // 50.00 and 12 at 8.90 is 106.80, together 156.80. Only the second product carries
            // IPI, 5 % of 106.80, which is 5.34.
            const struct {
                const char *product, *quantity, *price;
            } lines[] = {{"1", "40", "1,25"}, {"2", "12", "8,90"}};
            for (size_t i = 0; i < std::size(lines); ++i) {
                // The grid already offers one item to fill in, so the button is pressed from the
                // second line on.
                if (i > 0) QTest::mouseClick(velq::test::smallButton(form, "Incluir um item."), Qt::LeftButton);
                QApplication::processEvents();
                velq::test::typeCell(g, 1, lines[i].product);
                velq::test::typeCell(g, 3, lines[i].quantity);
                velq::test::typeCell(g, 4, lines[i].price);
            }
            EXPECT_EQ(velq::test::cellsOf(g, 0), (std::vector<std::string>{"000001", "000002"}));
            picture(form, "invoice-items");
            page(form, 4);
            picture(form, "invoice-totals");
            // the save opens the invoice's receivables
            onWindow("Duplicatas a Receber", [&](QWidget* titles) {
                picture(titles, "invoice-receivables");
                click(titles, "Fechar");
            });
            timed("save", [&] { click(form, "Gravar"); });
            EXPECT_FALSE(form->isVisible()) << shown();
        });
        click(list, "Incluir");
        picture(list, "invoice-list");
        // The later steps build their queries, grid searches and file names from this member. The
        // database is new, so the highest number is that of the invoice just saved, the first one.
        number = one("SELECT MAX(c044nume_) AS v FROM arq044");
        ASSERT_EQ(number, "000000001") << shown();
        EXPECT_TRUE(notes->saw("Nota Fiscal 000000001 gerada com sucesso.", "message")) << shown();
        const std::string w = " WHERE c044fili_ = '0001' AND c044nume_ = '" + number + "'";
        const std::string i = " FROM arq045 WHERE c045fili_ = '0001' AND c045nota_ = '" + number + "'";
        // The cast drops the decimal places of the quantity, so the comparison does not depend on
        // how many the column keeps.
        EXPECT_EQ(one("SELECT GROUP_CONCAT(c045item_, ':', c045prod_, ':', CAST(c045quan_ AS UNSIGNED) ORDER BY c045item_) AS v" + i),
                  "001:000001:40,002:000002:12");
        // the totals are the sums of the items, to the cent; the receivables add up to the invoice
        EXPECT_EQ(cents("SELECT c044totp_ AS v FROM arq044" + w), 5000 + 10680);
        EXPECT_EQ(cents("SELECT c044totp_ AS v FROM arq044" + w), cents("SELECT SUM(c045tota_) AS v" + i));
        EXPECT_EQ(cents("SELECT c044vipi_ AS v FROM arq044" + w), cents("SELECT SUM(c045vipi_) AS v" + i));
        EXPECT_EQ(cents("SELECT c044vipi_ AS v FROM arq044" + w), 534);   // 5 % of 106.80
        EXPECT_EQ(cents("SELECT c044visu_ AS v FROM arq044" + w), cents("SELECT SUM(c045vicmsst_) AS v" + i));
        // The equality above would also hold if no substitution tax had been worked out at all,
        // with zero on both sides; this makes sure the first product really brought some.
        EXPECT_GT(cents("SELECT c044visu_ AS v FROM arq044" + w), 0);
        // The invoice's total is products plus IPI plus substitution tax less discount, summed
        // over the items. The tax under normal ICMS is inside the price and is not added.
        EXPECT_EQ(cents("SELECT c044totn_ AS v FROM arq044" + w),
                  cents("SELECT SUM(c045tota_ + c045vipi_ + c045vicmsst_ - c045vdes_) AS v" + i));
        const std::string r = " FROM arq047 WHERE c047fili_ = '0001' AND c047nume_ = '" + number + "'";
        EXPECT_EQ(one("SELECT COUNT(*) AS v" + r), "3");
        // A total that does not divide by three must still be met to the cent, so the rounding has
        // to be taken up by one of the instalments.
        EXPECT_EQ(cents("SELECT SUM(c047valo_) AS v" + r), cents("SELECT c044totn_ AS v FROM arq044" + w));
        // An invoice that came out wrong is not sent, and one that was not sent is not mailed, but
        // the list is closed in either case so that the menu gets the control back.
        if (!::testing::Test::HasFailure()) send(list);
        if (!::testing::Test::HasFailure()) danfeAndMail(list);
        click(list, "Fechar");
    });
    openTile(menu, "Processos", "Lançar Nota Fiscal");
}

// ---- 4: sending ----

void RoadWalk::send(QWidget* list) {
    // An empty expression lists everything, and the one invoice of this database is then the first
    // row.
    velq::test::typeField(list, "Digite a expressão (número ou nome do cliente) e tecle ENTER ou clique no botão ao "
                                "lado para consultar.", "");
    velq::test::selectGridRow(list, 0);
    timed("send and authorise", [&] { click(list, "Enviar"); });
    picture(list, "invoice-list-sent");
    const std::string w = " WHERE c201fili_ = '0001' AND c201nota_ = '" + number + "'";
    key = one("SELECT c201chav_ AS v FROM arq201" + w);
    if (key.size() != 44) {
        const fs::path root = nfeXmlRoot(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0001'"));
        std::error_code ec;
        // The assertion that follows ends the step, so the XML files are saved for reading before
        // it. With an error code the copy does not throw, and a problem in copying cannot hide the
        // real failure.
        fs::copy(root / "Xml", velq::test::artifactDir(area) / "Xml", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    }
    ASSERT_EQ(key.size(), 44u) << shown()
                               << one("SELECT GROUP_CONCAT(CONCAT_WS(':', c045item_, c045csticms_, c045bicms_, c045picms_, "
                                      "c045vicms_, c045bicmsst_, c045picmsst_, c045vicmsst_, c045pipi_, c045vipi_)) AS v FROM "
                                      "arq045")
                               << " | " << one("SELECT CONCAT_WS(':', c044bisu_, c044visu_) AS v FROM arq044");
    EXPECT_EQ(one("SELECT c201auto_ AS v FROM arq201" + w), "S") << shown();
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '" + number + "'"), "3");
    EXPECT_EQ(one("SELECT c201prot_ AS v FROM arq201" + w), sefaz->protocolOf(key));
    const fs::path root = nfeXmlRoot(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0001'"));
    const fs::path proc = root / "Xml" / "0001" / "Emitidas" / (key + "-nfe.xml");
    ASSERT_TRUE(fs::exists(proc)) << proc;
    const fs::path kept = velq::test::artifactDir(area) / (key + "-nfe.xml");
    fs::copy_file(proc, kept, fs::copy_options::overwrite_existing);
    auto [rc, out] = run("xmllint --noout --schema " + schemasDir + "/procNFe_v4.00.xsd " + kept.string());
    EXPECT_EQ(rc, 0) << out;
    // The signature refers to the signed element by its Id, and without a document type xmlsec1
    // does not know which attribute that is, so it is named here. The signer's chain must end at
    // the test authority's certificate.
    auto [rc2, out2] = run("xmlsec1 --verify --id-attr:Id infNFe --trusted-pem " + TestPki::get().caPem.string() + " " +
                           kept.string());
    EXPECT_EQ(rc2, 0) << out2;
    const std::string xml = slurp(proc);
    EXPECT_NE(xml.find("<nProt>" + sefaz->protocolOf(key) + "</nProt>"), std::string::npos);
}

// ---- 5 and 6: the DANFE on screen, then the mail of the XML and the PDF ----

void RoadWalk::danfeAndMail(QWidget* list) {
    bool previewed = false;
    auto closePreview = [&](QWidget* preview) {
        // Set before the picture is taken, because rawPicture handles events and the preview must
        // by then count as dealt with. Both ways of finding the window come through here.
        previewed = true;
        rawPicture(preview, "danfe-preview");
        preview->close();
    };
    onWindow("Danfe da NF", closePreview, 30000, false);   // a modal preview; else found below
    timed("DANFE", [&] {
        // For a modal preview the click returns after the handler above has closed it, and the
        // wait below ends at once. Otherwise the click returns with the preview still open and the
        // wait finds it among the windows.
        click(list, "Danfe");
        // a preview that is not modal is closed from the list of windows
        velq::test::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!previewed && w->isVisible() && w->windowTitle().startsWith("Danfe da NF")) {
                    closePreview(w);
                    break;
                }
            return previewed;
        }, "the DANFE preview", velq::test::longWaitMs());
    });
    EXPECT_TRUE(previewed) << shown();

    // the account's port is the stand-in's
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET c200smtpport_ = " + std::to_string(smtp->port())));
    timed("mail", [&] { click(list, "E-Mail"); });
    const fs::path branch = nfeXmlRoot(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0001'")) / "Xml" / "0001";
    const fs::path pdfFile = branch / "Pdf" / ("NFe-" + number + ".Pdf");
    ASSERT_TRUE(fs::exists(pdfFile)) << pdfFile << "\n" << shown();
    const fs::path pdf = velq::test::artifactDir(area) / ("NFe-" + number + ".pdf");
    fs::copy_file(pdfFile, pdf, fs::copy_options::overwrite_existing);
    auto [rc, out] = run("qpdf --check " + pdf.string());
    EXPECT_EQ(rc, 0) << out;
    // No extension here: pdftoppm adds .png to the name it is given, and the command after it
    // reads the file under the full name.
    const fs::path png = velq::test::artifactDir(area) / "danfe-page";
    run("pdftoppm -r 150 -png -singlefile " + pdf.string() + " " + png.string());
    // All kinds of bar code are switched off and Code 128 alone switched on again, so nothing else
    // on the page is read by mistake. Each code is printed on a line of its own, hence the line
    // end after the key.
    auto [rc2, code] = run("zbarimg --raw -q -Sdisable -Scode128.enable " + png.string() + ".png");
    EXPECT_NE(code.find(key + "\n"), std::string::npos) << rc2 << code;

    const auto mails = smtp->messages();
    ASSERT_EQ(mails.size(), 1u) << shown();
    EXPECT_TRUE(mails[0].overTls);
    EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{kXmlMailbox, kOtherMailbox}));
    auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails[0].data));
    std::string xml, mailedPdf;
    for (const auto& part : parsed["parts"]) {
        // The message's own text has no file name, and the field may then be absent or null. Such
        // a part gets an empty name and matches neither of the two attachments.
        const std::string name = part.contains("filename") && part["filename"].is_string() ? part["filename"].get<std::string>() : "";
        const std::string data = velq::base64Decode(part["body"].get<std::string>()).value_or("");
        if (name == key + "-nfe.xml") xml = data;
        else if (name == "NFe-" + number + ".Pdf") mailedPdf = data;
    }
    EXPECT_EQ(xml, slurp(branch / "Emitidas" / (key + "-nfe.xml")));   // byte for byte
    EXPECT_EQ(mailedPdf, slurp(pdfFile));
    // Without this the comparison above would also pass with an empty attachment and an empty
    // file.
    EXPECT_FALSE(mailedPdf.empty());
}

// ---- 7: the receivables: the first instalment received in a batch, the report of the rest ----



void RoadWalk::receipt(QWidget* menu) {
    // Place 0 stays unused, so that value[1] to value[3] go by the instalment's number. They are
    // read before anything is received and serve as the expected amounts throughout the step.
    long value[4] = {0, 0, 0, 0};
    for (int p = 1; p <= 3; ++p)
        value[p] = cents("SELECT c047valo_ AS v" + titleWhere() + " AND c047parc_ = '0" + std::to_string(p) + "'");
    ASSERT_EQ(titles(), "01:1:" + decimal(value[1]) + ",02:1:" + decimal(value[2]) + ",03:1:" + decimal(value[3]));

    onWindow("Baixar Contas a Receber", [&](QWidget* w) {
        QTest::mouseClick(velq::test::smallButton(w, "Clique aqui para fazer a consulta."), Qt::LeftButton);
        QApplication::processEvents();
        // the three instalments, by due date, each pending in full
        EXPECT_EQ(velq::test::gridColumn(w, 2), (std::vector<std::string>{number, number, number}));
        EXPECT_EQ(velq::test::gridColumn(w, 3), (std::vector<std::string>{"01", "02", "03"}));
        EXPECT_EQ(velq::test::gridColumn(w, 6), (std::vector<std::string>{money(value[1]), money(value[2]), money(value[3])}));
        // the first one ticked with the space bar: the amount received proposed is its pending value
        velq::test::selectGridRow(w, 0);
        QTest::keyClick(velq::test::gridOf(w), Qt::Key_Space);
        QApplication::processEvents();
        EXPECT_EQ(velq::test::gridColumn(w, 9)[0], money(value[1]));
        // and the total of the selection shows it
        std::string labels;
        bool totalShown = false;
        for (auto* l : w->findChildren<QLabel*>()) {
            // Every label's text is collected, so that a total that was not found can be looked up
            // among what the window did show.
            labels += "[" + l->text().toStdString() + "]";
            totalShown = totalShown || velq::utf8::trim(l->text().toStdString()) == money(value[1]);
        }
        EXPECT_TRUE(totalShown) << labels;
        picture(w, "receipt-ticked");
        // Lives outside the preview's action because the checks come after the click, when the
        // preview has already been closed.
        std::vector<std::string> batch;
        onPreview("Lote de Contas Recebidas", [&](QWidget* preview) {
            batch = drawnLines();
            rawPicture(preview, "receipt-batch-report");
        });
        // Switched on before the click, since the report is drawn while the click is being
        // handled, and off afterwards so that later reports are not recorded unasked.
        setDrawLog(true);
        timed("receipt", [&] { click(w, "Baixar"); });
        setDrawLog(false);
        EXPECT_TRUE(notes->saw("Confirma o recebimento das duplicatas selecionadas ? ", "ask")) << shown();
        EXPECT_TRUE(hasLine(batch, "Lote de Recebimento de Duplicatas Nº: 000001.")) << ::testing::PrintToString(batch);
        EXPECT_TRUE(hasLine(batch, number + "/01 000001-" + kCustomer)) << ::testing::PrintToString(batch);
        EXPECT_FALSE(hasLine(batch, number + "/02 ")) << ::testing::PrintToString(batch);
        // the list is searched again: the two instalments still open
        EXPECT_EQ(velq::test::gridColumn(w, 3), (std::vector<std::string>{"02", "03"}));
        picture(w, "receipt-done");
        click(w, "Fechar");
    });
    openTile(menu, "Processos", "Baixar Faturas");
    // the first one received in full, the others untouched
    EXPECT_EQ(titles(), "01:3:0.00,02:1:" + decimal(value[2]) + ",03:1:" + decimal(value[3]));
    // One entry per receipt: instalment, receipt number, batch, amount received and amount due. A
    // second receipt would add an entry after a comma, so this also proves there is just one.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c047parc_, ':', c047baix_, ':', c047lote_, ':', c047pago_, ':', c047vdup_)) AS v "
                  "FROM arq047b WHERE c047fili_ = '0001' AND c047nume_ = '" + number + "'"),
              "01:01:000001:" + decimal(value[1]) + ":" + decimal(value[1]));
    EXPECT_EQ(one("SELECT DATE_FORMAT(c047pagt_, '%Y%m%d') AS v FROM arq047b"), oSistema->dDataSys_.toYMD());

    // the report of the titles still open lists the other two and their total
    std::vector<std::string> report;
    onWindow("Relatório de Contas a Receber", [&](QWidget* w) {
        // the customer's code shows its name beside it
        type(w, "Digite o codigo do cliente ou F3 para pesquisar.", "1");
        bool named = false;
        for (auto* l : w->findChildren<QLabel*>()) named = named || velq::utf8::trim(l->text().toStdString()) == kCustomer;
        EXPECT_TRUE(named) << shown();
        picture(w, "receivables-report-filter");
        // The filter window has the same title as the preview. onPreview tells them apart because
        // it takes main windows only.
        onPreview("Relatório de Contas a Receber", [&](QWidget* preview) {
            report = drawnLines();
            rawPicture(preview, "receivables-report");
        });
        setDrawLog(true);
        click(w, "Ok");
        setDrawLog(false);
        click(w, "Fechar");
    });
    openTile(menu, "Relatórios", "Contas a Receber");
    EXPECT_FALSE(hasLine(report, number + "    01 ")) << ::testing::PrintToString(report);
    int rows = 0;
    // The title lines start with the invoice number and four blanks, which sets them apart from
    // headings and totals. With the first instalment received, two must be left.
    for (const auto& l : report)
        if (l.rfind(number + "    ", 0) == 0) {
            ++rows;
            EXPECT_NE(l.find(kCustomer), std::string::npos) << l;
            EXPECT_NE(l.find("Não Recebida"), std::string::npos) << l;
        }
    EXPECT_EQ(rows, 2) << ::testing::PrintToString(report);
    // the total line, above the page foot
    std::string total;
    for (const auto& l : report)
        if (velq::utf8::trim(l).rfind("TOTAL ", 0) == 0) total = l;
    // The amount is what follows the last blank of the line. If no total line was found, total is
    // empty, npos + 1 wraps to 0 and substr gives an empty text, so the comparison fails instead
    // of throwing.
    EXPECT_EQ(total.substr(total.find_last_of(' ') + 1), money(value[2] + value[3])) << ::testing::PrintToString(report);
}

// ---- 8: the correction letter, then the cancellation ----


void RoadWalk::correction(QWidget* menu) {
    const std::string text = "Onde se lê Padaria D'Oeste, leia-se Padaria D'Oeste Ltda; endereço de entrega na Rua São Bento, 10";
    onWindow("Carta de Correção de Nfe enviadas", [&](QWidget* list) {
        tickSent(list, number);
        picture(list, "correction-list");
        onWindow("CCe - Carta de correção eletrônica - NFe 1.", [&](QWidget* w) {
            auto* edit = w->findChild<ZT_TMultiGet*>();
            EXPECT_NE(edit, nullptr);
            // Not an assertion, which would leave the window open: the click on Enviar in the list
            // is waiting for this window, so it has to be closed even when the edit field is
            // missing.
            if (!edit) return click(w, "Fechar");
            picture(w, "correction-letter");
            edit->setFocus();
            velq::test::typeKeys(edit, QString::fromStdString(text));
            click(w, "Enviar");
        });
        click(list, "Enviar");
        EXPECT_TRUE(notes->saw("Carta de correção eletrônica emitida com sucesso !", "message")) << shown();
        // its print, from the answer kept
        std::vector<std::string> print;
        onPreview("Carta de Correção", [&](QWidget* preview) {
            print = drawnLines();
            rawPicture(preview, "correction-print");
        });
        // Searched and ticked again after the sending, so that the list shows the new state: the
        // correction's number in column 12 is read from this search, and printing works on the
        // ticked row.
        tickSent(list, number);
        EXPECT_EQ(velq::test::gridColumn(list, 12)[0], "1");   // the correction's number
        setDrawLog(true);
        click(list, "Imprimir");
        setDrawLog(false);
        EXPECT_TRUE(hasLine(print, "Chave de Acesso: " + key)) << ::testing::PrintToString(print);
        EXPECT_TRUE(hasLine(print, "Código do Evento: 110110  Sequencial do Evento: 1")) << ::testing::PrintToString(print);
        click(list, "Fechar");
    });
    openTile(menu, "Processos", "Carta Correção");
    const std::string w = " FROM arq202c WHERE c202fili_ = '0001' AND c202chav_ = '" + key + "'";
    EXPECT_EQ(one("SELECT COUNT(*) AS v" + w), "1");
    EXPECT_EQ(one("SELECT c202prot_ AS v" + w), velq::test::SefazStub::kProtocol);
    EXPECT_EQ(one("SELECT c202corr_ AS v" + w), "1");
    // the text as sent: without its accents, the apostrophes kept
    EXPECT_EQ(one("SELECT c202moti_ AS v" + w), "Onde se le Padaria D'Oeste, leia-se Padaria D'Oeste Ltda; endereco de entrega na Rua Sao Bento, 10");
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '" + number + "'"), "3");   // still authorised
    const fs::path emitidas = nfeXmlRoot(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0001'")) / "Xml" / "0001" / "Emitidas";
    // The answer is kept under two names, one plain and one with the number of the correction.
    // Both must exist and both must hold the complete answer.
    for (const char* f : {"-CCe.xml", "-CCe-01.xml"}) {
        const fs::path file = emitidas / (key + f);
        ASSERT_TRUE(fs::exists(file)) << file;
        const fs::path kept = velq::test::artifactDir(area) / (key + f);
        fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
        // the answer as the authority sent it: its event answer validates under the answer's schema
        const std::string answer = slurp(file);
        EXPECT_EQ(answerValidates(answer, "retEnvEvento", schemasDir + "/retEnvCCe_v1.00.xsd", kept), "") << answer;
        EXPECT_NE(answer.find("<chNFe>" + key + "</chNFe>"), std::string::npos) << answer;
        EXPECT_NE(answer.find("<tpEvento>110110</tpEvento>"), std::string::npos) << answer;
    }
}

// Goes the whole way round: a cancellation refused because an instalment has been received, the
// receipt undone, then the cancellation that is sent. It needs the batch 000001 that receipt made
// and the number and key set before.
void RoadWalk::cancellation(QWidget* menu) {
    const std::string reason = "Pedido em duplicidade, cancelado a pedido do cliente D'Oeste";
    auto cancel = [&](bool expectReason, const char* pictureName) {
        onWindow("Consulta retorno de Nfe enviadas", [&](QWidget* list) {
            tickSent(list, number);
            picture(list, pictureName);
            // The window asking for the reason comes up only when the invoice may be cancelled, so
            // its handler is set only for the second call.
            if (expectReason)
                onWindow("Cancelamento de NFe", [&](QWidget* ask) {
                    type(ask, "Informe o motivo para o cancelamento da NFe.", reason);
                    picture(ask, "cancellation-reason");
                    // the log of the run comes up when the authority has answered
                    onWindow("Cancelamento de NFe", [&](QWidget* log) {
                        picture(log, "cancellation-log");
                        static_cast<QDialog*>(log)->reject();
                    });
                    click(ask, "Ok");
                });
            click(list, "Enviar");
            click(list, "Fechar");
        });
        openTile(menu, "Processos", "Cancelar NFe");
    };
    // with the first instalment received the invoice cannot be cancelled: nothing is sent
    auto events = [&] {
        size_t n = 0;
        // The comparison adds 1 for a request to the event service and 0 for any other. The
        // correction letter went through the same service, so the checks below compare with the
        // count taken before and not with zero.
        for (const auto& r : sefaz->requests()) n += r.service == "NFeRecepcaoEvento4";
        return n;
    };
    const size_t before = events();
    cancel(false, "cancellation-refused");
    EXPECT_TRUE(notes->saw("Já foi recebido algum valor referente a nota !\r\nE necessário cancelar a baixa da(s) duplicata(s).",
                           "message"))
        << shown();
    // Refusing the only ticked invoice leaves nothing to send, and the program must end by saying
    // so.
    EXPECT_EQ(lastMessage(), "Não há notas para solicitar cancelamento ! ");
    EXPECT_EQ(events(), before);
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '" + number + "'"), "3");

    // the receipt undone ("Cancelar Baixas"): the title is pending in full again
    const long first = cents("SELECT c047valo_ AS v" + titleWhere() + " AND c047parc_ = '01'");
    onWindow("Lotes de Duplicatas Recebidas", [&](QWidget* w) {
        QTest::mouseClick(velq::test::smallButton(w, "Clique aqui para fazer a consulta."), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(velq::test::gridColumn(w, 0), (std::vector<std::string>{"000001"}));
        velq::test::selectGridRow(w, 0);
        picture(w, "receipt-cancel-batches");
        std::vector<std::string> record;
        onPreview("Registro de exclusão de lote de recebimentos.", [&](QWidget* preview) {
            record = drawnLines();
            rawPicture(preview, "receipt-cancel-record");
        });
        setDrawLog(true);
        click(w, "Cancelar");
        setDrawLog(false);
        EXPECT_TRUE(notes->saw("Processo de exclusão de lote completado ! ", "message")) << shown();
        EXPECT_TRUE(hasLine(record, number + "/01   01  " + oSistema->dDataSys_.toDMY() + " 000001-")) << ::testing::PrintToString(record);
        click(w, "Fechar");
    });
    openTile(menu, "Processos", "Cancelar Baixas");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047b"), "0");
    // Only the entry up to the first comma is compared, the first instalment: its status must be
    // back from 3 to 1 and its pending value back from zero to the full amount.
    EXPECT_EQ(titles().substr(0, titles().find(',')), "01:1:" + decimal(first));

    // now the cancellation goes to the authority
    cancel(true, "cancellation-list");
    // Exactly one request more: the refused attempt sent none, and the accepted one was not sent
    // twice.
    EXPECT_EQ(events(), before + 1);
    const std::string w = " FROM arq201 WHERE c201fili_ = '0001' AND c201nota_ = '" + number + "'";
    EXPECT_EQ(one("SELECT c201canc_ AS v" + w), "S") << shown();
    EXPECT_EQ(one("SELECT c201pcan_ AS v" + w), velq::test::SefazStub::kProtocol);
    EXPECT_EQ(one("SELECT c201prot_ AS v" + w), sefaz->protocolOf(key));   // the authorisation's stays
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '" + number + "'"), "4");
    // a cancelled invoice owes nothing: its titles are gone
    EXPECT_EQ(one("SELECT COUNT(*) AS v" + titleWhere()), "0");
    const fs::path emitidas = nfeXmlRoot(one("SELECT c200past_ AS v FROM arq200 WHERE c200fili_ = '0001'")) / "Xml" / "0001" / "Emitidas";
    const fs::path file = emitidas / (key + "-can.xml");
    ASSERT_TRUE(fs::exists(file)) << file;
    const fs::path kept = velq::test::artifactDir(area) / (key + "-can.xml");
    fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
    const std::string answer = slurp(file);
    EXPECT_EQ(answerValidates(answer, "retEnvEvento", schemasDir + "/retEnvEventoCancNFe_v1.00.xsd", kept), "") << answer;
    // The type of the event tells this answer from the one to the correction letter, which has
    // 110110 and comes in the same kind of envelope.
    EXPECT_NE(answer.find("<tpEvento>110111</tpEvento>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<nProt>" + std::string(velq::test::SefazStub::kProtocol) + "</nProt>"), std::string::npos) << answer;
    // the authorised NF-e stays where it was
    EXPECT_TRUE(fs::exists(emitidas / (key + "-nfe.xml")));
}

// Registers the handlers, then starts the program and lets it run through them: the windows open
// inside MAIN, and each stage is done from the handler of the main menu. With events false the
// road ends after the receivables, without correction and cancellation.
void RoadWalk::walk(bool events) {
    installUiHooks();
    // Installed once more after the window layer's hooks, so that the road's notifier is the one
    // in force when the program starts.
    velq::installNotifier(road);
    // With ROAD_TRACE set, the title of the active modal window and the start of the last message
    // go to stderr every 5 seconds, which shows where a road that does not move on is waiting.
    if (std::getenv("ROAD_TRACE")) {
        auto* t = new QTimer(qApp);
        QObject::connect(t, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            std::fprintf(stderr, "[trace] %s | %s\n", w ? w->windowTitle().toStdString().c_str() : "-",
                         notes->shown.empty() ? "" : notes->shown.back().text.substr(0, 120).c_str());
        });
        t->start(5000);
    }   // the window layer's own boxes are answered by the road
    wizard();
    // The stages run inside the menu's handler. If the menu never came up they would not run at
    // all and none of their checks could fail, so the flag is asserted at the end.
    bool menuReached = false;
    // the main menu, titled with the new company once the wizard is done
    onWindow("- [ 0001-", [&](QWidget* menu) {
        menuReached = true;
        picture(menu, "main-menu");
        registers(menu);
        // Each stage builds on what the one before left behind, such as the invoice number, the
        // key and the receipt, so the first failure skips the rest. The correction stands before
        // the cancellation because it needs an invoice that is still authorised.
        if (!::testing::Test::HasFailure()) invoice(menu);
        if (!::testing::Test::HasFailure()) receipt(menu);
        if (events && !::testing::Test::HasFailure()) correction(menu);
        if (events && !::testing::Test::HasFailure()) cancellation(menu);
        // The qualified name calls QDialog's own done, past any override in the menu's class, and
        // with it the menu's loop ends and MAIN can return.
        static_cast<QDialog*>(menu)->QDialog::done(0);   // the road leaves without the shutdown question
    });
    // An end of the program inside MAIN arrives as an exception; caught here, it becomes a failure
    // that carries the messages shown so far.
    try {
        ASSERT_TRUE(MAIN()) << shown();
    } catch (const velq::ProcessEnded&) {
        FAIL() << "the program ended\n" << shown();
    }
    ASSERT_TRUE(menuReached) << shown();
    EXPECT_TRUE(notes->saw("O processo de configuração de novo emitente foi concluído.", "message")) << shown();
}

}  // namespace velq::test
