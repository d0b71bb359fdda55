/*
 * Builds the database schema in memory as a list of table definitions and answers lookups in it by
 * table and column name. Three functions append their tables to one vector, which ztSchema() fills
 * on its first call and keeps unchanged, so the pointers from ztTable() and ztColumn() stay valid
 * while the program runs. Two name lists split the schema into synchronised and configuration
 * tables, and two further definitions stay outside it, so the lookups do not find them. Nothing
 * here talks to a database: the definitions are plain data for other code to act on.
 */
#include "data/tables.h"

#include "platform/utf8.h"

using velq::Value;

namespace {

// Shorthand for a text column. The braces fill ZtColumnDef by position (name, type letter, length,
// decimals, default), and swapping the two integers would still compile. The default is text, so
// "00" on c030csticms_ keeps both zeros, which a numeric default would lose.
ZtColumnDef C(const char* name, int length, const char* def = "") { return {name, "C", length, 0, Value(def)}; }
// Decimals come before the default, so a default on a whole-number column needs the 0 written out:
// N("c040pess_", 1, 0, 1) has length 1, no decimals and default 1, whereas N(name, 1, 1) would
// mean one decimal and default 0.
ZtColumnDef N(const char* name, int length, int decimals = 0, double def = 0) { return {name, "N", length, decimals, Value(def)}; }
// M and D columns take no length from the caller: an M gets 10 and a D gets 8, and both start from
// Value() instead of the empty text that C uses.
ZtColumnDef M(const char* name) { return {name, "M", 10, 0, Value()}; }
ZtColumnDef D(const char* name) { return {name, "D", 8, 0, Value()}; }

// The company, products, classes, customers, invoices with their items, payment terms and titles.
void addBusinessTables(std::vector<ZtTableDef>& s) {
    // The flag after the name is perBranch; the lists that follow are columns, indexes and unique
    // keys, in that order. The columns of an index stand in one comma-separated string and must be
    // spelled as in the column list, since nothing here compares the two. c000codi_ is 4 wide,
    // like the fili_ column that opens each per-branch table.
    s.push_back({"arq000", false,
                 {C("c000codi_", 4), C("c000nome_", 60), C("c000fant_", 60), C("c000ende_", 40), C("c000nume_", 4),
                  C("c000comp_", 40), C("c000bair_", 40), C("c000cep_", 9), C("c000cida_", 6), C("c000esta_", 2),
                  C("c000fone_", 20), C("c000cnpj_", 14), C("c000insc_", 15), C("c000site_", 40), C("c000emai_", 60),
                  C("c000cont_", 20), C("c000dir1_", 120), C("c000op12_", 2), C("c000op15_", 2), C("c000asco_", 1, "N"),
                  C("c000chav_", 64), N("c000fis01_", 6, 2, 1.86), C("c000mod01_", 1, "N"), C("c000mod02_", 1, "N"),
                  C("c000mod03_", 1, "N"), C("c000mod04_", 1, "N")},
                 {{"arq000_01", "c000codi_"}, {"arq000_02", "c000nome_"}, {"arq000_03", "c000fant_"}, {"arq000_04", "c000cnpj_"}},
                 {{"arq000_uk", "c000codi_"}}});
    // perBranch does not add the branch column: c030fili_ has to be listed, and it leads each
    // index because a search within one branch can use an index only from its leading column. An
    // index says nothing about uniqueness; only the last list does, and it is empty here.
    s.push_back({"arq030", true,
                 {C("c030fili_", 4), C("c030codi_", 6), C("c030desc_", 60), C("c030refe_", 30), C("c030unid_", 3),
                  N("c030vend_", 18, 2), N("c030maxi_", 18, 2), D("c030dcad_"), C("c030ativ_", 1), C("c030clas_", 6),
                  C("c030impobs_", 1), M("c030obs_"), C("c030compdesc_", 100), C("c030uvend_", 3), C("c030orig_", 1, "0"),
                  C("c030csticms_", 2, "00"), C("c030cstipi_", 2), C("c030cstpis_", 2), C("c030cstcof_", 2),
                  C("c030barcod_", 13), N("c030ipi_", 6, 2), C("c030ricm_", 1, "N"), C("c030rdsv_", 1, "N"),
                  N("c030icms_", 6, 2), C("c030calc_", 1, "0"), C("c030ticmfix_", 1, "N"), N("c030picmfix_", 6, 2),
                  C("c030subs_", 1, "N"), N("c030peso_", 18, 3), N("c030mva_", 6, 2), C("c030modbcst_", 1, "0")},
                 {{"arq030_01", "c030fili_, c030codi_"}, {"arq030_02", "c030fili_, c030desc_"}, {"arq030_03", "c030fili_, c030refe_"}},
                 {}});
    // Shared by the branches, hence no fili_ column. c036codi_ is 6 wide like the counter column
    // arq036 in sequencial, so the two widths have to change together.
    s.push_back({"arq036", false,
                 {C("c036codi_", 6), C("c036desc_", 250), C("c036ncm_", 12), C("c036nbm_", 12), C("c036exce_", 2),
                  N("c036tipo_", 1), N("c036ipi_", 6, 2), N("c036alna_", 6, 2), N("c036alim_", 6, 2), N("c036ales_", 6, 2),
                  N("c036almu_", 6, 2), D("c036inic_"), D("c036fina_"), C("c036chav_", 6), C("c036vers_", 6), C("c036cest_", 7)},
                 {{"arq036_01", "c036codi_"}, {"arq036_02", "c036desc_"}, {"arq036_03", "c036codi_, c036exce_"},
                  {"arq036_04", "c036ncm_"}},
                 {}});
    // The four indexes give four orders within a branch: code, name, c040cida_ and c040esta_.
    // c040cnpj_ (14) and c040cpf_ (11) have room for the digits alone. A CNPJ written with its
    // marks takes 18 characters, so the marks must go before it is stored.
    s.push_back({"arq040", true,
                 {C("c040fili_", 4), C("c040codi_", 6), C("c040nome_", 60), C("c040fant_", 60), C("c040cep_", 9),
                  C("c040ende_", 50), C("c040bair_", 40), C("c040cida_", 6), C("c040esta_", 2), C("c040nume_", 4),
                  C("c040comp_", 40), N("c040pess_", 1, 0, 1), C("c040cnpj_", 14), C("c040cpf_", 11), C("c040insc_", 15),
                  C("c040fone_", 13), C("c040fax_", 13), D("c040data_"), C("c040email_", 60), C("c040inmu_", 20),
                  C("c040emailxml_", 60), C("c040contaxml_", 40), C("c040cicm_", 1, "1"), C("c040sufra_", 10),
                  C("c040ripi_", 1), C("c040ricm_", 1), N("c040obje_", 1, 0, 1)},
                 {{"arq040_01", "c040fili_, c040codi_"}, {"arq040_02", "c040fili_, c040nome_"},
                  {"arq040_03", "c040fili_, c040cida_"}, {"arq040_04", "c040fili_, c040esta_"}},
                 {}});
    // An invoice is addressed by branch (4), series (2) and number (9). Other tables repeat these
    // parts with the same widths, partly under other names, such as c045nota_ and c201nota_, so a
    // width changed here has to be changed in arq045, arq047, arq047b, arq201, arq203, arq203c and
    // seq044 as well.
    s.push_back({"arq044", true,
                 {C("c044fili_", 4),     C("c044seri_", 2),     C("c044nume_", 9),     N("c044flag_", 1, 0, 1),
                  N("c044stat_", 1, 0, 1), C("c044cfop_", 6),   C("c044clie_", 6),     C("c044cond_", 6),
                  D("c044emis_"),        D("c044said_"),        C("c044tran_", 6),     N("c044bicm_", 18, 2),
                  N("c044vicm_", 18, 2), N("c044totp_", 18, 2), N("c044vfre_", 18, 2), N("c044vseg_", 18, 2),
                  N("c044vout_", 18, 2), N("c044vipi_", 18, 2), N("c044vdes_", 18, 2), N("c044totn_", 18, 2),
                  N("c044fret_", 1),     C("c044plac_", 8),     C("c044rntc_", 20),    N("c044volq_", 5),
                  C("c044vole_", 20),    C("c044marc_", 20),    N("c044pesb_", 10, 2), N("c044pesl_", 10, 2),
                  M("c044memo_"),        C("c044hora_", 8),     M("c044obsit_"),       N("c044vpis_", 18, 2),
                  N("c044vcofins_", 18, 2), N("c044fina_", 1, 0, 1), C("c044ufemb_", 2), C("c044lemb_", 40),
                  C("c044numdi_", 10),   D("c044datdi_"),       C("c044locde_", 60),   C("c044ufdes_", 2),
                  D("c044datde_"),       C("c044codex_", 6),    C("c044codfa_", 6),    N("c044valii_", 18, 2),
                  C("c044cfopst_", 6),   N("c044bisu_", 18, 2), N("c044visu_", 18, 2), N("c044mva_", 6, 2),
                  N("c044icmsst_", 6, 2), N("c044tprefe_", 1, 0, 1), C("c044morefe_", 2), C("c044nfrefe_", 44),
                  C("c044ufrefe_", 2),   C("c044amrefe_", 6),   C("c044cnrefe_", 14),  C("c044serefe_", 3, "0"),
                  C("c044nurefe_", 9),   C("c044cprefe_", 11),  C("c044ierefe_", 14),  C("c044orrefe_", 3),
                  C("c044corefe_", 6),   N("c044idfc_", 18),    C("c044nrps_", 9),     N("c044bides_", 18, 2),
                  N("c044pides_", 6, 2), N("c044pfcp_", 6, 2),  N("c044vidif_", 18, 2), N("c044vfcpt_", 18, 2),
                  N("c044vptr_", 18, 2), N("c044ptri_", 6, 2),  C("c044form_", 2, "15"), C("c044indp_", 1, "1")},
                 {{"arq044_01", "c044fili_, c044seri_, c044nume_"}, {"arq044_02", "c044fili_, c044emis_, c044clie_"},
                  {"arq044_03", "c044fili_, c044nume_, c044cfop_, c044emis_"}, {"arq044_04", "c044fili_, c044cfop_, c044emis_"},
                  {"arq044_05", "c044fili_, c044emis_, c044clie_"}, {"arq044_06", "c044fili_, c044seri_, c044stat_"}},
                 {}});
    // Items belong to an arq044 row through c045fili_, c045seri_ and c045nota_. The first two
    // indexes start from the invoice, the last two from c045prod_. Scales differ: c045quan_ has 3
    // decimals and c045unit_ 4, so a product of the two such as 1.250 x 3.9999 = 4.999875 must be
    // rounded to 5.00 before it fits a two-decimal column.
    s.push_back({"arq045", true,
                 {C("c045fili_", 4),      C("c045seri_", 2),      C("c045nota_", 9),      C("c045item_", 3),
                  C("c045prod_", 6),      N("c045quan_", 18, 3),  N("c045unit_", 18, 4),  N("c045tota_", 18, 2),
                  N("c045vdes_", 18, 2),  N("c045vout_", 18, 2),  C("c045xped_", 15),     C("c045nitemped_", 6),
                  C("c045clas_", 6),      C("c045cfop_", 6),      C("c045orig_", 1, "0"), C("c045csticms_", 2),
                  C("c045cstipi_", 2),    C("c045cstpis_", 2),    C("c045cstcof_", 2),    N("c045bicms_", 18, 2),
                  N("c045picms_", 6, 2),  N("c045vicms_", 18, 2), N("c045pipi_", 6, 2),   N("c045vipi_", 18, 2),
                  N("c045ppis_", 6, 2),   N("c045vpis_", 18, 2),  N("c045pcof_", 6, 2),   N("c045vcof_", 18, 2),
                  N("c045bicmsst_", 18, 2), N("c045picmsst_", 6, 2), N("c045vicmsst_", 18, 3), N("c045bpisid_", 18, 2),
                  N("c045bcofid_", 18, 2), N("c045bides_", 18, 2), N("c045pides_", 6, 2),  N("c045pfcp_", 6, 2),
                  N("c045vidif_", 18, 2), N("c045vfcpt_", 18, 2), N("c045ppar_", 6, 2),   N("c045fret_", 18, 2),
                  N("c045segu_", 18, 2)},
                 {{"arq045_01", "c045fili_, c045seri_, c045nota_"}, {"arq045_02", "c045fili_, c045seri_, c045nota_, c045prod_"},
                  {"arq045_03", "c045fili_, c045prod_, c045nota_, c045seri_"}, {"arq045_04", "c045fili_, c045prod_"}},
                 {}});
    // Holds only the heading of a payment term; its breakdown is in arq046b, joined on branch and
    // code, so a changed or deleted code has to be followed there.
    s.push_back({"arq046", true,
                 {C("c046fili_", 4), C("c046codi_", 6), C("c046desc_", 60), C("c046nger_", 1, "S")},
                 {{"arq046_01", "c046fili_, c046codi_"}, {"arq046_02", "c046fili_, c046desc_"}},
                 {}});
    // Reuses the c046 prefix, so a query that joins it with arq046 must qualify c046fili_ and
    // c046codi_ by table. c046parc_ completes the index, giving the parts of a term in order.
    // Eight decimals keep equal shares close: three of 33.33333333 make 99.99999999, which on
    // 1000.00 is off by only 0.0000001.
    s.push_back({"arq046b", true,
                 {C("c046fili_", 4), C("c046codi_", 6), C("c046parc_", 3), N("c046dias_", 4), N("c046perc_", 18, 8)},
                 {{"arq046b_01", "c046fili_, c046codi_, c046parc_"}},
                 {}});
    // c047parc_ tells the titles of one invoice apart. The indexes put the columns to match first
    // and the date after them: arq047_04, for example, delivers the titles of one c047clie_
    // already in c047venc_ order.
    s.push_back({"arq047", true,
                 {C("c047fili_", 4), C("c047nume_", 9), C("c047seri_", 2), C("c047parc_", 2), C("c047clie_", 6),
                  D("c047emis_"), D("c047venc_"), N("c047fatu_", 18, 2), N("c047valo_", 18, 2), C("c047obs_", 60),
                  N("c047desc_", 18, 2), M("c047hist_"), N("c047stat_", 1, 0, 1), N("c047vpen_", 18, 2)},
                 {{"arq047_01", "c047fili_, c047seri_, c047nume_, c047parc_"}, {"arq047_02", "c047fili_, c047emis_, c047nume_, c047seri_"},
                  {"arq047_03", "c047fili_, c047clie_, c047emis_"}, {"arq047_04", "c047fili_, c047clie_, c047venc_"},
                  {"arq047_05", "c047fili_, c047venc_"}, {"arq047_06", "c047fili_, c047clie_, c047emis_, c047nume_"}},
                 {}});
    // Each row is a receipt against an arq047 title and repeats that title's branch, series,
    // number and c047parc_. c047baix_ numbers the receipts within the title: 01 and 02 can stand
    // side by side, a second 01 is refused, and with two characters a numbering in digits ends at
    // 99. c047obs_ is 90 wide here but 60 in arq047, so a text copied back may not fit.
    s.push_back({"arq047b", true,
                 {C("c047fili_", 4), C("c047seri_", 2), C("c047nume_", 9), C("c047parc_", 2), C("c047baix_", 2),
                  C("c047clie_", 6), N("c047vdup_", 18, 2), D("c047pagt_"), N("c047juro_", 18, 2), N("c047desc_", 18, 2),
                  N("c047pago_", 18, 2), C("c047obs_", 90), C("c047lote_", 6)},
                 {{"arq047b_01", "c047fili_, c047seri_, c047nume_, c047parc_, c047baix_"},
                  {"arq047b_02", "c047fili_, c047pagt_, c047baix_, c047parc_, c047nume_"},
                  {"arq047b_03", "c047fili_, c047pagt_"}, {"arq047b_04", "c047fili_, c047seri_, c047nume_"},
                  // a batch's receipts found by its number (cancelled, reprinted) lock only their own rows
                  {"arq047b_05", "c047fili_, c047lote_"}},
                 // one receipt number per title, also when two workstations receive it at once
                 {{"arq047b_uk", "c047fili_, c047seri_, c047nume_, c047parc_, c047baix_"}}});
}

// The operation natures, carriers, and the geography registers.
void addNaturesCarriersAndPlaces(std::vector<ZtTableDef>& s) {
    // Kept in a variable because arq071 and arq071p share it: a column added here reaches both
    // tables, so their layouts cannot drift apart.
    std::vector<ZtColumnDef> natures = {C("c071codi_", 6), C("c071masc_", 7), C("c071desc_", 100), C("c071trib_", 1),
                                        C("c071tipi_", 1), C("c071pcicm_", 1, "N"), C("c071impo_", 1), M("c071obse_"),
                                        M("c071memo_"), C("c071tpco_", 1, "N"), C("c071csit_", 3)};
    // The branch column goes in first, so that arq071 opens with it like the other per-branch
    // tables. insert() copies, which leaves natures whole for arq071p below.
    std::vector<ZtColumnDef> branchNatures = {C("c071fili_", 4)};
    branchNatures.insert(branchNatures.end(), natures.begin(), natures.end());
    s.push_back({"arq071", true, branchNatures,
                 {{"arq071_01", "c071fili_, c071codi_"}, {"arq071_02", "c071fili_, c071desc_"}, {"arq071_03", "c071fili_, c071masc_"}},
                 {}});
    // The same columns without c071fili_. No index or unique key is declared, so neither fast
    // lookup nor uniqueness of c071codi_ can be assumed from this definition.
    s.push_back({"arq071p", false, natures, {}, {}});
    // c072cgc_ (14) and c072cpf_ (11) are separate columns, each sized for digits without marks.
    // c072codi_ has the width of the counter column arq072 in sequencial_m.
    s.push_back({"arq072", true,
                 {C("c072fili_", 4), C("c072codi_", 6), C("c072nome_", 50), C("c072ende_", 50), C("c072nume_", 4),
                  C("c072comp_", 40), C("c072bair_", 30), C("c072cep_", 9), C("c072cida_", 6), C("c072esta_", 2),
                  C("c072fone_", 20), C("c072insc_", 15), C("c072cgc_", 14), D("c072data_"), C("c072cont_", 20),
                  C("c072cpf_", 11), C("c072emai_", 60), N("c072pess_", 1, 0, 1), C("c072prop_", 1)},
                 {{"arq072_01", "c072fili_, c072codi_"}, {"arq072_02", "c072fili_, c072nome_"}},
                 {}});
    // c128codi_ alone identifies a row, by arq128_uk, and has the width 2 of the esta_ columns
    // elsewhere. c128icms_ keeps three decimals where c044icmsst_ of the invoice keeps two, so a
    // value such as 4.125 fits here but not there.
    s.push_back({"arq128", false,
                 {C("c128codi_", 2), C("c128nome_", 40), N("c128icms_", 6, 3), C("c128ibge_", 2), C("c128pais_", 6),
                  N("c128icmi_", 6, 3), N("c128afcp_", 6, 3)},
                 {{"arq128_01", "c128codi_"}, {"arq128_02", "c128nome_"}},
                 {{"arq128_uk", "c128codi_"}}});
    // The code is only 3 characters wide, as is the counter column arq130 in sequencial, so
    // numeric codes end at 999 unless both are widened.
    s.push_back({"arq130", false,
                 {C("c130codi_", 3), C("c130resu_", 10), C("c130desc_", 40), N("c130perc_", 18, 2), C("c130fatu_", 1)},
                 {{"arq130_01", "c130codi_"}, {"arq130_02", "c130resu_"}},
                 {}});
    // c150codi_ has the width 6 of the cida_ columns in arq000, arq040 and arq072. c150ibge_ is a
    // different code of 7 characters, which would not fit into those columns, so the two must not
    // be exchanged.
    s.push_back({"arq150", false,
                 {C("c150codi_", 6), C("c150nome_", 50), C("c150esta_", 2), C("c150ibge_", 7), C("c150nfse_", 1, "N"),
                  C("c150cpais_", 6)},
                 {{"arq150_01", "c150codi_"}, {"arq150_02", "c150nome_"}},
                 {}});
    // c151ibge_ is text while c151bacen_ is numeric. A number keeps no leading zeros, so where a
    // fixed width is expected the value read from c151bacen_ has to be padded again.
    s.push_back({"arq151", false,
                 {C("c151codi_", 6), C("c151nome_", 50), C("c151ibge_", 4), N("c151bacen_", 5)},
                 {{"arq151_01", "c151codi_"}, {"arq151_02", "c151nome_"}},
                 {}});
}

// The NF-e settings and transmissions, the standard remarks, the counters, the users and the printers.
void addSettingsAndCounters(std::vector<ZtTableDef>& s) {
    // arq200_uk allows one settings row per branch. c200pass_ and c200smtppass_ are sized for the
    // protected form of a password, not for the password as typed; a narrower column could cut the
    // stored value short. c200hutc_ starts at -3, and its two decimals leave room for fractions
    // such as -3.5.
    s.push_back({"arq200", true,
                 {C("c200fili_", 4), C("c200tppag_", 1, "1"), C("c200ppimp_", 1), C("c200tpemi_", 1), C("c200ambie_", 1),
                  C("c200creg_", 1), C("c200csit_", 3), N("c200hutc_", 4, 2, -3), C("c200hvera_", 1, "N"), M("c200cert_"),
                  C("c200past_", 60), C("c200host_", 20), C("c200usua_", 20), C("c200pass_", kProtectedPasswordWidth),
                  C("c200smtpemit_", 60), N("c200smtpport_", 5), C("c200smtphost_", 60), C("c200smtppssl_", 1),
                  C("c200smtpaute_", 1), C("c200smtpusua_", 40), C("c200smtppass_", kProtectedPasswordWidth),
                  C("c200smtpptsl_", 1, "N")},
                 {{"arq200_01", "c200fili_"}},
                 {{"arq200_uk", "c200fili_"}}});
    // Because of the unique key, sending an invoice again has to update its row instead of adding
    // one. c201emis_ is a date column, but c201drec_, c201daut_ and c201dcan_ are 25-character
    // text, so the database compares and sorts those as text.
    s.push_back({"arq201", true,
                 {C("c201fili_", 4), C("c201seri_", 2), C("c201nota_", 9), D("c201emis_"), C("c201chav_", 50),
                  C("c201reci_", 15), C("c201drec_", 25), C("c201prot_", 16), C("c201auto_", 1), C("c201mens_", 90),
                  C("c201daut_", 25), C("c201canc_", 1), C("c201dcan_", 25),
                  C("c201pcan_", 16)},
                 {{"arq201_01", "c201fili_, c201seri_, c201nota_"}, {"arq201_02", "c201fili_, c201emis_"}},
                 // one transmission row per invoice
                 {{"arq201_uk", "c201fili_, c201seri_, c201nota_"}}});
    // c202inic_ and c202fina_ bound a span of numbers within one series. They are text, which
    // compares character by character: "10" sorts before "9", while "000000009" sorts before
    // "000000010", so both bounds need padding to 9 characters.
    s.push_back({"arq202", true,
                 {C("c202fili_", 4), C("c202seri_", 2), C("c202inic_", 9), C("c202fina_", 9), C("c202chav_", 50),
                  C("c202drec_", 25), C("c202prot_", 16), C("c202auto_", 1), C("c202mens_", 90), C("c202daut_", 25)},
                 {{"arq202_01", "c202fili_, c202seri_"}, {"arq202_02", "c202fili_, c202chav_"}},
                 {}});
    // Has the c202 prefix but no series or number column: a row is found by branch and c202chav_
    // alone. No unique key is declared, so several rows may share one c202chav_.
    s.push_back({"arq202c", true,
                 {C("c202fili_", 4), C("c202chav_", 50), M("c202moti_"), C("c202dcor_", 25), N("c202corr_", 2),
                  C("c202prot_", 16), C("c202reci_", 25)},
                 {{"arq202c_01", "c202fili_, c202chav_"}},
                 {}});
    // the requests to the tax authority, each recorded before it leaves: its kind (NFE authorisation,
    // CAN cancellation, CCE correction letter, INU voiding), key and event sequence; its state P no
    // outcome stored (the request may have reached the authority), C the authority holds it, R it
    // holds nothing of it
    s.push_back({"arq203", true,
                 {C("c203fili_", 4), C("c203tipo_", 3), C("c203chav_", 50), N("c203nseq_", 2), C("c203seri_", 2),
                  C("c203nota_", 9), C("c203fina_", 9), C("c203cnf_", 8), C("c203arqu_", 250), C("c203esta_", 80),
                  C("c203situ_", 1, "P"), C("c203dped_", 25), C("c203dres_", 25), C("c203reci_", 15),
                  C("c203prot_", 16), C("c203mens_", 90), M("c203text_")},
                 {{"arq203_01", "c203fili_, c203seri_, c203nota_"}},
                 {{"arq203_uk", "c203fili_, c203tipo_, c203chav_, c203nseq_"}}});
    // the invoices (a voiding: the series) a workstation works on at the authority, one row each; the
    // token is blank while nobody holds the claim
    s.push_back({"arq203c", true,
                 {C("c203fili_", 4), C("c203seri_", 2), C("c203nota_", 9), C("c203toke_", 32), C("c203esta_", 80),
                  C("c203tipo_", 3), C("c203desd_", 25)},
                 {},
                 {{"arq203c_uk", "c203fili_, c203seri_, c203nota_"}}});
    // c244codi_ is as wide as the counter column arq244 in sequencial_m; widening one calls for
    // widening the other.
    s.push_back({"arq244", true,
                 {C("c244fili_", 4), C("c244codi_", 6), C("c244nome_", 40), M("c244desc_")},
                 {{"arq244_01", "c244fili_, c244codi_"}, {"arq244_02", "c244fili_, c244nome_"}},
                 {}});
    // Several rows can share a c269codi_, with c269item_ to tell them apart. The index ends at the
    // code, so a reader who needs item order has to ask for it in the query.
    s.push_back({"arq269", true,
                 {C("c269fili_", 4), C("c269codi_", 6), C("c269item_", 3), C("c269nome_", 20), C("c269email_", 60)},
                 {{"arq269_01", "c269fili_, c269codi_"}},
                 {}});
    // One row: the constant column zt_unico carries the unique key that keeps it at one.
    s.push_back({"sequencial", false,
                 {C("arq036", 6, "0"), C("arq130", 3, "0"), C("arq150", 6, "0"), C("arq151", 6, "0"), N("verapp", 10),
                  C("zt_unico", 1, "S")},
                 {},
                 {{"sequencial_uk", "zt_unico"}}});
    // Where sequencial is held to one row, this table has one row per value of its arq000 column,
    // which is the unique key. Columns such as arq030 and arq040 have the width of the code in the
    // table they are named after. They are text starting at "0", not "000000", so a value has to
    // be padded before it serves as a six-character code.
    s.push_back({"sequencial_m", false,
                 {C("arq000", 6, "0"), C("arq030", 6, "0"), C("arq040", 6, "0"), C("arq046", 6, "0"), C("arq042", 12, "0"),
                  C("arq047b", 6, "0"), C("arq071", 6, "0"), C("arq072", 6, "0"), C("arq244", 6, "0")},
                 {{"sequencial_m_01", "arq000"}},
                 {{"sequencial_m_uk", "arq000"}}});
    // perBranch is false although c044fili_ is present: the branch is just a part of the key here.
    // With one row per branch and series, two series of the same branch count independently.
    // c044nume_ must stay as wide as the invoice number in arq044.
    s.push_back({"seq044", false,
                 {C("c044fili_", 4), C("c044seri_", 2), C("c044nume_", 9)},
                 {{"seq044_01", "c044fili_, c044seri_"}},
                 {{"seq044_uk", "c044fili_, c044seri_"}}});
    // Per-user options, one row per user name (the chart options g1 .. g14).
    s.push_back({"arqusr", false,
                 {C("fuser", 40), C("g1", 1), C("g2", 1), C("g3", 1), C("g4", 1), C("g5", 1), C("g6", 1), C("g7", 1),
                  C("g8", 2), C("g9", 2), C("g10", 1), C("g11", 1), C("g12", 15), C("g13", 1), C("g14", 1),
                  // report mode and chooser, matrix printer, local spool, preview zoom
                  N("modo_impressao", 1, 0, 1), C("escolher_modo", 1, "N"), C("impressoramatricial", 1, "N"),
                  C("codigoimpressora", 3), C("spoollocal", 1, "N"), N("reportzoom", 1, 0, 1)},
                 {},
                 {{"arqusr_uk", "fuser"}}});
    // Matrix-printer definitions: control codes as decimal byte values separated by blanks.
    s.push_back({"printers", false,
                 {C("pr_no", 3), C("pr_name", 40), C("bold_on", 50), C("bold_off", 50), C("cond_on", 50),
                  C("cond_off", 50), C("enl_on", 50), C("enl_off", 50), N("page_len", 3, 0, 66), N("head_marg", 3)},
                 {{"printers_01", "pr_name"}},
                 {{"printers_uk", "pr_no"}}});
}

// The order of the calls is the order of ztSchema(). Table names must differ across the three
// functions, because ztTable() stops at the first match and would never return a second table of
// the same name.
std::vector<ZtTableDef> build() {
    std::vector<ZtTableDef> s;
    addBusinessTables(s);
    addNaturesCarriersAndPlaces(s);
    addSettingsAndCounters(s);
    return s;
}

}  // namespace

// Built once, on the first call, so the returned reference stays valid. ztTable("arqlog") gives
// nullptr; callers have to come here. The index covers l_data only, so entries of one day are not
// put in time order by it.
const ZtTableDef& ztTraceLogTable() {
    static const ZtTableDef t{"arqlog", false,
                              {C("l_usuario", 30), C("l_tabela", 30), N("l_tipo", 1), D("l_data"), C("l_hora", 8), M("l_comando")},
                              {{"arqlog_01", "l_data"}},
                              {}};
    return t;
}

// The unique key settles a race: if two workstations insert at once, both rows carry the default
// "S", the second insert fails, and that workstation has to read the stored row instead of keeping
// its own value.
const ZtTableDef& ztSharedKeyTable() {
    static const ZtTableDef t{"arqchave", false, {C("zt_unico", 1, "S"), C("chave", 64)}, {}, {{"arqchave_uk", "zt_unico"}}};
    return t;
}

// A function-local static is initialised once, even when several threads make the first call
// together. The vector must stay unmodified, since a reallocation would invalidate the pointers
// handed out by the lookups.
const std::vector<ZtTableDef>& ztSchema() {
    static const std::vector<ZtTableDef> schema = build();
    return schema;
}

// Finds a table by a linear scan, ignoring case and outer blanks in the argument: " ARQ030 " finds
// arq030. Only the argument is lowered, so a definition must itself be written in lower case to be
// found.
const ZtTableDef* ztTable(const std::string& name) {
    std::string wanted = velq::utf8::lower(velq::utf8::trim(name));
    for (const auto& t : ztSchema())
        if (t.name == wanted) return &t;
    return nullptr;
}

// Goes through ztTable(), so an unknown table and an unknown column both end in nullptr, and
// callers cannot tell which was missing. Here both sides are lowered, so a column may be defined
// in either case.
const ZtColumnDef* ztColumn(const std::string& table, const std::string& column) {
    const ZtTableDef* t = ztTable(table);
    if (!t) return nullptr;
    const std::string wanted = velq::utf8::lower(velq::utf8::trim(column));
    for (const auto& c : t->columns)
        if (velq::utf8::lower(c.name) == wanted) return &c;
    return nullptr;
}

// Together with ztConfigTableNames() this names each table of the schema exactly once. A table
// added to the schema must be entered in one of the two lists by hand, as nothing here compares
// them, and its place in this one sets its turn in the synchronisation.
const std::vector<std::string>& ztSyncTableNames() {
    static const std::vector<std::string> names = {"arq030", "arq036", "arq040", "arq044", "arq045", "arq046",
                                                   "arq046b", "arq047", "arq047b", "arq071", "arq071p", "arq072",
                                                   "arq128", "arq130", "arq150", "arq151", "arq200", "arq201",
                                                   "arq202", "arq202c", "arq203", "arq203c", "arq244", "arq269", "arqusr", "printers"};
    return names;
}

// The table arq000 and the three counter tables; they are left out of the synchronisation list
// above.
const std::vector<std::string>& ztConfigTableNames() {
    static const std::vector<std::string> names = {"arq000", "sequencial", "sequencial_m", "seq044"};
    return names;
}
