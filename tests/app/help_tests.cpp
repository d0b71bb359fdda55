// The Ajuda windows: the contact form mailing the makers through the SMTP stand-in, the on-line
// manual's address, and the developer box that runs registered functions only.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/utilities/CONFIG04.h"
#include "app/utilities/CRIA.h"
#include "app/utilities/TRACELOG.h"
#include "app/start/MENU.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "ui/uitest.h"

using velq::Value;
using velq::test::buttonNamed;
using velq::test::onNextModal;

namespace {

// Each test gets a freshly created database with one branch, whose contact data the form uses as
// presets, and an empty list of messages.
class HelpTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The folder is given with its closing slash; a later test finds zt.ini directly inside
        // it.
        oSistema->cFolder_ = home_->path().string() + "/";
        // The tables have to exist before the branch can be inserted into arq000.
        CRIABANCONOVO();
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000nome_, c000cont_, c000emai_) VALUES "
                              "('0001', 'PADARIA D''OURO LTDA', 'MARIA', 'maria@padaria.com.br')"));
        // This must match the code of the row inserted above, as the contact's name and e-mail are
        // looked up for the current branch.
        oSistema->cFilial_ = "0001";
        oSistema->cEmpresa_ = "PADARIA D'OURO LTDA";
        // Messages shown while the database was being created must not be mistaken for those of a
        // test.
        notes->shown.clear();
    }
    // Searches from the newest note backwards and skips other kinds, such as questions. An empty
    // string means that no message has been shown.
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
};

// These texts are the keys by which the tests find the form's fields, so they must match the
// wording in the form exactly.
const char* kCompany = "Informe o nome da sua empresa.";
const char* kName = "Informe o seu nome.";
const char* kEmail = "Informe o e-mail para resposta do suporte ou comercial.";
const char* kSubject = "Informe o assunto a que se refere a ajuda ou solicitação de suporte ou contato comercial.";

// The two Qt editor classes are not derived from each other, so both are tried. The result is null
// if the window has neither.
QWidget* textEditOf(QWidget* top) {
    if (auto* e = top->findChild<QPlainTextEdit*>()) return e;
    return top->findChild<QTextEdit*>();
}

// The old content is cleared, then the text is sent as key presses, so the editor's own key
// handling takes part. A missing editor ends this helper, not the test that called it.
void typeText(QWidget* top, const std::string& text) {
    QWidget* e = textEditOf(top);
    ASSERT_NE(e, nullptr);
    e->setFocus();
    if (auto* p = qobject_cast<QPlainTextEdit*>(e)) p->clear();
    if (auto* t = qobject_cast<QTextEdit*>(e)) t->clear();
    velq::test::typeKeys(e, QString::fromStdString(text));
    QApplication::processEvents();
}

// A null editor fails both casts and gives the marker text, so the comparison fails with a
// readable value instead of a crash.
std::string editText(QWidget* top) {
    QWidget* e = textEditOf(top);
    if (auto* p = qobject_cast<QPlainTextEdit*>(e)) return p->toPlainText().toStdString();
    if (auto* t = qobject_cast<QTextEdit*>(e)) return t->toPlainText().toStdString();
    return "<no edit>";
}

// The stub must already be running, because its port is read here. The test authority is set so
// that the stub's certificate can be verified, and support and sales get different addresses so
// that a mix-up would show.
void useMailStub(const velq::test::SmtpStub& stub) {
    velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
    velq::InstallSettings::set("mail/host", "127.0.0.1");
    velq::InstallSettings::set("mail/port", std::to_string(stub.port()));
    velq::InstallSettings::set("mail/sender", "contato@velquin.test");
    velq::InstallSettings::set("mail/user", "conta@velquin.test");
    velq::InstallSettings::setSecret("mail/password", "s3gr3d0");
    velq::InstallSettings::set("support/email", "suporte@velquin.test");
    velq::InstallSettings::set("support/sales_email", "vendas@velquin.test");
}

// An address passes with one @, plain letters and a dot in the domain. A second @, an accent, a
// space, an apostrophe, a separator or a line break makes it fail.
TEST(ContactAddress, TheFormsAddressRule) {
    struct Case {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"maria@padaria.com.br", true},
        {"joao.silva@empresa.ind.br", true},
        {"maria,joao@padaria.com.br", false},   // a comma would make two recipients
        {"maria@", false},
        {"maria@padaria", false},               // no dot
        {"maria.padaria.com.br", false},        // no @
        {"ma@ria@padaria.com.br", false},
        {"joão@padaria.com.br", false},
        {"maria@padaria.com.br\r\nRCPT TO:<x@y.z>", false},
        {"maria @padaria.com.br", false},
        {"d'ouro@padaria.com.br", false},
        {"maria;joao@padaria.com.br", false},
    };
    // The address is printed with a failure, so the case at fault can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(contactAddressLooksValid(c.address), c.valid) << c.address;
}

// Fills the form wrongly, mends one fault at a time, and sends it once for each kind of contact;
// then the mails that the stub received are compared.
TEST_F(HelpTest, ContactFormChecksInOrderAndMailsSupportAndSales) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    useMailStub(stub);
    int sentRuns = 0;
    // The kind chosen in the list decides the recipient: "Suporte" goes to the support address and
    // "Comercial" to the sales address.
    for (const char* kind : {"Suporte", "Comercial"}) {
        SCOPED_TRACE(kind);
        // The handler runs inside CONTACT() below, so the locals it captures by reference are
        // still alive.
        onNextModal([&](QWidget* top) {
            // presets: the company and the branch's contact
            EXPECT_EQ(velq::test::textOfField(top, kCompany), "PADARIA D'OURO LTDA");
            EXPECT_EQ(velq::test::textOfField(top, kName), "MARIA");
            EXPECT_EQ(velq::test::textOfField(top, kEmail), "maria@padaria.com.br");
            if (sentRuns == 0) velq::test::keepPicture(top, "contact_form");
            struct Step {
                const char* field;   // nullptr: the text box
                const char* typed;
                const char* refusal;
                const char* focus;
            };
            // The steps build on one another: each mends the fault that the step before was
            // refused for and so uncovers the next. Once the company is filled in, for example,
            // the blank name is refused.
            const Step steps[] = {
                {kCompany, " ", "É necessário informar o nome da empresa utilizadora do sistema ! ", kCompany},
                {kCompany, "Padaria d'Ouro", "É necessário informar o nome do usuário utilizador do sistema ! ", kName},
                {kName, "José", "O e-mail maria,joao@padaria.com.br não parece ser um e-mail válido ! ", kEmail},
                {kEmail, "joão@padaria", "O e-mail joão@padaria não parece ser um e-mail válido ! ", kEmail},
                {kEmail, "jose@padaria.com.br", "É necessário informar o assunto desejado ! ", kSubject},
                {kSubject, "Dúvida sobre a NF-e", "É necessário informar o texto para enviar ! ", nullptr},
            };
            // Name and e-mail are spoiled beforehand, so the first click meets several faults at
            // once and must report the company, the first in order.
            velq::test::typeInto(top, kName, " ");
            velq::test::typeInto(top, kEmail, "maria,joao@padaria.com.br");
            for (const auto& s : steps) {
                SCOPED_TRACE(s.typed);
                velq::test::typeInto(top, s.field, s.typed);
                // Clearing before the click ensures that the text compared below comes from this
                // attempt and not from the one before.
                notes->shown.clear();
                buttonNamed(top, "Enviar")->click();
                // The form may move the keyboard after the click has returned, so pending focus
                // changes are let through before the focus is checked.
                velq::test::settleFocus();
                EXPECT_EQ(lastMessage(), s.refusal);
                // The keyboard must land on the field that was refused, or on the large text box
                // when the step names no field.
                QWidget* expected = s.focus ? static_cast<QWidget*>(velq::test::fieldWithMessage(top, s.focus))
                                            : textEditOf(top);
                EXPECT_EQ(QApplication::focusWidget(), expected);
            }
            // The kind is chosen after the refusals, as none of the checks above depends on it.
            top->findChild<QComboBox*>()->setCurrentText(kind);
            typeText(top, "Como cancelo uma nota d'água?");
            notes->shown.clear();
            buttonNamed(top, "Enviar")->click();
            EXPECT_EQ(lastMessage(),
                      "Mensagem enviada. Obrigado por nos contatar !\r\nEm breve retornaremos no e-mail que você informou.");
            // Counts the handler runs that got this far; without it, a form that did not open
            // would leave the checks above unexecuted and unnoticed.
            ++sentRuns;
        });
        CONTACT();
    }
    ASSERT_EQ(sentRuns, 2);
    auto mails = stub.messages();
    // The count is asserted first, because the lines below index both mails.
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"suporte@velquin.test"}));
    EXPECT_EQ(mails[1].rcptTo, (std::vector<std::string>{"vendas@velquin.test"}));
    for (const auto& m : mails) {
        EXPECT_TRUE(m.overTls);
        // A separate parser in Python reads the raw mail, so an encoding mistake can't be hidden
        // by using the same code on both sides. Typed as "Padaria d'Ouro" and "José", the names
        // arrive in capitals, while the e-mail address keeps its case.
        auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(m.data));
        EXPECT_EQ(parsed["headers"]["subject"][0], "Dúvida sobre a NF-e");
        // (the parser gives the lines back with LF ends)
        EXPECT_EQ(velq::base64Decode(parsed["parts"][0]["body"].get<std::string>()).value_or(""),
                  "Cliente: PADARIA D'OURO\nUsuário: JOSÉ\nE-mail: jose@padaria.com.br\n\n"
                  "Como cancelo uma nota d'água?");
    }
}

// After a failed send the user must be able to try again without retyping, so the form has to stay
// open with its content, its enabled controls and its focus.
TEST_F(HelpTest, AFailedSendKeepsTheFormFilledAndEditable) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::PlainOnly);   // no TLS: the account is never used
    useMailStub(stub);
    bool checked = false;
    onNextModal([&](QWidget* top) {
        // Company, name and e-mail come preset from the branch, so subject and text are all that
        // is needed to get past the checks and reach the send.
        velq::test::typeInto(top, kSubject, "Orçamento");
        typeText(top, "Quero saber o preço.");
        buttonNamed(top, "Enviar")->click();
        EXPECT_EQ(lastMessage(), "Não foi possível enviar a mensagem ! ");
        EXPECT_TRUE(top->isVisible());
        EXPECT_EQ(velq::test::textOfField(top, kSubject), "Orçamento");
        EXPECT_EQ(editText(top), "Quero saber o preço.");
        EXPECT_TRUE(velq::test::fieldWithMessage(top, kSubject)->isEnabled());
        EXPECT_TRUE(buttonNamed(top, "Enviar")->isEnabled());
        // the keyboard is back where it was, not in the first field whose text the next key replaces
        velq::test::letTimersRun();   // a deferred move of the keyboard would have run by now
        EXPECT_EQ(QApplication::focusWidget(), textEditOf(top));
        checked = true;
        // The form is still open after the failure, so it has to be closed here for CONTACT() to
        // return.
        buttonNamed(top, "Fechar")->click();
    });
    CONTACT();
    EXPECT_TRUE(checked);
    // The stub took no mail, which shows that the form did not fall back to an unencrypted send.
    EXPECT_TRUE(stub.messages().empty());
}

// The opener is replaced by one that records the address, so no browser starts and each attempt
// can be counted.
TEST_F(HelpTest, TheManualOpensOnlyItsHttpsAddress) {
    std::vector<std::string> opened;
    setManualOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    velq::InstallSettings::set("help/manual_url", "https://ajuda.velquin.test/manual");
    HELPMANUAL();
    velq::InstallSettings::set("help/manual_url", "file:///etc/passwd");
    // The second address is not https, so it must not reach the opener; the user gets a message
    // naming the setting to correct.
    HELPMANUAL();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://ajuda.velquin.test/manual"}));
    EXPECT_NE(lastMessage().find("help/manual_url"), std::string::npos);
    // The lambda refers to a local vector, so it must be removed before that vector goes out of
    // scope.
    setManualOpener({});
}

// Accepts a single name with optional literal arguments: the name comes back in capitals, outer
// spaces are ignored, and a name without parentheses is a call without arguments. Nested calls, a
// second statement, open quotes or brackets, and malformed numbers give no result.
TEST(DeveloperCall, ParsesOneCallOfLiterals) {
    struct Case {
        const char* text;
        bool ok;
        const char* name;
        std::vector<Value> arguments;
    };
    const Case cases[] = {
        {"ztopentracelog()", true, "ZTOPENTRACELOG", {}},
        {"  VELUPDATE(.T.) ", true, "VELUPDATE", {Value(true)}},
        {"FATLAN16(2)", true, "FATLAN16", {Value(2.0)}},
        {"RECLAN01(\"1\", '000000123')", true, "RECLAN01", {Value("1"), Value("000000123")}},
        {"X(-1.5, .f.)", true, "X", {Value(-1.5), Value(false)}},
        {"CONTACT", true, "CONTACT", {}},
        {"ZTEXECSQL('DROP TABLE arq044'); CONTACT()", false, "", {}},
        {"A(B())", false, "", {}},
        {"A(1", false, "", {}},
        {"A('x)", false, "", {}},
        {"A(1 2)", false, "", {}},
        {"A(.X.)", false, "", {}},
        {"1A()", false, "", {}},
        {"A(1.2.3)", false, "", {}},
        {"", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto call = parseDeveloperCall(c.text);
        // This stops the test at the first wrong verdict, and the trace above names the text.
        // Refused texts have nothing further to compare.
        ASSERT_EQ(call.has_value(), c.ok);
        if (!call) continue;
        EXPECT_EQ(call->name, c.name);
        ASSERT_EQ(call->arguments.size(), c.arguments.size());
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            // The text alone would not tell a logical from a string that reads the same, so the
            // type is compared as well.
            EXPECT_EQ(call->arguments[i].isLogical(), c.arguments[i].isLogical());
            EXPECT_EQ(call->arguments[i].toString(), c.arguments[i].toString());
        }
    }
}

TEST_F(HelpTest, TheBoxRunsRegisteredFunctionsOnlyAndRemembersTheLastText) {
    std::vector<std::string> ran;
    // Functions are registered under their names in capitals, which is how the parser returns
    // them; typing "testfunc" therefore finds the same entry.
    developerFunctions()["TESTFUNC"] = [&](const std::vector<Value>& a) {
        ran.push_back(a.empty() ? "()" : a[0].toString());
    };
    menuScreens()["TESTSCREEN"] = [&] { ran.push_back("screen"); };

    // Blank input is the one case here that returns false. The calls below return true even when
    // the text is refused, so the result does not tell whether something ran.
    EXPECT_FALSE(_EXECUTE("   "));
    EXPECT_EQ(lastMessage(), "É necessário informar o nome da função ! ");
    EXPECT_TRUE(_EXECUTE("testfunc('d''ouro')"));   // not a literal this box reads: nothing runs
    EXPECT_EQ(lastMessage(), "Função não permitida ou expressão inválida: testfunc('d''ouro')");
    EXPECT_TRUE(_EXECUTE("TESTFUNC(\"d'ouro\")"));
    EXPECT_TRUE(_EXECUTE("TESTSCREEN()"));
    EXPECT_TRUE(_EXECUTE("TESTSCREEN(1)"));          // screens take no arguments
    // The name exists in the program but is not registered for the box, so the statement is
    // refused and the table stays untouched.
    EXPECT_TRUE(_EXECUTE("ZTEXECSQL('DELETE FROM arq000')"));
    // Of the five texts that were not blank, two ran: the function with its quoted argument and
    // the screen without one.
    EXPECT_EQ(ran, (std::vector<std::string>{"d'ouro", "screen"}));
    EXPECT_EQ(lastMessage(), "Função não permitida ou expressão inválida: ZTEXECSQL('DELETE FROM arq000')");

    // the last text is kept in zt.ini and read back by a later start
    EXPECT_EQ(_GETLASTFUNCTION(), "ZTEXECSQL('DELETE FROM arq000')");
    EXPECT_TRUE(_EXECUTE("TESTFUNC(\"a\")"));
    // The file is read directly as well, since the section and key names on disk must stay the
    // same for a later start to find the text.
    std::ifstream in(home_->path() / "zt.ini", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("[ZT_EXECUTE_FUNCTION]"), std::string::npos) << all.str();
    EXPECT_NE(all.str().find("LAST_EXECUTE_FUNCTION=TESTFUNC(\"a\")"), std::string::npos) << all.str();
    EXPECT_EQ(_GETLASTFUNCTION(), "TESTFUNC(\"a\")");

    // the box opens on it, and only in the service build
    velq::test::chooseServiceBuild(true);
    bool shown = false;
    onNextModal([&](QWidget* top) {
        shown = true;
        EXPECT_EQ(editText(top), "TESTFUNC(\"a\")");
        velq::test::keepPicture(top, "developer_box");
        // The box opens with the remembered call already in it, so "Executar" can be clicked
        // without typing.
        buttonNamed(top, "Executar")->click();
        buttonNamed(top, "Fechar")->click();
    });
    EXPECT_TRUE(CONFIG04_EXEC());
    EXPECT_TRUE(shown);
    EXPECT_EQ(ran.back(), "a");
    // The build choice and both registries are global. The registered lambdas also refer to the
    // local vector, so leaving them behind would let a later call use a destroyed object.
    velq::test::chooseServiceBuild(false);
    developerFunctions().erase("TESTFUNC");
    menuScreens().erase("TESTSCREEN");
}

// The labels whose line of text lies under a field, a list, a button or a grid of the window.
std::vector<std::string> coveredLabels(QWidget* window) {
    std::vector<std::string> problems;
    const auto all = window->findChildren<QWidget*>();
    for (auto* l : window->findChildren<QLabel*>()) {
        // The search also returns the labels of child windows, which have their own coordinates,
        // so only visible labels of this very window are checked.
        if (!l->isVisible() || l->window() != window) continue;
        // The area comes from shownRect rather than from the label's own geometry; when it is
        // empty there is nothing to cover.
        const QRect text = velq::test::shownRect(l, window);
        if (text.isEmpty()) continue;
        // A container of the label always overlaps it and is therefore skipped. The rest are
        // mapped to window coordinates, as they may have different parents. A caption spanning 10
        // to 80 across, for example, is reported if a field on its line starts at 75.
        for (QWidget* o : all)
            if (o != l && o->isVisible() && o->window() == window && !o->isAncestorOf(l) &&
                (velq::test::isControl(o) || qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)) &&
                QRect(o->mapTo(window, QPoint(0, 0)), o->size()).intersects(text))
                problems.push_back("\"" + l->text().trimmed().toStdString() + "\" lies under " + velq::test::nameOf(o));
    }
    return problems;
}

}  // namespace

// The trace-log viewer shows every control: none out of the window, no label or field under the
// grid or under another control.
TEST_F(HelpTest, TraceLogViewerShowsEveryControl) {
    // The flag shows that the handler ran; if no window opened, its checks would be skipped in
    // silence.
    bool shown = false;
    onNextModal([&](QWidget* top) {
        shown = true;
        velq::test::keepPicture(top, "tracelog_viewer");
        velq::test::checkWindow(top, "Fechar");
        // Each covered label is added as a failure of its own, so one run lists all of them
        // instead of stopping at the first.
        for (const auto& p : coveredLabels(top)) ADD_FAILURE() << p;
        for (const char* caption : {"Usuário:", "Período: De", "a", "Evento:", "Expressão:"}) {
            bool found = false;
            // Labels are compared by their trimmed text, and a hidden one does not count. The
            // caption is converted from UTF-8 because of its accented letters.
            for (auto* l : top->findChildren<QLabel*>()) found |= l->isVisible() && l->text().trimmed() == QString::fromUtf8(caption);
            EXPECT_TRUE(found) << caption;
        }
        buttonNamed(top, "Fechar")->click();
    });
    ZTOPENTRACELOG();
    EXPECT_TRUE(shown);
}

// "Nome da função:" stands clear of the box it names.
TEST_F(HelpTest, TheBoxCaptionStandsClearOfItsField) {
    // The box opens in the service build alone, so the choice is switched on here and back off at
    // the end for the tests that follow.
    velq::test::chooseServiceBuild(true);
    bool shown = false;
    onNextModal([&](QWidget* top) {
        shown = true;
        for (const auto& p : coveredLabels(top)) ADD_FAILURE() << p;
        velq::test::keepPicture(top, "developer_box_caption");
        buttonNamed(top, "Fechar")->click();
    });
    EXPECT_TRUE(CONFIG04_EXEC());
    EXPECT_TRUE(shown);
    velq::test::chooseServiceBuild(false);
}


int main(int argc, char** argv) {
    // The platform must be chosen before QApplication is built, as Qt reads the variable at that
    // point. The offscreen default lets the windows open on a machine without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
