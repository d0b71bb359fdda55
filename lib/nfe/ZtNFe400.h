#pragma once
// The NF-e 4.00 engine: one object holds every value of one document, or of one request to the
// tax authority, as ready-formatted text; builds the document, signs it, sends it to the issuer's
// state web service and reads the answer.
//
// Nothing here raises: every operation reports through a result map with STATUS (logical) and
// MSG (text), plus the keys named at each operation.
//
// The building operations (Registro_*) write the document with the libxml2 tree API, so every
// text is escaped; after each of them cXML holds the document built so far as text (no XML
// declaration, no blanks between elements). Signing, the web services and the answers are in
// ZtNFe400_sign.cpp, ZtNFe400_ws.cpp and ZtNFe400_ret.cpp.
#include <memory>
#include <string>
#include <vector>

#include "nfe/nfe_item.h"
#include "platform/date.h"
#include "platform/value.h"

// The signing certificate (an A1 certificate of the installation's certificate folder); defined
// with the signing code.
struct ZtCertificado;

class ZtNFe400 {
public:
    // Result map of every operation: STATUS, MSG, XML, XMLAssinado, ERROCON, RECIBO, PROTOCOLO,
    // DATAHORAREC, DATAAUTO, CODIGO, DESCRICAO, RETORNO, nResult, the service-status elements
    // (tpAmb, verAplic, cStat, xMotivo, cUF, dhRecbto, tMed) and, for the certificate chooser,
    // OK, MsgErro and the certificate's data. The answers of an invoice (LeRetorno,
    // ProcessamentoLote, ConsultaNFe) also carry DENEGADA: true when the authority denied the use
    // (110, 301, 302); STATUS is then false, the number is used and PROTOCOLO is the denial's.
    // ComunicaWebService's SEMRESPOSTA is true when a connection was opened but no answer was
    // read (a time-out): the request may have reached the authority.
    using Result = velq::Map;

    // Input rows; every column is text, numbered from 1 in the comments (element n-1 here).
    // A column past the row's end is absent.
    //  Item row (aItens), 85 columns: named in nfe/nfe_item.h (velq::nfe::Item).
    //  Instalment row (aDup): 1 nDup ("001"), 2 dVenc ("YYYY-MM-DD"), 3 vDup.
    //  Payment row (aFP): 1 indPag, 2 tPag (two digits, "90" without payment), 3 vPag.
    using Row = velq::Array;

    ZtNFe400();
    ~ZtNFe400();
    ZtNFe400(const ZtNFe400&) = delete;
    ZtNFe400& operator=(const ZtNFe400&) = delete;

    // ---- members, in declaration order ----
    velq::Value oZtNFe;
    double nSOAP = 1;
    std::string id_Lote;
    std::shared_ptr<ZtCertificado> oCert;   // set by Assina_XML from cSerialCert
    std::string cSerialCert;                // serial number of the signing certificate
    std::string cCertPFX, cCertFilePub, cCertFileKey, cCertPass, SubjectName;
    std::string cXML;                       // the document or request being built; signed text after signing
    std::string cVersaoDados;               // "4.00" (events "1.00")
    bool lContingencia = false;

    // Settings block, set by the factory from the branch's NF-e settings.
    std::string Ini_pastaXML;               // base folder of every file the engine writes
    std::string Ini_cPastaSchemas;          // folder of the XSD files
    std::string Ini_versaoSistema;
    std::string Ini_cUFWS;                  // IBGE code of the issuer's state
    std::string Ini_cMUNWS;                 // IBGE code of the issuer's municipality
    std::string Ini_tpAmb;                  // "1" production, else homologation
    std::string Ini_tpImp;
    std::string Ini_tpEmis;
    std::string Ini_tpapel, Ini_tDanfe, Ini_idCSC, Ini_codCSC;
    std::string Ini_verProc;
    std::string Ini_pastaDanfe;             // "\Danfe": the unsigned copy for the DANFE
    std::string Ini_pastaProtocolo;         // "\Emitidas": authorised document and event answers
    std::string Ini_pastaAssinado;          // "\Assinado": signed requests

    // Identification (ide).
    std::string Ide_nNfe;                   // the 44-digit access key
    std::string Ide_cNF, Ide_nNF, Ide_natOp, Ide_cmod, Ide_serie, Ide_dhEmi, Ide_dhSaiEnt;
    std::string Ide_tpNF, Ide_idDest, Ide_cDV, Ide_finNFe, Ide_indFinal, Ide_indPres, Ide_procEmi;
    std::string Ide_indIntermed;

    // Referenced document (NFref), written only when Ide_finNFe is above 1.
    int NFRef_nTipoRef = 0;                 // 1 refNFe, 2 refNF, 3 refNFP, 4 refECF
    std::string NFRef_RefNfe, NFRef_cUf, NFRef_AAMM, NFRef_CNPJ, NFRef_CPF, NFRef_IE;
    std::string NFRef_mod, NFRef_serie, NFRef_nNf, NFRef_nECF, NFRef_nCOO;

    // Issuer (emit, enderEmit).
    std::string emit_cnpj, emit_nome, emit_fant, emit_logr, emit_num, emit_xCpl, emit_bai;
    std::string emit_mun, emit_mund, emit_uf, emit_cep, emit_pais, emit_paisd, emit_fone, emit_ie;
    std::string emit_crt;                   // "1" simplified regime (CSOSN groups)

    // Recipient (dest, enderDest).
    std::string dest_uf, dest_cnpj, dest_cpf, dest_nome, dest_lgr, dest_nro, dest_xcpl, dest_bairro;
    std::string dest_cmun, dest_xmun, dest_cep, dest_cpais, dest_pais, dest_fone, dest_indiedest;
    std::string dest_ie, dest_email, dest_xfant, dest_isuf, dest_iest;

    // Delivery place (entrega).
    bool local_ent_dife = false;
    std::string local_ent_cnpj, local_ent_razao, local_ent_ende, local_ent_nume, local_ent_bair;
    std::string local_ent_ccida, local_ent_xcida, local_ent_uf, local_ent_cep, local_ent_cpais;
    std::string local_ent_xpais, local_ent_fone, local_ent_emai, local_ent_insc;

    // Carrier (transp).
    std::string trans_modFrete, trans_cnpj, trans_nome, trans_end, trans_xmun, trans_uf;
    std::string trans_cpf, trans_ie, trans_ufplaca, trans_placa, veicTransp_uf, veicTransp_rntc;
    std::string trans_qVol = "0";
    std::string trans_esp, trans_marca, trans_nVol, trans_pesoL, trans_pesoB;

    // Totals (ICMSTot).
    std::string total_vBC = "0", total_vICMS = "0", total_vICMSDeson = "0", total_vBCST = "0";
    std::string total_vST = "0", total_vProd = "0", total_vFrete = "0", total_vSeg = "0";
    std::string total_vDesc = "0", total_vII = "0", total_vIPI = "0", total_vPIS = "0";
    std::string total_vCOFINS = "0", total_vOutro = "0", total_vNF = "0", total_vFCPUFDest = "0";
    std::string total_vICMSUFDest = "0", total_vICMSUFRemet = "0", total_vFCPST = "0";
    std::string total_vFCPSTRet = "0", total_vIPIDevol = "0", total_vFCP = "0";
    // the approximate taxes, written when above zero or when an item carries its own
    std::string total_vTotTrib = "0";

    // Billing (cobr) and payment (pag).
    std::string cob_nFat, cob_vOrig, cob_vDesc = "0", cob_vLiq;
    std::vector<Row> aItens;
    std::vector<Row> aDup;
    std::vector<Row> aFP;

    bool lCSOSN900 = false;                 // set by Registro_DETAIL at the first CSOSN 900 item
    std::string exporta_UFEmbarq, exporta_xLocEmbarq;
    std::string infAdic_InfCpl;
    std::string Danfe_Fast, Danfe_Lang;

    // ---- operations, in declaration order ----
    Result Registro_IDE();                  // starts the document; STATUS, MSG
    Result Registro_EMIT();
    Result Registro_DESTI();
    Result Registro_Local_Retirada();       // STATUS false: there are no pick-up place members
    Result Registro_Local_Entrega();
    Result Registro_DETAIL();
    Result Registro_TOT();
    Result Registro_InfCpl();
    Result Registro_Transp();
    Result Registro_Cob();
    Result Registro_FechaXML();             // closes the document, writes the unsigned copy
    // The whole document: the building operations above in their order (no pick-up place), up to
    // Registro_FechaXML; stops at the first that fails and returns its result, else the last one's.
    Result GeraXML();
    void Registro_Assinatura();             // appends the signature template
    Result Assina_XML(int nTipo);           // 1 NF-e, 2 cancellation, 3 voiding, 4 correction letter
    static std::string DataToYYYY_MM_DD(const velq::Date& dData, bool lHora = false);
    std::string LinkWebService(int nServico);   // endpoint URL, empty when none
    Result ComunicaWebService(int nServico);
    Result LeRetorno(const std::string& cRetorno);
    Result CancelaNFe(const std::string& cIdLote, const std::string& cChave, const std::string& cUF,
                      const std::string& cAmbiente, const std::string& cCNPJ, const std::string& cDhEvento,
                      const std::string& cProtocolo, const std::string& cJustificativa);
    Result ConsultaNFe(const std::string& cAmbiente, const std::string& cChave);
    Result ValidaXML(const std::string& cArquivoXSD);
    static std::string RemoveAcentuacao(const std::string& cTexto);
    static std::string PegaTag(const std::string& cTexto, const std::string& cTag, bool lUltima = false);
    void ReplaceDadosTag(const std::string& cTag, const std::string& cConteudo, bool lCData,
                         const std::string& cArquivo);
    static std::string Modulo11(const std::string& cNumero, int nPesoIni, int nPesoFim);
    Result ProcessamentoLote(const std::string& cRecibo);
    Result InutilizaNumeracao(const std::string& cUF, const std::string& cAno, const std::string& cCNPJ,
                              const std::string& cSerie, const std::string& cNumIni,
                              const std::string& cNumFim, const std::string& cJustificativa);
    Result EnviaCCe(const std::string& cIdLote, const std::string& cChave, const std::string& cCNPJ,
                    const std::string& cCorrecao, int nSeqEvento, const std::string& cDhEvento);
    // Writes the nfeProc of the key (nTipo 1; the protocol of that key and document, an
    // authorisation or a denial) or the cancellation answer (nTipo 2); false when nothing was written.
    bool SalvaXmlProtocolo(const std::string& cChave, const std::string& cRetorno, int nTipo = 1,
                           const std::string& cProtocolo = {});
    // Writes a correction letter's registered event under its sequence and, when it is the key's
    // latest letter (the one the print reads), as the key's letter too; false when one was not written.
    bool SalvaXmlCCe(const std::string& cChave, const std::string& cRetorno, int nSeqEvento, bool lUltima);
    static std::string ConverteFormaPagto(const std::string& cForma);
    std::string PegaCNCertificado();
    std::shared_ptr<ZtCertificado> PegaObjetoCertificado();   // none: nullptr
    Result RegistraCapicom();
    static std::string xValueToXml(const velq::Value& xValue, const std::string& cPicture);

private:
    // The document tree being built by the Registro_* operations (libxml2; opaque here).
    struct Doc;
    std::unique_ptr<Doc> doc_;
    void syncXML();                         // cXML from the tree
    // The tree of the document Assina_XML signed, with the text it was serialised to: ValidaXML
    // checks that tree while cXML is still that text, instead of parsing it again.
    struct Signed;
    std::unique_ptr<Signed> signed_;
};

// Reads the text of an element of an XML file: the first occurrence when lPrimeiro is true,
// else the last. No match leaves cValor unchanged; a missing or unreadable file is told to the user.
void XML_GETNODE(const std::string& cArquivo, const std::string& cTag, std::string& cValor,
                 bool lPrimeiro = false);
