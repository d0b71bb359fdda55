#include "app/start/ERRORSYS.h"

#include <cxxabi.h>
#include <signal.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <cstring>
#include <sstream>

#define BOOST_STACKTRACE_GNU_SOURCE_NOT_REQUIRED 1
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <boost/stacktrace/stacktrace.hpp>

#include "app/start/MAIN.h"
#include "data/mail.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/date.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using velq::Value;

namespace {

const std::string kCrLf = "\r\n";
const auto kStarted = std::chrono::steady_clock::now();
bool gHandling = false;
SupportMailer gMailer;
std::function<void()> gNotice;  // the notice window; tests replace it

// Where reports are mailed, and the mailbox the notice shows (both fall back on support/email).
std::string supportMailbox() {
    return velq::InstallSettings::get("support/error_mailbox", velq::InstallSettings::get("support/email"));
}
std::string shownMailbox() {
    return velq::InstallSettings::get("support/shown_mailbox", velq::InstallSettings::get("support/email"));
}

std::string pad(const std::string& s, size_t n) { return velq::utf8::padRight(s, n); }
std::string padL(const std::string& s, size_t n) { return velq::utf8::padLeft(s, n); }

// A heading and its rule, as long as the heading without a closing colon.
std::string heading(const std::string& title, char rule) {
    size_t n = velq::utf8::length(title);
    if (!title.empty() && title.back() == ':') --n;
    return title + kCrLf + std::string(n, rule) + kCrLf;
}

std::string hms(long seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buf;
}

std::string exePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// The routine name of a return address, demangled, and where it is in its file.
std::string routineName(void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_sname) return "?";
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    // the parameter list adds nothing a reader of the report needs
    if (auto paren = name.find('('); paren != std::string::npos) name.erase(paren);
    return name;
}

std::string firstLineOf(const std::string& file, const std::string& prefix) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

std::string afterColon(const std::string& line) {
    auto colon = line.find(':');
    return colon == std::string::npos ? std::string() : velq::utf8::trim(line.substr(colon + 1));
}

// The processes of this user, as the report lists the running tasks.
std::vector<std::string> runningTasks() {
    std::vector<std::string> names;
    std::error_code ec;
    uid_t me = ::getuid();
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != me) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && !name.empty()) names.push_back(name);
    }
    return names;
}

std::string callChain(const velq::RuntimeError& error, std::vector<std::string>* routines) {
    std::string out;
    int level = 0;
    for (void* address : error.stack) {
        std::string name = routineName(address);
        if (name.rfind("velq::RuntimeError::", 0) == 0) continue;  // where the error object was made
        if (level++ >= 72) break;
        if (routines) routines->push_back(name);
        out += "Chamado de " + name + "(0)" + kCrLf;
    }
    return out;
}

}  // namespace

std::string ERRORMESSAGE(const velq::RuntimeError& e) {
    std::string text;
    if (e.osCode == 0)
        text = e.severity > 1 ? "Erro " : "Aviso ";
    else
        text = "(DOS Erro " + std::to_string(e.osCode) + ") ";
    text += e.subsystem.empty() ? "?" : e.subsystem;
    text += "/" + std::to_string(e.subCode);
    if (!e.description.empty()) text += "  " + e.description;
    if (!e.fileName.empty())
        text += ": " + e.fileName;
    else if (!e.operation.empty())
        text += ": " + e.operation;
    return text;
}

std::string CGETINFO(const Value& v) {
    switch (v.type()) {
        case Value::Type::Text: return "\"" + v.text() + "\"";
        case Value::Type::Array: return "Tam: " + padL(std::to_string(v.size()), 6);
        case Value::Type::Map: return "Classe: HASH";
        default: return v.toString();
    }
}

std::string errorReport(const velq::RuntimeError& e) {
    const TSistema* s = oSistema.get();
    std::string r;
    r += "Cliente : " + (s ? s->cEmpresa_ : std::string()) + kCrLf;
    r += "Código  : " + (s ? s->cFilial_ : std::string()) + "  CNPJ:" + (s ? s->cCgc_ : std::string()) + kCrLf;
    r += kCrLf + heading("Aplicativo", '=');
    r += "Versão : " + std::to_string(s ? s->EXEBUILD : 0) + kCrLf;
    std::string exe = exePath();
    r += "Caminho: " + exe + " (" + std::to_string(sizeof(void*) * 8) + " bits)" + kCrLf;
    std::error_code ec;
    auto size = exe.empty() ? 0 : fs::file_size(exe, ec);
    r += "Tamanho: " + velq::TRANSFORM(Value(static_cast<double>(ec ? 0 : size)), "999,999,999") + " bytes" + kCrLf;
    long up = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kStarted).count());
    r += "Tempo de utilização desde a execução até o erro: " + hms(up) + kCrLf;
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char when[64];
    std::strftime(when, sizeof when, "%d/%m/%Y as %H:%M:%S", &tm);
    r += std::string("Erro ocorreu em: ") + when + kCrLf + kCrLf;
    r += "Código           : " + std::to_string(e.genCode) + kCrLf;
    r += heading("Descrição do Erro:", '=');
    r += ERRORMESSAGE(e) + kCrLf + kCrLf;
    r += "Código: " + std::to_string(e.genCode) + kCrLf;
    if (!e.arguments.empty()) {
        r += heading("Detalhamento:", '-');
        for (size_t i = 0; i < e.arguments.size(); ++i)
            r += pad("Arg. " + std::to_string(i + 1), 11) + " Tipo: " + std::string(1, e.arguments[i].typeLetter()) +
                 " Valor: " + e.arguments[i].toString() + kCrLf;
    }
    std::vector<std::string> routines;
    r += kCrLf + heading("Chamada de Pilha", '=') + callChain(e, &routines);

    r += kCrLf + heading("Análise Operacional", '=');
    std::string cpu = afterColon(firstLineOf("/proc/cpuinfo", "model name"));
    std::string mhz = afterColon(firstLineOf("/proc/cpuinfo", "cpu MHz"));
    if (auto dot = mhz.find('.'); dot != std::string::npos) mhz.erase(dot);
    r += "   CPU tipo: " + cpu + " " + mhz + " Mhz" + kCrLf;
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    long long bytes = static_cast<long long>(pages) * pageSize;
    r += "Memória Ram: " + std::to_string(bytes / 1048576 + 1) + " Mb" + kCrLf + kCrLf;
    // this system keeps no share of free resources: the memory available stands for all three
    std::string avail = afterColon(firstLineOf("/proc/meminfo", "MemAvailable"));
    long long availKb = std::atoll(avail.c_str());
    std::string freePct = std::to_string(bytes > 0 ? static_cast<int>(availKb * 1024 * 100 / bytes) : 0);
    r += "     Recursos Livres: " + freePct + " %" + kCrLf;
    r += "        Recursos GDI: " + freePct + " %" + kCrLf;
    r += " Recursos de Usuario: " + freePct + " %" + kCrLf + kCrLf;
    r += "Versão do Compilador: GCC " + std::string(__VERSION__) + kCrLf;
    struct utsname un {};
    ::uname(&un);
    r += std::string("Versão do Sistema Operacional: ") + un.sysname + " " + un.release + ", Build " + un.version + " " +
         un.machine + kCrLf + kCrLf;
    auto tasks = runningTasks();
    r += "Aplicações executando: " + std::to_string(tasks.size()) + kCrLf;
    for (size_t i = 0; i < tasks.size(); ++i) r += padL(std::to_string(i + 1), 5) + " " + tasks[i] + kCrLf;

    // compiled code keeps no names or values of parameters and locals: the routines alone are listed
    r += kCrLf + heading("Variáveis em Uso:", '=');
    r += "Procedimento  Tipo   Valor" + kCrLf + "--------------------------" + kCrLf;
    for (const auto& name : routines) r += "   " + name + kCrLf;

    // nor a list of its classes: the heading stays, so the report keeps its layout
    r += kCrLf + heading("Classes em uso:", '=');

    r += kCrLf + heading("Análise de Memória", '=');
    r += "      0 Variáveis Estáticas" + kCrLf + kCrLf;
    r += heading("Consumo de memória dinâmica:", '-');
    struct mallinfo2 mi = ::mallinfo2();
    std::string peak = afterColon(firstLineOf("/proc/self/status", "VmHWM"));
    long long peakBytes = std::atoll(peak.c_str()) * 1024;
    r += "                Valor atual: " + std::to_string(mi.uordblks + mi.hblkhd) + " bytes" + kCrLf;
    r += "            Valor mais alto: " + std::to_string(peakBytes) + " bytes" + kCrLf;
    return r;
}

void setSupportMailer(SupportMailer mailer) { gMailer = std::move(mailer); }

bool SENDMAILTOSUPORTE() {
    const TSistema* s = oSistema.get();
    std::string exe = s ? s->EXENAME : std::string("Velquin");
    std::string body = "Mensagem do gerenciador de erros do " + exe + "." + kCrLf + "Cliente: " +
                       (s ? s->cEmpresa_ : std::string()) + kCrLf + "Código: " + (s ? s->cFilial_ : std::string());
    std::string subject = "Log de erro gerado no " + exe + ".";
    std::string folder = s && !s->cFolder_.empty() ? s->cFolder_ : velq::home().string();
    std::string attachment = (fs::path(folder) / "Erro.log").string();
    std::string to = supportMailbox();
    if (!gMailer || to.empty()) return false;
    return gMailer(to, body, subject, attachment);
}

void SHOWAVISO() {
    using namespace velq::ui;
    Window w = WINDOWNEW(10, 15, 18, 65, "Atenção");
    auto bmp = WBMPWINDOW(w, "alert", 1, 1);
    bmp->width = bmp->height = 48;
    WINDOWTEXT(w, 2, 10, Value("Ocorreu um comportamento inesperado do sistema."), 0, "Arial", 14, std::nullopt, false);
    WINDOWTEXT(w, 3, 10, Value("Um e-mail será enviado automaticamente à nossa equipe de suporte"), 0, "Arial", 14,
               std::nullopt, false);
    WINDOWTEXT(w, 4, 10, Value("para análise do mesmo."), 0, "Arial", 14, std::nullopt, false);
    WINDOWTEXT(w, 5, 10, Value("Desculpe pelo inconveniente, em breve você receberá um feedback"), 0, "Arial", 14,
               std::nullopt, false);
    WINDOWTEXT(w, 6, 10, Value("sobre este problema."), 0, "Arial", 14, std::nullopt, false);
    WINDOWTEXT(w, 8, 10, Value("E-mail: " + shownMailbox()), 0, "Arial", 14, 0 + 0 * 256 + 128 * 65536L, true, false,
               true);
    std::weak_ptr<ZtWindow> weak = w;
    WBUTTONWINDOW(w, 11, 47, "Ok", [weak] {
        if (auto win = weak.lock()) ZTCLOSEWINDOW(win, true);
    }, "Enviar e-mail e finalizar o sistema.");
    SHOW(w);
    ACTIVE(w);
}

int VEL_ERRORDIALOG(const velq::RuntimeError& error) {
    if (error.genCode == kErrorDivisionByZero) return 0;
    if (error.genCode == kErrorConnectionLost) {
        // no fault of the program: the server cannot be reached now. The code that ran the
        // statement has its failure; the user is told, what was typed stays and the program goes on.
        velq::notifier().message(ztLostConnectionText(false));
        return 0;
    }
    if (gHandling) {
        // an error while an error is being handled: end at once
        velq::endProcess(1);
    }
    gHandling = true;
    if (gNotice) {
        gNotice();
    } else if (QApplication::instance()) {
        SHOWAVISO();
    }
    // the report: a failure to write it is ignored
    const TSistema* s = oSistema.get();
    std::string folder = s && !s->cFolder_.empty() ? s->cFolder_ : velq::home().string();
    // written beside its place and renamed in, so a second failure never leaves half a report; the
    // report is the user's alone, and a link at its name is replaced, never written through
    velq::writeFile(fs::path(folder) / "Erro.log", errorReport(error));
    if (!s || s->lEmailAutoErro) SENDMAILTOSUPORTE();
    FINALIZAR(false);
    velq::endProcess(1);
}

int VEL_ERRORDIALOG(const std::exception& error) {
    if (auto ours = dynamic_cast<const velq::RuntimeError*>(&error)) return VEL_ERRORDIALOG(*ours);
    velq::RuntimeError wrapped("C++", 1, 0, error.what());
    return VEL_ERRORDIALOG(wrapped);
}

namespace {
void onTerminate() {
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const velq::ProcessEnded&) {
            std::abort();
        } catch (const std::exception& e) {
            VEL_ERRORDIALOG(e);
        } catch (...) {
            VEL_ERRORDIALOG(velq::RuntimeError("C++", 1, 0, "exceção desconhecida"));
        }
    }
    std::abort();
}
}  // namespace

void installErrorHandler() {
    std::set_terminate(onTerminate);
    // a lost connection raised to the handler comes here as code 99
    velq::setErrorRaiser([](const velq::RuntimeError& e) { VEL_ERRORDIALOG(e); });
    // the report goes out through the makers' account, and only over TLS
    setSupportMailer([](const std::string& to, const std::string& body, const std::string& subject,
                        const std::string& attachment) {
        using velq::InstallSettings;
        const std::string host = InstallSettings::get("mail/host");
        if (host.empty()) return false;
        const std::string user = InstallSettings::get("mail/user");
        return ZT_SENDMAIL(host, InstallSettings::get("mail/sender"), user,
                           InstallSettings::secret("mail/password").value_or(""), InstallSettings::getInt("mail/port", 587),
                           {to}, {}, {}, body, subject, {attachment}, !user.empty(), false, std::nullopt, true);
    });
}

void resetErrorHandlerForTests(std::function<void()> notice) {
    gHandling = false;
    gNotice = std::move(notice);
}

bool VelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const velq::ProcessEnded&) {
        throw;  // the program is ending: let it go on its way
    } catch (const std::exception& e) {
        VEL_ERRORDIALOG(e);
    } catch (...) {
        VEL_ERRORDIALOG(velq::RuntimeError("C++", 1, 0, "exceção desconhecida"));
    }
    return false;
}

// ---- fatal signals ----

namespace {

// Everything the signal handler touches is ready before any signal: the two files' writers, the
// report's head and room for the raw call chain; the handler only dumps the chain into that room,
// writes both files and raises the signal again.
velq::SignalSafeFile gCrashLog;
velq::SignalSafeFile gCrashDump;
char gCrashHead[2048];
size_t gCrashHeadLength = 0;
void* gCrashFrames[65];  // 64 frames and the closing zero
alignas(16) char gAltStack[1 << 16];

const char* signalText(int sig) {
    switch (sig) {
        case SIGSEGV: return "Sinal: SIGSEGV (acesso inválido à memória)\r\n";
        case SIGBUS: return "Sinal: SIGBUS (erro de barramento)\r\n";
        case SIGABRT: return "Sinal: SIGABRT (programa abortado)\r\n";
        case SIGFPE: return "Sinal: SIGFPE (erro aritmético)\r\n";
        case SIGILL: return "Sinal: SIGILL (instrução ilegal)\r\n";
        default: return "Sinal: desconhecido\r\n";
    }
}

void onFatalSignal(int sig) {
    const char* line = signalText(sig);
    const struct iovec report[2] = {{gCrashHead, gCrashHeadLength}, {const_cast<char*>(line), std::strlen(line)}};
    gCrashLog.writeNow(report, 2);
    const std::size_t frames = boost::stacktrace::safe_dump_to(0, gCrashFrames, sizeof gCrashFrames);
    const struct iovec dump[1] = {{gCrashFrames, frames * sizeof(void*)}};
    gCrashDump.writeNow(dump, 1);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The load address of the object this code is linked into (the program).
uintptr_t programBase() {
    Dl_info info{};
    return ::dladdr(reinterpret_cast<void*>(&programBase), &info) ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

const char* const kBaseLabel = "Base do programa: 0x";

}  // namespace

void armFatalSignals(const std::string& folder) {
    if (!gCrashLog.prepare(fs::path(folder) / "Erro.log") || !gCrashDump.prepare(fs::path(folder) / "Erro.log.dump"))
        return;
    char base[32];
    std::snprintf(base, sizeof base, "%llx", static_cast<unsigned long long>(programBase()));
    const TSistema* sys = oSistema.get();
    const std::string head = "Erro fatal do " + (sys ? sys->EXENAME : std::string("Velquin")) +
                             ": o programa recebeu um sinal do sistema e foi encerrado." + kCrLf +
                             "Processo: " + std::to_string(::getpid()) + kCrLf + kBaseLabel + base + kCrLf;
    gCrashHeadLength = std::min(head.size(), sizeof gCrashHead);
    std::memcpy(gCrashHead, head.data(), gCrashHeadLength);
    stack_t alt{};
    alt.ss_sp = gAltStack;
    alt.ss_size = sizeof gAltStack;
    ::sigaltstack(&alt, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
}

bool completeCrashReport(const std::string& folder) {
    const fs::path dump = fs::path(folder) / "Erro.log.dump", log = fs::path(folder) / "Erro.log";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dump, ec))) return false;
    // the installation's own files, never read through a link planted at their names: what such a
    // link points at would go into the report and the mail
    const auto frames = velq::readOwnFile(dump, 1u << 20);
    if (!frames) {
        fs::remove(dump, ec);   // the link itself, never what it points at
        return false;
    }
    std::istringstream in(*frames);
    const boost::stacktrace::stacktrace chain = boost::stacktrace::stacktrace::from_dump(in);
    std::string text = velq::readOwnFile(log, 16u << 20).value_or(std::string());
    // the addresses are those of the run that crashed: moved by the difference of the program's bases
    uintptr_t oldBase = 0;
    if (const auto at = text.find(kBaseLabel); at != std::string::npos)
        oldBase = std::strtoull(text.c_str() + at + std::strlen(kBaseLabel), nullptr, 16);
    const uintptr_t newBase = programBase();
    text += kCrLf + std::string("Chamadas no momento do erro:") + kCrLf;
    for (const auto& frame : chain) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(frame.address());
        std::string name = "?";
        if (oldBase && a >= oldBase) {
            void* here = reinterpret_cast<void*>(a - oldBase + newBase);
            Dl_info info{};
            if (::dladdr(here, &info) && reinterpret_cast<uintptr_t>(info.dli_fbase) == newBase) name = routineName(here);
        }
        text += "Chamado de " + name + "(0)" + kCrLf;
    }
    text += "Relatório concluído em " + velq::Date::today().toDMY() + " ao iniciar o programa." + kCrLf;
    velq::writeFile(log, text);
    // mailed once: the dump goes before the mail
    fs::remove(dump, ec);
    SENDMAILTOSUPORTE();
    return true;
}
