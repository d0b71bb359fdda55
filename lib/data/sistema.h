#pragma once
// The run-wide state: one TSistema, created at the very start and reachable as oSistema.
// It is data only; every member starts from its default in every run.
#include <memory>
#include <string>

#include "platform/date.h"
#include "platform/db.h"
#include "platform/pausable.h"
#include "platform/value.h"

using velq::Date;
using velq::Value;

class TSistema {
public:
    TSistema();

    // Company of the selected branch (filled when a company is loaded).
    std::string cFilial_ = "    ";
    std::string cEmpresa_ = std::string(40, ' ');
    std::string cRaza_ = std::string(40, ' ');
    std::string cFanta_ = std::string(40, ' ');
    std::string cEnde_ = std::string(40, ' ');
    std::string cNumeEnd_ = std::string(4, ' ');
    std::string cCompEndEnd_ = std::string(40, ' ');
    std::string cBairro_ = std::string(30, ' ');
    std::string cCep_ = std::string(8, ' ');
    std::string cCida_ = std::string(30, ' ');
    std::string cUf_ = std::string(2, ' ');
    std::string cFone_ = std::string(15, ' ');
    std::string cCgc_ = "00000000000000";
    std::string cInscricao_ = std::string(15, ' ');
    std::string cSerieNF_ = std::string(2, ' ');
    std::string CCODMUNIBGE_ = std::string(7, ' ');

    // Connection.
    std::string cHost_;
    std::string cDataBase_;
    std::string cLogin_;
    std::string cPassWord_;
    std::string cDbDriver_;
    std::shared_ptr<velq::DbConnection> hConnect;   // null when closed
    std::string cConnString;
    long hDll = 0;                                   // resources registered (> 0) or not

    // Identity.
    std::string EXENAME = "Velquin";
    long EXEBUILD = 20240604;
    std::string ZTCOPYRIGHT;
    std::string ZTFOOTER;
    std::string ZTCenter = "Velquin ";
    double W_FONT_COMBO = 3.45;

    // Flags, date, folders and lists. User_Version_ is false in the maker's service build, which an
    // installation chooses with program/service_build in velquin.ini (read when the object is made).
    bool User_Version_ = true;
    bool lMdiStyle = false;
    bool LTRACELOG_ = false;
    bool lEmailAutoErro = true;
    Date dDataSys_;
    std::string cFolder_;
    std::string cPastaSchemasNFe_;
    Value aEmitentes = Value::array();               // rows {code, name, CNPJ}
    Value oMainWindow;                               // the main window's descriptor, once shown
    Value aRptWindow;                                // open report and viewer windows

    // Colours: Windows values, red + 256 * green + 65536 * blue.
    long COLORICON = rgb(224, 223, 227);
    long ZT_COR_PADRAO = 16577505;
    long ZT_COR_JANELA = 10870437;
    long ZT_COR_FONTE = 5905950;
    long ZT_COR_BOTAO = 13828050;
    long ZT_COR_BARRA_MSG = 10870437;
    long CLR_PRATA = 15132390;
    long ZT_COR_BARRA_PROGRESS = 1735428;
    long ZT_COR_FUNDO_BARRA_PROGRESS = 16704412;
    long ZT_COLOR_TXT_OBJ = 16734720;
    long ZT_COR_PANEL = 10870437;
    long CLR_FRONT_GET = 0;
    long CLR_BLACK_GET = 13828050;
    long CLR_FRONT_GET_FOCUS = 16777215;
    long CLR_BLACK_GET_FOCUS = 3296000;
    long COLOR_REC_FIELD = 16711680;
    long ZT_COR_TOOLTIP = 10485711;
    long CLR_BACK_GET_DISABLE = 14146760;
    long CLR_BACK_BROWSE = 15138790;
    long ZT_COR_FONTE_CAB_BROWSE = 14080;
    long ZT_COR_BARRA_CAB_BROWSE = 3296000;
    long ZT_COR_GRID1 = 13828030;
    long ZT_COR_GRID2 = 12517330;
    long CLR_BAR_REL_GRAD1 = 14483420;
    long CLR_BAR_REL_GRAD2 = 12844995;
    long CLR_BAR_REL_GRAD3 = 12844995;
    long CLR_BAR_REL_GRAD4 = 8585090;
    long CLR_BAR_BACK_SAY_PAGE = 12844995;
    long CLR_BAR_FONT_SAY_PAGE = 13056;
    long CLR_TEXT_FC = 14104325;
    long CLR_GET_FC = 15461355;
    long CLR_TEXT_FC_DES = 210;
    long CLR_GET_FC_DES = 15461355;
    long ZT_COR_MAIN_MENU = 15783372;
    long ZT_COR_MENU_SEPARATOR = 13280916;
    long ZT_COR_MENU_BAR = 16645371;
    long ZT_COR_MENU_BAR_SEL = 16577773;
    long ZT_COR_MENU_BOR = 16711680;

    // Printer, report and user members (filled by the report engine, printer set-up and preview).
    std::string CUSUARIO_;
    std::string FOLDERDOC_;
    std::string CODIGOIMPRESSORA;
    bool LSPOOLLOCAL_ = false;
    double NFORMLINES_ = 0;
    std::string CNORMAL_;
    std::string CCOMPRIME_;
    std::string CESPANDE_;
    std::string CNEGRITO_;
    std::string CRESETNEGRITO_;
    double NREPORTZOOM = 0;
    bool LRODAPE_ = true;
    std::string CLOGX_;
    std::string CLOGY_;
    std::string CEMAIL_;
    std::string CFAX_;
    double NTIMEOUT = 0;
    std::weak_ptr<velq::Pausable> OTIMEOUT_;      // the inactivity timer, when a screen holds one

    static constexpr long rgb(int r, int g, int b) { return r + 256L * g + 65536L * b; }
};

// The installation's choice of build: true when velquin.ini sets program/service_build to 1 (or
// true, yes, on, sim); false when the key is missing or holds anything else.
bool serviceBuildSetting();

// The one settings instance of the run (null before start-up creates it and after shutdown).
extern std::unique_ptr<TSistema> oSistema;
