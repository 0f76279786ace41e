// The form engine: Cancel, OK and the modified answer over bound
// variables, trimming, validation, the dialog's geometry and label places,
// the field limit, display-only fields, the memo's data and read-only
// keys, and the combo drop-down.
#include <gtest/gtest.h>

#include <cstring>

#include "qo/form.h"
#include "qo_rig.h"

namespace qel::qo {
namespace {

using qel::testing::TuiRig;
using namespace qel::tui;

// Three variables and their form: a name, a number and a choice.
struct Vars {
    char name[21] = "door";
    int16_t number = 5;
    uint16_t kind = 0;
    Form *form(uint16_t nameOptions = 0) {
        auto *f = new Form;
        f->add(new StringField(10, 2, 20, 20, name, "~N~ame", nameOptions));
        f->add(new NumberField(10, 4, 5, &number, "N~u~mber"));
        f->add(new RadioField(10, 7, &kind, {"~O~ne", "~T~wo", ""}, "~G~roup"));
        return f;
    }
};

TEST(Form, CancelRestoresOkStoresAndModifiedIsRight) {
    struct Case {
        const char *what;
        std::function<void(HeadlessBackend &)> script;
        int command;
        const char *name;
        int16_t number;
        uint16_t kind;
        bool modified;
    } cases[] = {
        {"typing into all three, then Cancel",
         [](auto &s) {
             s.type("wall");
             s.key(kb::Tab);
             s.type("77");
             s.keys({kb::Tab, kb::Down, kb::Esc});
         },
         cmCancel, "door", 5, 0, false},
        {"typing into all three, then OK",
         [](auto &s) {
             s.type("wall");
             s.key(kb::Tab);
             s.type("77");
             s.keys({kb::Tab, kb::Down, kb::Enter});
         },
         cmOK, "wall", 77, 1, true},
        {"OK without a change", [](auto &s) { s.key(kb::Enter); }, cmOK, "door", 5, 0, false},
        {"a change typed back to the same value",
         [](auto &s) {
             s.type("door");
             s.key(kb::Enter);
         },
         cmOK, "door", 5, 0, false},
        {"blanks around the text are trimmed",
         [](auto &s) {
             s.type("  gate \t");
             s.key(kb::Enter);
         },
         cmOK, "gate", 5, 0, true},
        {"only the last field changed",
         [](auto &s) {
             s.key(kb::AltT);
             s.key(kb::Enter);
         },
         cmOK, "door", 5, 1, true},
        {"the OK hot key",
         [](auto &s) {
             s.type("x");
             s.key(kb::AltK);
         },
         cmOK, "x", 5, 0, true},
    };
    for (const auto &c : cases) {
        TuiRig rig;
        Vars v;
        FormDialog d("Edit", v.form());
        c.script(rig.screen);
        EXPECT_EQ(d.execute(), c.command) << c.what;
        EXPECT_STREQ(v.name, c.name) << c.what;
        EXPECT_EQ(v.number, c.number) << c.what;
        EXPECT_EQ(v.kind, c.kind) << c.what;
        EXPECT_EQ(d.wasModified(), c.modified) << c.what;
        EXPECT_EQ(rig.screen.pendingEvents(), 0u) << c.what;
    }
    // With foAsTyped the blanks stay.
    TuiRig rig;
    Vars v;
    FormDialog d("Edit", v.form(foAsTyped));
    rig.screen.type("  gate ");
    rig.screen.key(kb::Enter);
    d.execute();
    EXPECT_STREQ(v.name, "  gate ");
    // foUpperCase makes capitals as they are typed.
    Vars u;
    FormDialog e("Edit", u.form(foUpperCase));
    rig.screen.type("door9");
    rig.screen.key(kb::Enter);
    e.execute();
    EXPECT_STREQ(u.name, "DOOR9");
}

TEST(Form, CheckModifiedAnswersForAllFields) {
    TuiRig rig;
    Vars v;
    Form *f = v.form();
    FormDialog d("Edit", f);
    f->snapshot();
    f->load();
    std::strcpy(v.name, "gate");  // the first field's variable differs from its snapshot
    EXPECT_TRUE(f->checkModified());
    EXPECT_TRUE(f->isModified());
    f->restoreAll();
    EXPECT_STREQ(v.name, "door");
    f->snapshot();
    EXPECT_FALSE(f->checkModified());
}

struct CheckedDialog : FormDialog {
    CheckedDialog(Form *f, Vars &v) : FormDialog("Checked", f), v(v) {}
    FormField *firstInvalidField() override { return v.number < 0 ? form->fields[1].get() : nullptr; }
    bool canEnd(int) override { return ++asked > 1; }
    Vars &v;
    int asked = 0;
};

TEST(Form, InvalidFieldAndCanEndKeepTheDialogOpen) {
    TuiRig rig;
    Vars v;
    CheckedDialog d(v.form(), v);
    rig.screen.key(kb::Tab);
    rig.screen.type("-3");
    rig.screen.key(kb::Enter);  // invalid: the number field gets the focus back
    rig.screen.type("8");       // typed into the number field (its text was selected)
    rig.screen.key(kb::Enter);  // canEnd refuses the first time
    rig.screen.key(kb::Enter);
    EXPECT_EQ(d.execute(), cmOK);
    EXPECT_EQ(v.number, 8);
    EXPECT_EQ(d.asked, 2);
}

TEST(Form, DialogSizesItselfPlacesLabelsAndButtons) {
    struct Case {
        int col, row, width;
        uint16_t options;
        int dialogW, dialogH;
        Rect label;
    } cases[] = {
        {10, 2, 20, 0, 36, 7, Rect(4, 2, 10, 3)},            // label left
        {10, 3, 20, foFlipLabel, 36, 8, Rect(9, 2, 14, 3)},  // label above
        {6, 2, 4, 0, 26, 7, Rect(0, 2, 6, 3)},               // at least 23 wide
        {10, 40, 20, 0, 36, 23, Rect(4, 40, 10, 41)},        // cut to the desktop height - 1
    };
    for (const auto &c : cases) {
        TuiRig rig;
        char text[31] = "";
        auto *f = new Form;
        f->add(new StringField(c.col, c.row, c.width, 30, text, "~N~ame", c.options));
        FormDialog d("Geometry", f);
        EXPECT_EQ(d.size.x, c.dialogW) << c.row;
        EXPECT_EQ(d.size.y, c.dialogH) << c.row;
        View *line = f->fields[0]->control;
        EXPECT_EQ(line->bounds(), Rect(c.col, c.row, c.col + c.width + 3, c.row + 1));
        auto *label = dynamic_cast<Label *>(d.children[1]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->bounds(), c.label) << c.row;
        EXPECT_EQ(label->link, line);
        auto *ok = dynamic_cast<Button *>(d.children[2]);
        auto *cancel = dynamic_cast<Button *>(d.children[3]);
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->bounds(), Rect(2, c.dialogH - 3, 12, c.dialogH - 1));
        EXPECT_EQ(cancel->bounds(), Rect(13, c.dialogH - 3, 23, c.dialogH - 1));
        EXPECT_EQ(ok->command, cmOK);
        EXPECT_TRUE(ok->flags & Button::bfDefault);
        EXPECT_EQ(d.current, line);
        // Centred on the desktop when it runs.
        rig.screen.key(kb::Esc);
        d.execute();
        EXPECT_EQ(d.origin, (Point{(80 - c.dialogW) / 2, (24 - c.dialogH) / 2}));
    }
    // Button groups: the width rule and the label above (left when flipped).
    TuiRig rig;
    uint16_t k = 0, flags = 0;
    auto *f = new Form;
    f->add(new RadioField(5, 3, &k, {"~L~eft", "~R~ight", ""}, "~S~ide"));
    f->add(new CheckField(30, 3, &flags, {"Wide text here", "~B~"}, "~F~lags", foFlipLabel));
    FormDialog d("Groups", f);
    EXPECT_EQ(f->fields[0]->control->bounds(), Rect(5, 3, 5 + 10, 5));    // "~R~ight" + 3
    EXPECT_EQ(f->fields[1]->control->bounds(), Rect(30, 3, 30 + 19, 5));  // no tildes: text + 5
    EXPECT_EQ(d.children[1]->bounds(), Rect(4, 2, 9, 3));
    EXPECT_EQ(d.children[3]->bounds(), Rect(30 - 7, 3, 30, 4));
}

TEST(Form, HundredFieldsInTabOrderAndNoMore) {
    test::ThrowOnFatal guard;
    TuiRig rig;
    std::vector<int16_t> values(101, 0);
    auto *f = new Form;
    for (int i = 0; i < 100; ++i) f->add(new NumberField(2 + (i % 5) * 8, 1 + i / 5, 3, &values[i], nullptr));
    EXPECT_EQ(f->count(), 100);
    EXPECT_THROW(f->add(new NumberField(2, 30, 3, &values[100], nullptr)), test::Fatal);
    EXPECT_EQ(f->count(), 100);
    FormDialog d("Many", f);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(d.children[static_cast<size_t>(i)], f->fields[i]->control);
    // Tab walks them in the order they were added.
    rig.screen.keys({kb::Tab, kb::Tab});
    rig.screen.type("9");
    rig.screen.key(kb::Enter);
    EXPECT_EQ(d.execute(), cmOK);
    EXPECT_EQ(values[2], 9);
    EXPECT_EQ(values[1], 0);
}

TEST(Form, DisplayOnlyFieldCannotBeFocused) {
    TuiRig rig;
    char shown[11] = "fixed";
    char edit[11] = "";
    auto *f = new Form;
    f->add(new LabelField(2, 1, "Heading"));
    f->add(new StringField(10, 2, 10, 10, shown, "~S~hown", foDisplayOnly));
    f->add(new StringField(10, 4, 10, 10, edit, "~E~dit"));
    FormDialog d("Display", f);
    EXPECT_EQ(d.current, f->fields[2]->control);
    rig.screen.keys({kb::AltS, kb::Tab});
    rig.screen.type("x");
    EXPECT_THROW(d.execute(), ScriptExhausted);
    Point p = f->fields[1]->control->screenBounds().a;
    EXPECT_EQ(rig.screen.attr(p.x + 1, p.y), rig.app->theme(Role::DisplayOnly));
    EXPECT_EQ(rig.screen.region(Rect(p.x, p.y, p.x + 7, p.y + 1)), " fixed \n");
    EXPECT_GE(rig.screen.findRow("Heading"), 0);
    // Tab went round from Edit, past the display-only field, to OK and
    // the x went nowhere; Edit kept its text.
    EXPECT_STREQ(shown, "fixed");
}

TEST(Form, MemoDropsLoneCarriageReturnsAndReadOnlyOnlyScrolls) {
    struct Case {
        std::string in, out;
    } cases[] = {{"a\rb\r\nc\r", "ab\r\nc"}, {"\r\r\n", "\r\n"}, {"plain", "plain"}, {"\r", ""}, {"x\n", "x\n"}};
    for (const auto &c : cases) EXPECT_EQ(MemoEditor::DropLoneCRs(c.in), c.out) << c.in;

    // Through a form: the stored text has no lone CR, the CR LF stays.
    {
        TuiRig rig;
        char text[101] = "one\rtwo\r\nthree";
        auto *f = new Form;
        f->add(new MemoField(2, 2, 30, 4, text, 100, "~T~ext"));
        FormDialog d("Memo", f);
        rig.screen.key(kb::Tab);
        rig.screen.key(kb::Enter);
        EXPECT_EQ(d.execute(), cmOK);
        EXPECT_STREQ(text, "onetwo\r\nthree");
    }
    // Read-only: typing does nothing, Page Down scrolls, Tab still leaves.
    {
        TuiRig rig;
        std::string body;
        for (int i = 0; i < 12; ++i) body += "line " + std::to_string(i) + "\r\n";
        std::vector<char> text(body.begin(), body.end());
        text.resize(301, '\0');
        auto *f = new Form;
        f->add(new MemoField(2, 2, 30, 4, text.data(), 300, "~T~ext", foAsTyped));
        FormDialog d("Memo", f);
        rig.screen.type("xyz");
        rig.screen.keys({kb::Enter, kb::Backspace, kb::Del, kb::PgDn});
        EXPECT_THROW(d.execute(), ScriptExhausted);
        auto *memo = static_cast<MemoField *>(f->fields[0].get())->memo();
        EXPECT_EQ(memo->text(), body);
        EXPECT_EQ(memo->topLine, 4);
        rig.screen.keys({kb::Tab, kb::Esc});
        EXPECT_EQ(d.execute(), cmCancel);
    }
    // A memo under three rows has its bar one row higher and two rows taller.
    char small[11] = "";
    auto *f = new Form;
    f->add(new MemoField(2, 3, 20, 2, small, 10, nullptr));
    TuiRig rig;
    FormDialog d("Small", f);
    EXPECT_EQ(d.children[1]->bounds(), Rect(22, 2, 23, 6));
}

TEST(Form, ComboListsTheLabelsAndChoosingFillsTheLine) {
    TuiRig rig;
    test::Names nouns({"DOOR  1", "WALL  2", "WINDOW  3"});
    char noun[21] = "";
    auto *f = new Form;
    f->add(new ComboField(10, 2, 20, 20, noun, &nouns, "~N~oun"));
    FormDialog d("Combo", f);
    // Down opens the drop-down: the labels in the collection's order.
    rig.screen.key(kb::Down);
    EXPECT_THROW(d.execute(), ScriptExhausted);
    int y = rig.screen.findRow(" DOOR ");
    ASSERT_GE(y, 0) << rig.screen.text();
    EXPECT_NE(rig.row(y + 1).find(" WALL "), std::string::npos);
    EXPECT_NE(rig.row(y + 2).find(" WINDOW "), std::string::npos);
    EXPECT_EQ(rig.row(y).find("1"), std::string::npos);  // labels, not whole lines
    // "wi" finds WINDOW by type-ahead; Enter takes it into the line.
    rig.screen.keys({kb::Down, 'w', 'i', kb::Enter, kb::Enter});
    EXPECT_EQ(d.execute(), cmOK);
    EXPECT_STREQ(noun, "WINDOW");
    EXPECT_TRUE(d.wasModified());
    // The combo keeps no history of its own.
    EXPECT_TRUE(HistoryLists::get(0).empty());
}

}  // namespace
}  // namespace qel::qo
