// Signs and verifies the NF-e documents of the benchmark inputs (1, 50 and 500 items) and times the
// whole chain as the program runs it (build, checks, sign, validate and the files it writes) beside
// the sum of its parts: build (without the unsigned copy's write), sign and validate. Prints the
// RSA-2048 signature floor beside signing one item, and one full authorisation round trip to the
// loopback stand-in of the tax authority. Median per document; one line per size, each naming
// where the chain's files went: on a disk the chain includes waiting for the flushes of the signed
// document and its folder, in memory (TMPDIR on a tmpfs) it is the engine's own overhead.
// Usage: velq_bench_nfe_sign INPUT_FOLDER [SCHEMA_FOLDER] [benchmark flags]
//
// The inputs are read and filled into the engine exactly as the build benchmark does it.
#define main velq_nfe_build_main
#include "nfe_build.cpp"
#undef main

#include <linux/magic.h>
#include <openssl/evp.h>
#include <sys/statfs.h>

#include "nfe/nfe_ws.h"
#include "platform/xmlsign.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"

namespace {

void setUpSigning(ZtNFe400& n, const fs::path& schemaDir) {
    n.Ini_cPastaSchemas = schemaDir.string();
    n.cSerialCert = velq::test::TestPki::get().companySerial;
    n.cVersaoDados = "4.00";
    n.id_Lote = "1";
}

// The building steps without the closing one, which writes the unsigned copy for the DANFE: the
// document text is complete after them.
bool buildInMemory(ZtNFe400& n) {
    using Step = ZtNFe400::Result (ZtNFe400::*)();
    static const Step steps[] = {
        &ZtNFe400::Registro_IDE, &ZtNFe400::Registro_EMIT, &ZtNFe400::Registro_DESTI,
        &ZtNFe400::Registro_Local_Entrega, &ZtNFe400::Registro_DETAIL, &ZtNFe400::Registro_TOT,
        &ZtNFe400::Registro_Transp, &ZtNFe400::Registro_Cob, &ZtNFe400::Registro_InfCpl,
    };
    for (Step st : steps)
        if (!(n.*st)()["STATUS"].logical()) return false;
    return true;
}

// One RSA-2048 PKCS#1 v1.5 signature of a SHA-1 digest with the company's key: the floor of signing.
bool rsaSign(EVP_PKEY* key) {
    static const unsigned char data[20] = {1, 2, 3};
    unsigned char sig[512];
    size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, sig, &len, data, sizeof data) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// The kind of file system a folder is on, for reading the chain's figure.
struct Storage {
    bool inMemory = false;
    std::string label;   // "in memory (tmpfs)" or "on disk (<type>)"
};

Storage storageOf(const fs::path& dir) {
    struct statfs st {};
    if (::statfs(dir.c_str(), &st) != 0) return {false, "on an unknown file system"};
    const auto type = static_cast<unsigned long>(st.f_type);
    if (type == TMPFS_MAGIC || type == RAMFS_MAGIC) return {true, "in memory (tmpfs)"};
    const char* name = type == EXT4_SUPER_MAGIC ? "ext4" : type == XFS_SUPER_MAGIC ? "xfs" :
                       type == BTRFS_SUPER_MAGIC ? "btrfs" : type == OVERLAYFS_SUPER_MAGIC ? "overlay" : nullptr;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", type);
    return {false, std::string("on disk (") + (name ? name : hex) + ")"};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    fs::path inputDir, schemaDir;
    if (!readBenchArgs(argc, argv, args, inputDir, schemaDir)) return 2;
    // The chain and its parts are compared with each other: their repetitions are interleaved so
    // that a change of the machine's load during the run falls on all of them alike.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin() + 1, args.end(),
                     [](const char* a) { return std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0; }))
        args.push_back(interleave);
    std::string error;
    auto validator = velq::xml::SchemaValidator::forFile(schemaDir / "nfe_v4.00.xsd", &error);
    if (!validator) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    fs::path home = fs::temp_directory_path() / ("velq-bench-sign-" + std::to_string(::getpid()));
    fs::create_directories(home / "Xml" / "Danfe");
    velq::setHome(home);
    velq::test::installTestCertificates();
    auto cert = velq::CertStore::findBySerial(velq::test::TestPki::get().companySerial);
    const std::string ca = velq::test::TestPki::get().caPem.string();

    const std::vector<Input> inputs = velq::test::nfe::loadInputs(inputDir);
    if (inputs.empty()) {
        std::fprintf(stderr, "no input files in %s\n", inputDir.c_str());
        return 2;
    }
    QJsonObject resp = inputs.front().json["infRespTec"].toObject();
    velq::InstallSettings::set("nfe/resptec_cnpj", txt(resp["CNPJ"]));
    velq::InstallSettings::set("nfe/resptec_contato", txt(resp["xContato"]));
    velq::InstallSettings::set("nfe/resptec_email", txt(resp["email"]));
    velq::InstallSettings::set("nfe/resptec_fone", txt(resp["fone"]));

    std::map<int, std::string> templates, signedDocs;
    std::map<int, bool> valid;
    for (const Input& in : inputs) {
        ZtNFe400 n;
        fill(n, in, home / "Xml");
        setUpSigning(n, schemaDir);
        if (!buildAll(n)) return 1;
        n.Registro_Assinatura();
        templates[in.n] = n.cXML;
        auto s = velq::signEnveloped(n.cXML, *cert);
        if (!s.ok) {
            std::fprintf(stderr, "%d items: %s\n", in.n, s.error.c_str());
            return 1;
        }
        signedDocs[in.n] = s.xml;
        valid[in.n] = validator->validate(s.xml).ok && velq::verifyEnveloped(s.xml, ca).ok;

        const std::string* t = &templates[in.n];
        const std::string* sd = &signedDocs[in.n];
        benchmark::RegisterBenchmark(("sign/" + std::to_string(in.n)).c_str(), [t, cert](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(velq::signEnveloped(*t, *cert).ok);
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("verify/" + std::to_string(in.n)).c_str(), [sd, ca](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(velq::verifyEnveloped(*sd, ca).ok);
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        const Input* p = &in;
        benchmark::RegisterBenchmark(("build/" + std::to_string(in.n)).c_str(), [p, home, schemaDir](benchmark::State& st) {
            for (auto _ : st) {
                ZtNFe400 n;
                fill(n, *p, home / "Xml");
                setUpSigning(n, schemaDir);
                benchmark::DoNotOptimize(buildInMemory(n));
            }
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("validate/" + std::to_string(in.n)).c_str(), [sd, validator](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(validator->validate(*sd).ok);
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        // the chain as the program runs it: every file written, the checks, the certificate lookup
        benchmark::RegisterBenchmark(("chain/" + std::to_string(in.n)).c_str(), [p, home, schemaDir](benchmark::State& st) {
            for (auto _ : st) {
                ZtNFe400 n;
                fill(n, *p, home / "Xml");
                setUpSigning(n, schemaDir);
                buildAll(n);
                n.Registro_Assinatura();
                bool ok = n.Assina_XML(1)["STATUS"].logical() && n.ValidaXML("nfe_v4.00.xsd")["STATUS"].logical();
                if (!ok) st.SkipWithError("the chain failed");
            }
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("build_sign_validate/" + std::to_string(in.n)).c_str(),
                                     [p, home, schemaDir, validator](benchmark::State& st) {
            for (auto _ : st) {
                ZtNFe400 n;
                fill(n, *p, home / "Xml");
                setUpSigning(n, schemaDir);
                buildAll(n);
                n.Registro_Assinatura();
                n.Assina_XML(1);
                benchmark::DoNotOptimize(validator->validate(n.cXML).ok);
            }
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    }

    EVP_PKEY* key = cert->key();
    benchmark::RegisterBenchmark("rsa2048", [key](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(rsaSign(key));
    })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

    // one authorisation round trip: send the batch, read the receipt, query it, write nfeProc
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    velq::test::SefazStub stub(schemaDir.string());
    velq::InstallSettings::set("nfe/endpoint_override", stub.baseUrl());
    velq::InstallSettings::set("network/ca_bundle", ca);
    const Input* first = &inputs.front();
    bool roundTripOk = false;
    benchmark::RegisterBenchmark("roundtrip", [&, first](benchmark::State& st) {
        for (auto _ : st) {
            ZtNFe400 n;
            fill(n, *first, home / "Xml");
            setUpSigning(n, schemaDir);
            buildAll(n);
            n.Registro_Assinatura();
            n.Assina_XML(1);
            auto w = n.ComunicaWebService(1);
            auto l = n.LeRetorno(w["XML"].text());
            ZtNFe400 q;
            fill(q, *first, home / "Xml");
            setUpSigning(q, schemaDir);
            q.Ide_nNfe = n.Ide_nNfe;
            auto p = q.ProcessamentoLote(l["RECIBO"].text());
            q.SalvaXmlProtocolo(n.Ide_nNfe, p["XML"].text());
            roundTripOk = p["STATUS"].logical();
            if (!roundTripOk) std::fprintf(stderr, "round trip: %s / %s\n", w["MSG"].text().c_str(), p["MSG"].text().c_str());
        }
    })->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

    int bargc = static_cast<int>(args.size());
    benchmark::Initialize(&bargc, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto med = [&](const std::string& name) { return collector.medianNs[name] / 1e3; };
    // Where the chain's files went decides what its figure means: on a disk it includes waiting
    // for the flushes of the signed document and its folder, in memory it does not.
    const Storage where = storageOf(home);
    std::printf("chain: files written under %s, %s\n", home.c_str(),
                where.inMemory ? "in memory (tmpfs): the flushes of the signed document cost no disk wait; the chain's "
                                 "figure is the engine's own overhead"
                               : "on a disk: the chain includes waiting for the flushes of the signed document and its "
                                 "folder, which build, sign and validate alone do not do; run with TMPDIR on a tmpfs for "
                                 "the engine's own overhead");
    for (const Input& in : inputs) {
        std::string k = std::to_string(in.n);
        double parts = med("build/" + k) + med("sign/" + k) + med("validate/" + k);
        std::printf("%3d items, files %s: chain %.1f us beside build %.1f + sign %.1f + validate %.1f = %.1f us: %.2f x "
                    "(target 1.5 x)\n",
                    in.n, where.label.c_str(), med("chain/" + k), med("build/" + k), med("sign/" + k), med("validate/" + k),
                    parts, parts > 0 ? med("chain/" + k) / parts : 0.0);
    }
    if (!inputs.empty()) {
        std::string k = std::to_string(inputs.front().n);
        std::printf("RSA-2048 signature %.1f us; signing %s item(s) %.1f us: %.2f x (target 3 x)\n", med("rsa2048"), k.c_str(),
                    med("sign/" + k), med("rsa2048") > 0 ? med("sign/" + k) / med("rsa2048") : 0.0);
    }
    for (const Input& in : inputs) {
        std::string k = std::to_string(in.n);
        std::printf("%3d items: sign %.1f us, verify %.1f us, build+sign+validate %.1f us, signed document %s\n", in.n,
                    collector.medianNs["sign/" + k] / 1e3, collector.medianNs["verify/" + k] / 1e3,
                    collector.medianNs["build_sign_validate/" + k] / 1e3, valid[in.n] ? "valid and verified" : "INVALID");
    }
    std::printf("authorisation round trip to the stand-in: %.2f ms (%s)\n", collector.medianNs["roundtrip"] / 1e6,
                roundTripOk ? "authorised" : "FAILED");
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
