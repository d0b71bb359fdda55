/*
 * Runs the index rebuild (OPEN) and the table drop (ZTDROP) against a test database and compares
 * the return value, the database and the messages kept in notes. Both commands show a table
 * picker, so a test queues its answer with answerPicker first, and that answer runs while the
 * command is under way. ZTDROP also asks questions, whose replies are queued in notes->answers
 * before the call. The last test leaves the picker aside and sends the text of a multi-line edit
 * through SQL and back.
 */
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "app/utilities/INDICES.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "support/testenv.h"
#include "uitest.h"
#include "ui/browse.h"
#include "ui/multiget.h"
#include "ui/radio.h"
#include "data/text.h"

namespace {

class IndicesTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(ZTDBCREATE("arq030", ztTable("arq030")->columns));
        ASSERT_TRUE(ZTDBCREATE("sequencial", ztTable("sequencial")->columns));
        // Made by plain SQL instead of from a ztTable definition, so hasIndex is not meant for it.
        ASSERT_TRUE(ZTEXECSQL("CREATE TABLE avulsa (a INT)"));
    }
    // When the picker opens: tick the named tables and press the button.
    void answerPicker(std::vector<std::string> tick, QString button = "Ok") {
        // once the picker is up: it may come only after the tables are read
        velq::test::onNextModal([tick, button](QWidget* top) {
            auto* d = qobject_cast<QDialog*>(top);
            ASSERT_NE(d, nullptr);
            auto* grid = d->findChild<ZT_TWBrowse*>("tables");
            ASSERT_NE(grid, nullptr);
            auto& rows = grid->aArray.arr();
            for (size_t i = 0; i < rows.size(); ++i)
                for (const auto& t : tick)
                    if (rows[i][1].text() == t) {
                        // The table name is the second cell of a row, and GoToRow counts from 1.
                        // The move comes first because the double click that ticks is given no
                        // table row.
                        grid->GoToRow(static_cast<int>(i) + 1);
                        grid->bLDblClick(0, 0);
                    }
            d->grab().save(QString::fromStdString((velq::test::artifactDir("ui") / "grid_table_picker.png").string()));
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == button) b->click();
        }, "the table picker");
    }
    // Looks for the first index of the table's definition. at(0) throws when the definition has
    // none, so pass only tables that have one; a failed query counts as no index.
    bool hasIndex(const std::string& table) {
        auto set = db->Query("SHOW INDEX FROM " + table + " WHERE Key_name = '" + ztTable(table)->indexes.at(0).name + "'");
        return set && set->LastRec() > 0;
    }
};

}  // namespace

TEST_F(IndicesTest, RebuildsThePickedTablesAndListsThoseWithoutIndexes) {
    ASSERT_FALSE(hasIndex("arq030"));
    answerPicker({"arq030", "sequencial"});
    EXPECT_TRUE(OPEN());
    EXPECT_TRUE(hasIndex("arq030"));
    // One ticked table without indexes does not make OPEN fail: arq030 is still rebuilt and only
    // sequencial is listed.
    EXPECT_TRUE(notes->saw("Tabela sequencial não encontrada ou não possui indices.", "memo"));
    EXPECT_FALSE(notes->saw("arq030 não encontrada", "memo"));
}

TEST_F(IndicesTest, NothingPickedOrCancelled) {
    answerPicker({});
    EXPECT_FALSE(OPEN());
    EXPECT_TRUE(notes->saw("É necessário selecionar pelo menos uma tabela ! "));
    // A table is ticked this time, so the refusal comes from the button alone.
    answerPicker({"arq030"}, "Cancelar");
    EXPECT_FALSE(OPEN());
    EXPECT_FALSE(hasIndex("arq030"));
}

TEST_F(IndicesTest, DropAsksTwiceAndRemovesOnlyOnSimSim) {
    struct Case { std::vector<int> answers; bool result; bool dropped; } cases[] = {
        {{1}, false, false}, {{2, 1}, false, false}, {{2, 0}, false, false}, {{2, 2}, true, true}};
    // The case that drops avulsa has to stay last, since SetUp creates the table only once.
    for (const auto& c : cases) {
        notes->shown.clear();
        notes->answers.assign(c.answers.begin(), c.answers.end());
        answerPicker({"avulsa", "sequencial"});
        EXPECT_EQ(ZTDROP(), c.result);
        EXPECT_EQ(!TABLEEXIST("avulsa"), c.dropped);
    }
    EXPECT_TRUE(notes->saw("avulsa,sequencial.", "ask"));
    EXPECT_TRUE(notes->saw("Processo concluído com sucesso!  "));
}

// A memo typed into a multi-line edit is escaped once, where it meets SQL, and reads back as typed.
TEST_F(IndicesTest, StoredMemoReadsBackAsTyped) {
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE memos (texto TEXT)"));
    Window w = WINDOWNEW(5, 5, 20, 60, "Observações");
    Edit edit = WEDITTEXT(w, 2, 2, 10, 50);
    SHOW(w);
    // Holds a single quote, double quotes, a backslash and a line break, the characters that an
    // SQL literal would end on or change if they were not escaped.
    const std::string typed = "Cliente d'Ávila: \"urgente\" \\ entregar\nsegunda linha";
    edit->control->setPlainText(QString::fromStdString(typed));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO memos (texto) VALUES ('" + ZTSTRTOSQL(TEXTEDIT(edit)) + "')"));
    auto set = db->Query("SELECT texto FROM memos");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->field(0).text(), typed);
    ZTCLOSEWINDOW(w, true);
}
