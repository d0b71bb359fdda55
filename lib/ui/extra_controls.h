#pragma once
// Four more control kinds a window can hold: the list-box menu (type 10), the slider (14), the
// tree view (15) and the single-line edit (19); the icon button (11) is recorded and never shown.
// And the stand-alone tree window.
//
//   auto t = ZTTREEWINDOW(w, 2, 1, 30, 12, "Grupos", 0, {}, true);   // with check boxes
//   SHOW(w);
//   ZTTREEADD(t, "Bebidas", "01");
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/window.h"

class QListWidget;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;
class QMainWindow;

// The single-line edit: a plain edit bound to a text, with an optional check when it is left.
class ZT_TEdit : public QLineEdit {
    Q_OBJECT
public:
    ZT_TEdit(QWidget* parent, std::function<std::string()> getter, std::function<void(const std::string&)> setter);
    std::function<std::string()> bGetter;
    std::function<void(const std::string&)> bSetter;
    std::function<bool()> bValid;
    void Refresh();   // shows the bound text again

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool inValid_ = false;
};

struct ZtMenuBox {
    struct Item {
        std::string caption;
        Block action;
        Value extra;
    };
    std::vector<Value> values;      // 1-4: the adder's values, kept only
    std::vector<Item> items;        // 5
    int selected = 1;               // 6
    QPointer<QListWidget> control;
    std::weak_ptr<ZtWindow> oWnd;
};

struct ZtSlider {
    QPointer<QSlider> control;      // 1
    double row = 10, col = 10;      // 2, 3: label cells of the window
    bool flag = true;               // 4
    double width = 150, height = 40;// 5, 6: pixels
    bool vertical = true;           // 7
    int minimum = 0, maximum = 10;  // 8, 9
    int value = 0;                  // 10
    int ticks = 10;                 // 11: a tick mark every n positions
    std::function<void(int)> bChange;   // 12
    std::string message = "Slider"; // 13
    int page = 0;                   // 14
};

struct ZtTree {
    QPointer<QTreeWidget> control;  // 1
    double row = 2, col = 1;        // 2, 3: text cells of the window
    double width = 10, height = 5;  // 4, 5: text columns and rows
    std::string title = "Arvore";   // 6
    int page = 0;                   // 7
    Block bChange = [] {};          // 8
    std::vector<std::string> images;// 9: closed and open node
    bool checkMode = false;         // 10: check boxes, no images
    QPointer<QMainWindow> frame;    // the stand-alone tree window, when it is one
};

// Laid out as the multi-line edit (radio.h).
struct ZtNewEdit {
    double top = 0, left = 0, bottom = 0, right = 0;
    std::string text;
    bool readOnly = false;
    QPointer<ZT_TEdit> control;
    int page = 0;
    std::optional<QFont> font;
    std::function<bool()> bValid = [] { return true; };
    bool hScroll = true;
    bool vScroll = true;
    std::weak_ptr<ZtWindow> oWnd;
};

struct ZtIconButton {
    std::vector<Value> values;
    std::weak_ptr<ZtWindow> oWnd;
    Block action;
    int index = 0;
};

using MenuBox = std::shared_ptr<ZtMenuBox>;
using Slider = std::shared_ptr<ZtSlider>;
using Tree = std::shared_ptr<ZtTree>;
using NewEdit = std::shared_ptr<ZtNewEdit>;
using IconButton = std::shared_ptr<ZtIconButton>;

MenuBox WMENUBOX(const Window& w, const Value& v1, const Value& v2, const Value& v3, const Value& v4,
                 std::vector<ZtMenuBox::Item> items);
IconButton WICONBUTTON(const Window& w, const Value& v1, const Value& v2, const Value& v3, Block action = {});
Slider ZTSLIDERWINDOW(const Window& w, double row = 10, double col = 10, bool flag = true, double width = 150,
                      double height = 40, bool vertical = true, int minimum = 0, int maximum = 10, int value = 0,
                      int ticks = 10, std::function<void(int)> change = {}, const std::string& message = "Slider",
                      int page = 0);
Tree ZTTREEWINDOW(const Window& w, double row = 2, double col = 1, double width = 10, double height = 5,
                  const std::string& title = "Arvore", int page = 0, Block change = {}, bool checkMode = false);
NewEdit WNEWEDITTEXT(const Window& w, double top, double left, double bottom, double right, bool readOnly = false,
                     int page = 0, std::optional<QFont> font = std::nullopt, bool hScroll = true, bool vScroll = true);

// The realisers SHOW calls.
void DEFINEMENUBOX(const MenuBox& m, const Window& w);
void DEFINEZTSLIDER(const Slider& s, const Window& w);
void ZTDEFINETREE(const Tree& t, const Window& w);
void DEFINENEWEDIT(const NewEdit& e, const Window& w);

void ZTSETSLIDER(const Slider& s, int value);

// The tree accessors take the descriptor or the tree control itself.
// The cargo is kept as the item's Qt::UserRole data.
QTreeWidgetItem* ZTTREEADD(const Tree& t, const std::string& prompt = "", const std::string& cargo = "");
QTreeWidgetItem* ZTTREEADD(QTreeWidget* t, const std::string& prompt = "", const std::string& cargo = "");
std::vector<QTreeWidgetItem*> ZTTREECONTEUDO(const Tree& t);
std::vector<QTreeWidgetItem*> ZTTREECONTEUDO(QTreeWidget* t);
void ZTTREEACTION(const Tree& t, Block callback);
std::string ZTGETTEXTTREE(const Tree& t);
std::string ZTGETTEXTTREE(QTreeWidget* t);
std::string ZTGETTEXTTREEPARENT(const Tree& t);
std::string ZTGETTEXTTREEPARENT(QTreeWidget* t);
void ZTTREEDELALL(const Tree& t);
void ZTTREEDELALL(QTreeWidget* t);
// Checks or unchecks the selected item.
void ZTSETITEMTREE(const Tree& t, bool on);
void ZTSETITEMTREE(QTreeWidget* t, bool on);

// With a text: stores and shows it. Without: the text as typed.
std::string NEWTEXTEDIT(const NewEdit& e, std::optional<std::string> text = std::nullopt);
void NEWEDITREFRESH(const NewEdit& e);

// The stand-alone tree window: built, not yet shown. ZTACTIVETREE shows it maximised.
Tree ZTTREENEW(const std::string& title = "Visualizar em árvore", Block change = {});
void ZTACTIVETREE(const Tree& t);
void ZTCLOSETREE(const Tree& t);
