#include "nfe/nfe_layout.h"

#include "platform/http.h"

namespace velq::nfe {

const velq::xml::Layout& documentLayout() {
    static const velq::xml::Layout layout = [] {
        velq::xml::Layout l;
        l.maxBytes = kMaxDocumentBytes;
        // no field of the layout is longer (the numbers, codes and dates are far shorter), and the
        // attributes (the key's Id) with them
        l.maxText = 2000;
        l.maxBlankRun = 4096;
        // the free texts of the layout (leiauteNFe 4.00, tiposBasico), by element
        l.text = {
            {"infcpl", 5000}, {"xsolic", 5000}, {"infadfisco", 2000}, {"qrcode", 1000}, {"infadprod", 500},
            {"xjust", 256}, {"descr", 256}, {"xmotivo", 255}, {"xmotivoisencao", 255}, {"xmsg", 200},
            {"caut", 128}, {"xprod", 120}, {"descanp", 95}, {"urlchave", 85},
            {"natop", 60}, {"xnome", 60}, {"xfant", 60}, {"xlgr", 60}, {"nro", 60}, {"xcpl", 60},
            {"xbairro", 60}, {"xmun", 60}, {"xpais", 60}, {"email", 60}, {"xcontato", 60}, {"xender", 60},
            {"cprod", 60}, {"xped", 60}, {"xtexto", 60}, {"esp", 60}, {"marca", 60}, {"nvol", 60},
            {"nlacre", 60}, {"nfat", 60}, {"ndup", 60}, {"xpag", 60}, {"xorgao", 60}, {"matr", 60},
            {"xagente", 60}, {"ndar", 60}, {"repemi", 60}, {"xlocdesemb", 60}, {"cexportador", 60},
            {"cfabricante", 60}, {"idcadinttran", 60}, {"nproc", 60}, {"xlocexporta", 60},
            {"xlocdespacho", 60}, {"xcont", 60}, {"xded", 60}, {"cselo", 60}, {"idtermpag", 40},
            {"xcor", 40}, {"cbarra", 30}, {"cbarratrib", 30}, {"nprocesso", 30}, {"xnemp", 22},
            {"nmotor", 21}, {"rntc", 20}, {"nlote", 20}, {"ndraw", 20}, {"nrecopi", 20}, {"verproc", 20},
            {"cservico", 20}, {"cagreg", 20}, {"balsa", 20}, {"vagao", 20}, {"im", 15}, {"ndi", 15},
            {"nserie", 15}, {"ncano", 15}, {"ucom", 6}, {"utrib", 6},
            // the signature's certificate and value, which the layout does not bound
            {"x509certificate", 16384}, {"signaturevalue", 2048},
        };
        // one document, and the lists of the layout counted over it
        l.count = {
            {"nfe", 1}, {"infnfe", 1}, {"det", 990}, {"dup", 120}, {"detpag", 100}, {"obscont", 10},
            {"obsfisco", 10}, {"procref", 100}, {"nfref", 999}, {"autxml", 10}, {"vol", 5000}, {"reboque", 5},
        };
        return l;
    }();
    return layout;
}

velq::xml::Layout answerLayout() {
    velq::xml::Layout l;
    l.maxBytes = static_cast<std::size_t>(velq::httpMaxAnswerKb()) * 1024;
    l.maxText = l.maxBytes;
    l.maxBlankRun = l.maxBytes;
    return l;
}

std::string refusalSentence(const velq::xml::Refusal& r) {
    std::string s = r.text;
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    if (r.line > 0) s += " (linha " + std::to_string(r.line) + ")";
    return s + ".";
}

}  // namespace velq::nfe
