#pragma once
// The DANFE: the printed companion of an NF-e, drawn from the unsigned document of the branch's
// Danfe folder, a signed NFe or a distribution file nfeProc, on the printer device of lib/print.
// It is previewed, printed directly, or only recorded so that the caller writes the PDF.
//
// The access key's bar code (Code 128, set C) is drawn as filled bars: module 0.01 inch, about
// 1 cm high, the left edge on a whole 1/300 inch. The portal address printed in the key block is
// the setting danfe/portal_url.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>

#include "nfe/nfe_layout.h"
#include "platform/xml.h"
#include "print/printer.h"

// The symbol of a key as text in the Windows-1252 bytes of a Code 128 font: start C (155), the 22
// pairs, the check character, stop (156).
std::string ZTMONTABARRAASC(const std::string& key);
// The character of a Code 128 value: 0 → 128, 1..94 → value + 32, 95 and above → value + 50.
int ZTCONVERT128TOASC(int value);
// The bar and space widths (in modules) of a Code 128 value 0..106.
const char* code128Pattern(int value);

class ZtImpDanfe {
public:
    // The most items the NF-e layout allows in one document; a document with more is not drawn.
    static constexpr int kMaxItems = 990;
    // The largest file read: an NF-e of 990 items with every text at its longest stays well below
    // it, so a larger file is refused before any of it is read.
    static constexpr std::uintmax_t kMaxFileBytes = velq::nfe::kMaxDocumentBytes;
    struct Field {
        std::string path;    // upper case: "/NFEPROC/NFE/INFNFE/IDE/NNF"
        std::string value;   // trimmed text
        std::string item;    // attributes of the enclosing det ("nItem=\"1\""), empty outside items
    };
    struct Options {
        std::string cXmlFile;             // or, when cXmlText is set, only a name for messages
        std::optional<std::string> cXmlText;   // the document in memory
        bool lPreview = true;
        std::string cCaption = "Impressão Danfe - Velquin";
        std::string cLogoMarca;
        std::string cNomeEmpresa;
        std::string Protocolo, Recebimento;
        PrinterChoice printer;
        bool lAsk = false;
        std::string cModelPdf;
        int nTipoFont = 2;
        double nFatorCorrecao = 10;
        bool lAutorizada = false, lCancelada = false;
        bool lDirectPrint = false;
        // the authority denied the use: the protocol box prints the denial's number as such
        bool lDenegada = false;
    };

    explicit ZtImpDanfe(const Options& o);
    // The document given as text, read where it is (o.cXmlText and o.cXmlFile's contents unused;
    // the file's name only names it in messages). The text must outlive the constructor only.
    ZtImpDanfe(const Options& o, const std::string& text);
    ~ZtImpDanfe();
    ZtImpDanfe(const ZtImpDanfe&) = delete;
    ZtImpDanfe& operator=(const ZtImpDanfe&) = delete;

    std::shared_ptr<ZT_TPrinter> oPrn;
    PrintFont oFont05p, oFont06p, oFont07p, oFont08p, oFont11p, oFont12p, oFont10pNegrito, oFont10p, oFontMensagem,
        oFontMsgContingencia;
    PrintPen oPenSolid, oPenDot;
    velq::xml::DocPtr oXmlDoc;
    std::vector<Field> aFieldsValue;
    int nLeftMargin = 0, nTopMargin = 0;
    std::string cNomeEmpresa;
    int nMarginLogoX = 0, nMarginLogoY = 0, nWidthLogo = 0, nHeightLogo = 0;
    std::string cChaveAcesso;
    QImage oImage;
    int nPagAtual = 0;
    bool lXmlAssinado = false;
    std::string Protocolo, Recebimento;
    bool lProducao = false, lContingencia = false;
    std::vector<std::vector<int>> aPosicaoLista;
    int nTotalItensChave = 0;
    std::vector<int> aPaginaStart;
    std::string cLogoMarca, cModelPdf, cCaption;
    bool lCancelada = false, lAutorizada = false;
    bool lDenegada = false;   // the protocol printed is a denial's (Options, or the file's own protocol)
    int nLimite_itensNota = 0;
    bool lAtivaInfCompMaior = false;
    bool lRoundBox = true;
    int nTipoFont = 2;
    std::string cMensagemRodape;
    bool lTemLote = false;
    double nFatorCorrecao = 10;
    bool lOk = true;
    bool lPreview = true, lDirectPrint = false;

    // Reads the parsed document into aFieldsValue, cChaveAcesso and lXmlAssinado.
    void ImportXml();
    // Whether an entry's path matches a short path ("det/prod/xprod", "det/imposto/icms/?/vbc").
    bool matches(const std::string& entryPath, const std::string& shortPath) const;
    // The first value of the path (several paths joined by two blanks, or two CRs with crcr),
    // formatted by its picture.
    std::string GetValueNode(const std::vector<std::string>& paths, const std::vector<int>& pictures = {},
                             bool crcr = false) const;
    std::string GetValueNode(const std::string& path, int picture = 0) const { return GetValueNode(std::vector<std::string>{path}, {picture}); }
    // Every value (interleaved passes over the paths), or one value per item with perItem.
    std::vector<std::string> GetValueNodeAll(const std::vector<std::string>& paths, const std::vector<int>& pictures = {},
                                             bool crcr = false, bool perItem = false, bool join = false,
                                             const std::string& separator = {}) const;
    static std::string MaskPict(const std::string& value, int picture);

    void Default(bool temLote);
    // The number of item pages: the items placed on pages as the description column places them.
    int NumeroFolhas();
    // The complementary information cut into blocks of 9 lines, one block per page.
    std::vector<std::string> QuebraComplemento();
    // Computes the pages and draws them; then previews, prints or leaves the pages recorded.
    void Activate();
    void End();

    // The text broken into lines that fit the width (pixels) in the font: at the last character
    // that fits, and at every line break.
    std::vector<std::string> wrap(const std::string& text, int widthPx, const PrintFont& font) const;
    int pages() const { return nPages_; }
    int itemPages() const { return nItemPages_; }
    // The lines of the item table a page takes: as many as fit inside the table's frame.
    int linesPerPage() const { return nLimite_itensNota; }
    // The per-item description texts (xProd, a line break and infAdProd when there is one).
    std::vector<std::string> itemTexts() const;
    // An item's description as the description column sets it: each paragraph wrapped over the
    // column, except that one only a little too wide (at nine tenths of the size it fits) keeps
    // its one line in a smaller font.
    struct Line {
        std::string text;
        PrintFont font;
    };
    std::vector<Line> descriptionLines(const std::string& text) const;
    int descriptionWidth() const { return descWidthPx(); }   // the room of a description line, pixels

private:
    // Reads the document from its text; lOk false (and the user told why) when it is not drawn.
    void open(const Options& o, const std::string& text);
    // The item table's frame below its headings, in the layout's centimetres: its top and height.
    double tableTop() const { return 11; }
    double tableHeight() const { return issqn_ ? 22.0 - 11 : (lAtivaInfCompMaior ? 10.8 : 11.65); }
    // The description lines that fit inside the frame, the first at its place below the top.
    int linesThatFit() const;
    struct Box;
    void box(const Box& b);
    void drawPage(int page);
    void drawItems(int page);
    void drawBarcode(int top, int left, int height);
    void drawWatermarks();
    void drawInstalments();
    int vpx(double cm) const;
    int hpx(double units) const;
    int inchX(double in) const;
    int inchY(double in) const;
    int px(double n) const;   // a pixel measure of the 300-dpi layout on this device
    int descWidthPx() const;
    std::string path(const std::string& shortPath) const;
    // A short path made full once for the many entries it is compared with: the part before a "?"
    // (any one step) and the part after it.
    struct PathPattern {
        std::string head, tail;
        bool any = false;
    };
    PathPattern pattern(const std::string& shortPath) const;
    static bool matches(const std::string& entryPath, const PathPattern& p);
    // The fields of each item, in the order the items appear.
    const std::vector<std::vector<const Field*>>& byItem() const;
    mutable std::vector<std::vector<const Field*>> byItem_;
    mutable const Field* byItemFields_ = nullptr;
    mutable size_t byItemCount_ = 0;
    // The index of the first field of each whole path.
    const std::unordered_map<std::string, size_t>& firstByPath() const;
    mutable std::unordered_map<std::string, size_t> firstByPath_;
    mutable const Field* firstFields_ = nullptr;
    mutable size_t firstCount_ = 0;
    std::vector<std::string> compl_;
    std::vector<std::string> itemTexts_;
    std::vector<std::vector<Line>> itemLines_;
    // A value column of the item table: its place, its heading and every item's value, made once a
    // document for all its pages.
    struct ItemColumn {
        double left, width;
        std::string header, section;
        std::vector<std::string> values;
        int mode;
    };
    const std::vector<ItemColumn>& itemColumns();
    // A value of a column as it is drawn: its lines, each in the font it is set in.
    struct Piece {
        std::string text;
        PrintFont font;
        int width;   // in that font; -1 while not measured
    };
    std::vector<Piece> valuePieces(const ItemColumn& c, const std::string& value) const;
    // The lines each item takes: those of its tallest column.
    std::vector<int> itemHeights_;
    std::vector<ItemColumn> itemColumns_;
    bool itemColumnsMade_ = false;   // each item's description lines, set once for the page count and the drawing
    int nPages_ = 1, nItemPages_ = 1;
    bool issqn_ = false;
};

// Draws the DANFE of an XML file and returns its printer device (with the recorded pages when
// neither preview nor direct print was asked); null when nothing was drawn. An empty or missing
// path draws nothing and says nothing (a screen without a file asks the user for one first); an
// unreadable file says "Não foi possível ler o arquivo XML da NFe: " + path, and on a second line
// why: larger than any NF-e (refused before it is read), more than one NF-e, too many items, not
// well-formed XML, no key or not a valid one, another key's protocol. A document that carries its
// own protocol (nfeProc) prints that protocol's number, date and time; otherwise cProtocolo and
// cRecebimento are printed.
std::shared_ptr<ZT_TPrinter> ZTPRINTNFEDANFE(const std::string& cXmlFile, bool lPreview = true,
                                             const std::string& cLogo = "Logo.Jpg",
                                             const std::string& cTitle = "Impressão DANFe",
                                             const std::string& cNomeEmpresa = {},
                                             const std::string& cProtocolo = {},
                                             const std::string& cRecebimento = {},
                                             const PrinterChoice& printer = {}, bool lAsk = true,
                                             const std::string& cModelPdf = "PrimoPdf", int nTipoFont = 1,
                                             const std::string& cFator = "10.2", bool lAutorizada = false,
                                             bool lCancelada = false, bool lDirectPrint = false,
                                             bool lDenegada = false);
// The same from a document in memory (no file dialog); for the e-mail path and benchmarks.
std::shared_ptr<ZT_TPrinter> ZTPRINTNFEDANFETEXT(const std::string& xml, const ZtImpDanfe::Options& options);
